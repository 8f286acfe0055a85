// The floor: what the raw GL operations a frame is made of cost on this machine, measured with plain
// OpenGL on a context of its own (no device layer), so a frame's time can be stated as a ratio to
// the cost of the GL work it issued rather than as an absolute that depends on the machine and its
// load. Every pass is forced to run: the rasteriser drops an opaque pass that a later pass fully
// overdraws, so passes ping-pong between two targets and each one is waited for.
//
// The figures: a textured full-screen pass at 1280 x 720 and at 512 x 512, a render-target switch,
// the upload of the largest mesh grid, and a 1280 x 720 clear (frames clear their depth buffer at
// every scene begin, so clears are priced too, at their own much lower rate).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/os/gl_context.h"

namespace gfx {

// GL work in the terms the floor prices it.
struct FloorWork {
    double shaded512 = 0;    // pixels drawn or copied, the part priced at the 512 x 512 pass's rate
    double shaded720 = 0;    // the part priced at the 1280 x 720 pass's rate
    double clearPixels = 0;  // once per plane cleared (colour; depth and stencil)
    double targetSwitches = 0;
    double uploadBytes = 0;

    // Adds `pixels` shaded on a target of `targetPixels`, split between the two rates by where the
    // target's size lies between 512 x 512 and 1280 x 720 (all at one rate outside that range).
    void AddShaded(double pixels, double targetPixels);
    void Add(const FloorWork& other);
};

struct FloorCosts {
    // Medians in milliseconds.
    double pass720Ms = 0;         // one textured full-screen pass into a 1280 x 720 RGBA8 target
    double pass512Ms = 0;         // the same into 512 x 512
    double switchMs = 0;          // switching the render target between two 1280 x 720 targets
    double clear720Ms = 0;        // clearing a 1280 x 720 RGBA8 target
    double gridUploadMs = 0;      // uploading the largest mesh grid's vertex and index buffers
    std::uint64_t gridBytes = 0;  // bytes of that upload
    int repeats = 0;              // samples behind each median

    bool Valid() const { return pass720Ms > 0 && pass512Ms > 0; }
    // What `work` costs at these rates: shaded pixels at the passes' per-pixel rates, clears at the
    // clear's, uploads at the grid upload's per byte, and each switch.
    double Ms(const FloorWork& work) const;
    // The median of several measurements, figure by figure.
    static FloorCosts Median(std::span<const FloorCosts> samples);
};

// A context of its own holding the floor's GL objects, to measure the floor again and again
// during a run: the load of a shared machine can change several times over within minutes.
class FloorProbe {
  public:
    // Null with `error` set when no context can be had. Leaves no promise about which context is
    // current: callers make their own current again.
    static std::unique_ptr<FloorProbe> Create(std::string* error);
    ~FloorProbe();
    FloorProbe(const FloorProbe&) = delete;
    FloorProbe& operator=(const FloorProbe&) = delete;

    // Every figure, each the median of `repeats` samples, on the probe's context (left current).
    // Without `gridUpload` that figure stays 0: it needs 24 MB of memory while it runs.
    FloorCosts Measure(int repeats, bool gridUpload);

  private:
    FloorProbe() = default;
    struct Objects;
    std::unique_ptr<os::GlContext> context_;
    std::unique_ptr<Objects> objects_;
};

}  // namespace gfx

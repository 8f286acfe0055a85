// The device's profiling hook: the work each span issued, counted exactly, and the floor model
// that prices it (with made-up rates). No time is asserted.
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "platform/gfx/floor_costs.h"
#include "platform/gfx/work_meter.h"

using namespace testgfx;

namespace {

// Rates of 0.001 ms per pixel at 512 x 512 and 0.002 at 1280 x 720.
FloorCosts TestFloor() {
    // Each cost is a per-unit price times a size, so expected values can be worked out by hand:
    // 0.0005 ms for a cleared pixel, 0.001 ms for an uploaded byte, 5 ms for a target switch.
    FloorCosts f;
    f.pass512Ms = 512.0 * 512.0 * 0.001;
    f.pass720Ms = 1280.0 * 720.0 * 0.002;
    f.switchMs = 5;
    f.clear720Ms = 1280.0 * 720.0 * 0.0005;
    f.gridUploadMs = 1;
    f.gridBytes = 1000;
    return f;
}

}  // namespace

// AddShaded splits the pixels between shaded512 and shaded720 by where the target's size falls
// between the two passes. Half-way, at 591872 target pixels, 1000 shaded pixels split into 500 and
// 500 and cost 0.5 + 1.0 = 1.5 ms. The two parts must add up to 1000 whatever the split.
TEST(FloorCosts, PricesPixelsByTargetSizeBetweenTheTwoPasses) {
    const FloorCosts f = TestFloor();
    struct Case {
        double targetPixels;
        double msPerThousand;
    } cases[] = {
        {64 * 32, 1.0},                           // smaller than 512 x 512: the 512 rate
        {512 * 512, 1.0},                         //
        {(512.0 * 512 + 1280.0 * 720) / 2, 1.5},  // half-way
        {1280 * 720, 2.0},                        //
        {2048.0 * 2048, 2.0},                     // larger: the 720p rate
    };
    for (const Case& c : cases) {
        FloorWork w;
        w.AddShaded(1000, c.targetPixels);
        EXPECT_NEAR(w.shaded512 + w.shaded720, 1000, 1e-9);
        EXPECT_NEAR(f.Ms(w), c.msPerThousand, 1e-9) << c.targetPixels;
    }
    FloorWork other;
    other.clearPixels = 1000;
    other.targetSwitches = 2;
    other.uploadBytes = 500;
    // 1000 x 0.0005 for the clear, 2 x 5 for the switches and 500 / 1000 x 1 for the upload: 11
    // ms.
    EXPECT_NEAR(f.Ms(other), 0.5 + 10 + 0.5, 1e-9) << "clears, switches and uploads at their own rates";
    // The comparison is exact, so a NaN from dividing by an unset size would fail here too.
    EXPECT_EQ(FloorCosts{}.Ms(other), 0.0) << "nothing measured, nothing priced";
}

class WorkMeterTest : public DeviceTest {};

TEST_F(WorkMeterTest, ChargesEachSpanTheWorkItIssued) {
    const FloorCosts floor = TestFloor();
    WorkMeter::Options options;
    options.timeSpans = true;
    auto small = Target(16, 16);
    WorkMeter meter(*dev, options);
    ASSERT_NE(meter.Timing(), GpuTiming::kNone);
    // A quad is expected to upload its four vertices and nothing more.
    constexpr std::uint64_t kQuadBytes = 4 * sizeof(Vertex68);

    meter.BeginSpan();  // one quad over the 64 x 32 back buffer
    Quad(0xFFFFFFFF);
    meter.EndSpan();

    meter.BeginSpan();  // to the small target: a quad, a copy into it and a clear of it
    ASSERT_EQ(dev->SetRenderTarget(0, small->GetSurfaceLevel(0)), D3D_OK);
    Quad(0xFF808080);
    const Rect from{0, 0, 8, 8};
    const Rect to{0, 0, 16, 16};
    // The copy enlarges 8 x 8 to 16 x 16, and copyPixels must give the 256 pixels written, not the
    // 64 read.
    ASSERT_EQ(dev->StretchRect(dev->GetBackBuffer(), &from, small->GetSurfaceLevel(0), &to, TEXF_LINEAR),
              D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0), D3D_OK);
    meter.EndSpan();

    Quad(0xFFFFFFFF);  // outside any span: counted nowhere
    // Timer queries give their results once the GPU has done the work, so the device is finished
    // before the spans are collected.
    dev->Finish();
    const auto spans = meter.Collect();
    ASSERT_EQ(spans.size(), 2u);

    EXPECT_EQ(spans[0].draws, 1u);
    EXPECT_EQ(spans[0].fragments, 64u * 32u);
    EXPECT_EQ(spans[0].floor.uploadBytes, kQuadBytes);
    EXPECT_EQ(spans[0].floor.targetSwitches, 0);
    EXPECT_NEAR(floor.Ms(spans[0].floor), 64 * 32 * 0.001 + kQuadBytes * 0.001, 1e-9);

    EXPECT_EQ(spans[1].draws, 1u);
    EXPECT_EQ(spans[1].fragments, 16u * 16u) << "counted on the target switched to";
    EXPECT_EQ(spans[1].floor.targetSwitches, 1);
    EXPECT_EQ(spans[1].copyPixels, 16u * 16u);
    EXPECT_EQ(spans[1].floor.clearPixels, 16 * 16) << "colour only";
    // One switch at 5, 512 pixels from the quad and the copy at 0.001, and 256 cleared at 0.0005
    // make 5.64 ms, plus the vertex bytes.
    EXPECT_NEAR(floor.Ms(spans[1].floor), 5 + 2 * 16 * 16 * 0.001 + 16 * 16 * 0.0005 + kQuadBytes * 0.001,
                1e-9);
    for (const SpanWork& w : spans) EXPECT_GE(w.gpuMs, 0.0) << "every span timed";

    EXPECT_TRUE(meter.Collect().empty()) << "a collection takes the spans";
    // The small target is still bound from the second span.
    meter.BeginSpan();
    ASSERT_EQ(dev->SetRenderTarget(0, small->GetSurfaceLevel(0)), D3D_OK);
    meter.EndSpan();
    dev->Finish();
    EXPECT_EQ(meter.Collect()[0].floor.targetSwitches, 0) << "the same target again is no switch";
}

// With kFinish the spans can be collected without a dev->Finish() in the test itself.
TEST_F(WorkMeterTest, WallTimeAroundAFinishWhereQueriesAreNotWanted) {
    WorkMeter::Options options;
    options.timeSpans = true;
    options.preferTimerQueries = false;
    WorkMeter meter(*dev, options);
    EXPECT_EQ(meter.Timing(), GpuTiming::kFinish);
    meter.BeginSpan();
    Quad(0xFFFFFFFF);
    meter.EndSpan();
    const auto spans = meter.Collect();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].fragments, 64u * 32u);
    EXPECT_GE(spans[0].gpuMs, 0.0);
}

// The device points at the meter from its construction on, so the destructor has to clear that
// pointer or later draws would report to a dead object.
TEST_F(WorkMeterTest, DetachesFromTheDeviceWhenGone) {
    {
        WorkMeter meter(*dev, WorkMeter::Options{});
        EXPECT_EQ(dev->Meter(), &meter);
        meter.BeginSpan();  // left open: closed by the destructor
        Quad(0xFFFFFFFF);
    }
    EXPECT_EQ(dev->Meter(), nullptr);
    Quad(0xFFFFFFFF);
}

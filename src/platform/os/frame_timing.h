// Frame timing: a wall-clock timer around frames that keeps the last frame's time and a short
// history (for benchmarks and on-screen figures), order statistics of a run of frame times, and the
// process's resident memory.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace os {

// Wall time of frames. Begin() and End() bracket one frame; the caller decides what the frame
// includes (a benchmark waits for the frame's GPU work before End()). Never allocates.
class FrameTimer {
  public:
    static constexpr int kHistory = 120;

    void Begin() { start_ = std::chrono::steady_clock::now(); }
    // Milliseconds since Begin(); also kept as the last frame's time and in the history.
    double End();
    double LastMs() const { return last_; }
    // Mean and maximum over the last min(frames timed, kHistory) frames; 0 before the first.
    double RecentMeanMs() const;
    double RecentMaxMs() const;
    std::int64_t FramesTimed() const { return timed_; }

  private:
    std::chrono::steady_clock::time_point start_{};
    std::array<double, kHistory> history_{};
    std::int64_t timed_ = 0;
    double last_ = 0.0;
};

// Order statistics of frame times in milliseconds. Percentiles interpolate linearly between the
// two nearest ranks (the median of an even count is the mean of the middle two).
struct TimeSummary {
    std::size_t count = 0;
    double min = 0, median = 0, p95 = 0, p99 = 0, max = 0, mean = 0, total = 0;
};

// `sorted` ascending, not empty; p in 0..100.
double Percentile(std::span<const double> sorted, double p);
TimeSummary Summarize(std::span<const double> ms);

// Resident set size of this process in bytes; 0 when it cannot be read. Allocates nothing, so it
// can be sampled every frame without disturbing what it measures.
std::uint64_t ResidentBytes();

}  // namespace os

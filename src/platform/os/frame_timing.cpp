/*
 * Times frames on the steady clock into a ring of the latest results, and reduces lists of times
 * to order statistics. Begin must come before End, which writes the slots that the two Recent
 * methods scan. Summarize sorts a copy of its input and feeds that to Percentile. ResidentBytes
 * stands apart and parses the kernel's figure by hand.
 */
#include "platform/os/frame_timing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace os {

double FrameTimer::End() {
    last_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    // The 121st frame lands in slot 0 again and replaces the oldest.
    history_[static_cast<std::size_t>(timed_ % kHistory)] = last_;
    ++timed_;
    return last_;
}

double FrameTimer::RecentMeanMs() const {
    const std::int64_t n = std::min<std::int64_t>(timed_, kHistory);
    if (n == 0) return 0.0;
    double sum = 0.0;
    // Slots fill from 0, so the first n are the valid ones; their order in time does not matter to
    // a sum.
    for (std::int64_t i = 0; i < n; ++i) sum += history_[static_cast<std::size_t>(i)];
    return sum / static_cast<double>(n);
}

double FrameTimer::RecentMaxMs() const {
    const std::int64_t n = std::min<std::int64_t>(timed_, kHistory);
    return n == 0 ? 0.0 : *std::max_element(history_.begin(), history_.begin() + n);
}

// Five values at p = 95 give rank 3.8: the fourth value plus 0.8 of the step to the fifth.
double Percentile(std::span<const double> sorted, double p) {
    if (sorted.empty()) return 0.0;
    const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At p = 100 both indices are the last one, so nothing past the end is read.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double f = rank - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * f;
}

TimeSummary Summarize(std::span<const double> ms) {
    TimeSummary s;
    s.count = ms.size();
    if (ms.empty()) return s;
    std::vector<double> sorted(ms.begin(), ms.end());
    std::sort(sorted.begin(), sorted.end());
    s.min = sorted.front();
    s.max = sorted.back();
    s.median = Percentile(sorted, 50);
    s.p95 = Percentile(sorted, 95);
    s.p99 = Percentile(sorted, 99);
    for (double v : sorted) s.total += v;
    s.mean = s.total / static_cast<double>(sorted.size());
    return s;
}

std::uint64_t ResidentBytes() {
    // /proc/self/statm: size resident shared text lib data dt, in pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* p = text;
    while (*p && *p != ' ') ++p;  // skip the total size
    // The second field is the resident count: "5000 1200 ..." gives 1200 pages, or 4,915,200 bytes
    // at 4096 each.
    std::uint64_t pages = 0;
    while (*p == ' ') ++p;
    while (*p >= '0' && *p <= '9') pages = pages * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages * static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096);
}

}  // namespace os

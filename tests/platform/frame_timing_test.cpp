// Order statistics of frame times and the resident-memory reading.
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/frame_timing.h"

// The rank is p / 100 * (n - 1), counted from 0. For 95 over 1..100 that is 94.05, so the result
// lies 0.05 of the way from 95 to 96. Percentages outside 0 to 100 give the first or last value.
TEST(FrameTiming, PercentilesInterpolateBetweenNearestRanks) {
    std::vector<double> hundred;
    for (int i = 1; i <= 100; ++i) hundred.push_back(i);
    struct Case {
        std::vector<double> sorted;
        double p, expected;
    } cases[] = {
        {{7}, 50, 7},           {{7}, 99, 7},       {{1, 2, 3, 4}, 50, 2.5}, {{1, 2, 3, 4}, 0, 1},
        {{1, 2, 3, 4}, 100, 4}, {{1, 2, 3}, 50, 2}, {hundred, 95, 95.05},    {hundred, 99, 99.01},
        {{1, 2}, 150, 2},       {{1, 2}, -5, 1},
    };
    for (const Case& c : cases) EXPECT_NEAR(os::Percentile(c.sorted, c.p), c.expected, 1e-9) << c.p;
}

TEST(FrameTiming, SummarySortsItsOwnCopy) {
    const std::vector<double> ms = {9, 1, 5, 3, 7};
    const os::TimeSummary s = os::Summarize(ms);
    EXPECT_EQ(s.count, 5u);
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.median, 5);
    EXPECT_EQ(s.max, 9);
    EXPECT_EQ(s.total, 25);
    EXPECT_EQ(s.mean, 5);
    EXPECT_EQ(ms[0], 9) << "the input is left as it was";
    // An empty input gives a count of 0.
    EXPECT_EQ(os::Summarize({}).count, 0u);
}

TEST(FrameTiming, ResidentMemoryFollowsTouchedPages) {
    const std::uint64_t before = os::ResidentBytes();
    ASSERT_GT(before, 0u);
    // The fill value makes the vector write its memory, so the pages become resident. The check
    // asks for 60 of the 64 MB, leaving room for other memory to shrink meanwhile.
    std::vector<char> block(64 << 20, 1);  // every page written
    const std::uint64_t after = os::ResidentBytes();
    EXPECT_GE(after, before + (60u << 20)) << "64 MB touched";
    EXPECT_EQ(block[12345], 1);
}

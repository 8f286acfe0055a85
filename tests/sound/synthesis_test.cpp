// Generators, the sample and mix banks and the path envelope (wave files: wave_file_test.cpp).
#include <cmath>
#include <random>

#include "project/rng.h"
#include "sound/sample_math.h"
#include "sound/sound_ops.h"
#include "sound/tracker.h"
#include "sound_fixture.h"

namespace {

constexpr int kSampleLength = 175, kOscillator = 138, kHarmonic = 143, kDetuned = 144, kPinkNoise = 216,
              kPlucked = 217, kStringModel = 186, kReverse = 218, kStoreSample = 173,
              kStoreMix = 141, kMixSlots = 142;

using SynthesisTest = SoundTest;

TEST_F(SynthesisTest, BuffersAreAllocatedOnFirstUse) {
    EXPECT_FALSE(s().Allocated()) << "an engine that runs no sound operator holds no sample buffers";
    Run(kSampleLength, {50});
    EXPECT_FALSE(s().Allocated());
    Run(kOscillator, {0, 100, 440, 0});
    EXPECT_TRUE(s().Allocated());
}

TEST_F(SynthesisTest, SampleLengthTruncatesAndStaysInsideTheWorkingSample) {
    const struct {
        int p1, count;
    } cases[] = {{100, 44100},
                 {33, 14553},
                 {0, 0},
                 {-5, 0},
                 {1601, sound::kWorkCapacity},
                 {32767, sound::kWorkCapacity}};
    for (const auto& c : cases) {
        Run(kSampleLength, {c.p1});
        EXPECT_EQ(s().sampleCount, c.count) << "p1 = " << c.p1;
    }
}

TEST_F(SynthesisTest, CombineSampleRules) {
    const struct {
        int fresh, old, op, result;
    } cases[] = {{1234, 999, 0, 1234},    {10000, 30000, 1, -25536},
                 {5, 3, 2, -2},           {2000, 3000, 3, 6000},
                 {-2000, 3000, 3, -6000}, {2, 1, 4, 32767},
                 {1, 1, 4, -32767},       {-300, 200, 5, -300},
                 {100, -200, 5, -200},    {7, 7, 6, 0},
                 {7, 7, -1, 0},           {-30000, 10000, 2, -25536}};
    for (const auto& c : cases) {
        EXPECT_EQ(sound::CombineSample(c.fresh, c.old, c.op), c.result)
            << c.fresh << " op " << c.op << " " << c.old;
    }
}

TEST_F(SynthesisTest, OscillatorShapes) {
    s().sampleCount = 4410;
    Run(kOscillator, {0, 10000, 441, 0});
    EXPECT_EQ(s().Work()[25], 10000);  // a quarter period
    EXPECT_EQ(s().Work()[0], 0);
    EXPECT_EQ(s().Work()[75], -10000);

    Run(kOscillator, {1, 1000, 441, 0});  // rectified: spans -a..a at frequency f
    EXPECT_EQ(s().Work()[0], -1000);
    EXPECT_EQ(s().Work()[50], 1000);

    Run(kOscillator, {2, 1000, 441, 0});  // saw rises from -a
    EXPECT_EQ(s().Work()[0], -1000);
    EXPECT_NEAR(s().Work()[50], 0, 1);

    Run(kOscillator, {3, 1000, 441, 0});  // triangle: -a at the start, +a at half period
    EXPECT_EQ(s().Work()[0], -1000);
    EXPECT_NEAR(s().Work()[50], 1000, 1);

    // The position in the period is a single-precision fraction: over 8 seconds at 4,999 Hz the
    // period count reaches 40,000, where a float resolves 1/256 of a period.
    s().sampleCount = 8 * 44100;
    const double step = 4999 * 360.0 / 44100.0 * sound::kPi / 180.0;
    for (int shape : {2, 3}) {
        Run(kOscillator, {shape, 10000, 4999, 0});
        for (int i = 0; i < s().sampleCount; i += 97) {
            const float periods = float(i * step / (2 * sound::kPi));
            const double t = 2 * double(periods - std::trunc(periods));
            const double w = shape == 2 ? t - 1 : (t <= 1 ? 2 * t - 1 : 2 * (2 - t) - 1);
            ASSERT_EQ(s().Work()[i], std::int16_t(w * 10000)) << "shape " << shape << " sample " << i;
        }
    }
    s().sampleCount = 4410;

    Run(kOscillator, {4, 1000, 441, 0});  // square at half the frequency
    EXPECT_EQ(s().Work()[10], 1000);
    EXPECT_EQ(s().Work()[150], -1000);

    Run(kOscillator, {5, 1000, 4410, 0});  // noise: 0..a, constant while the phase's integer part is
    for (int i = 0; i < 4410; ++i) ASSERT_TRUE(s().Work()[i] >= 0 && s().Work()[i] <= 1000) << i;

    const std::vector<std::int16_t> before = Samples();
    Run(kOscillator, {6, 1000, 441, 0});
    EXPECT_EQ(Samples(), before) << "an unknown shape changes nothing";

    Run(kOscillator, {0, 10000, 441, 1});  // combine op 1 adds onto what is there
    EXPECT_EQ(s().Work()[25], static_cast<std::int16_t>(before[25] + 10000));
}

TEST_F(SynthesisTest, HarmonicSeriesUseTheirOwnHarmonicNumbers) {
    // At a quarter period (a = pi/2) the odd series is b(-0.7 + 0.5 - 0.3 + 0.2 - 0.1 + 0.05) and the
    // even series keeps only harmonic 5 (its third term), 0.3b.
    s().sampleCount = 100;
    Run(kHarmonic, {0, 2950, 441, 0, 0});
    EXPECT_NEAR(s().Work()[25], (2950 - 0.35 * 2950) / 2.95, 1);
    Run(kHarmonic, {0, 2950, 441, 255, 0});
    EXPECT_NEAR(s().Work()[25], (2950 + 0.3 * 2950) / 2.95, 1);

    const std::vector<std::int16_t> plain = Samples();
    Run(kDetuned, {0, 2950, 441, 255, 0, 0});  // zero detune, op 0 in p6
    EXPECT_EQ(Samples(), plain);
    Run(kDetuned, {0, 2950, 441, 255, 300, 0});
    EXPECT_NE(Samples(), plain);
}

TEST_F(SynthesisTest, PinkNoiseDrawsRowsBeforeReseedingWithTheOddRange) {
    s().sampleCount = 2;
    e().rng.Seed(77);
    Run(kPinkNoise, {16384});  // with amplitude 16384 a sample is (sum - 32768) as 16 bits
    project::Rng rng;
    rng.Seed(77);
    int rows[5];
    for (int& r : rows) r = rng.Next() % 13127;
    rng.Seed(0);
    rows[0] = rng.Next() % 13127;  // key 0 -> 1 changes row 0
    int sum = rows[0] + rows[1] + rows[2] + rows[3] + rows[4];
    EXPECT_EQ(s().Work()[0], static_cast<std::int16_t>(sum - 32768));
    rows[0] = rng.Next() % 13127;  // key 1 -> 2 changes rows 0 and 1
    rows[1] = rng.Next() % 13127;
    sum = rows[0] + rows[1] + rows[2] + rows[3] + rows[4];
    EXPECT_EQ(s().Work()[1], static_cast<std::int16_t>(sum - 32768));
}

TEST_F(SynthesisTest, PluckedStringAveragesItsDelayLine) {
    SetSamples(std::vector<std::int16_t>(1000, 123));
    Run(kPlucked, {0, 0, 1});
    EXPECT_EQ(Samples(), std::vector<std::int16_t>(1000, 123)) << "pitch 0 leaves the sample";

    Run(kPlucked, {441, 0, 1});  // delay of 100 samples, r = 0.5: the classic averaging string
    const std::vector<std::int16_t> y = Samples();
    for (int i = 100; i < 198; ++i) EXPECT_NEAR(y[i], (y[i - 100] + y[i - 99]) / 2.0, 1.0) << i;
    Run(kPlucked, {441, 0, 1});
    EXPECT_EQ(Samples(), y) << "re-seeded: the same pluck every time";

    Run(kPlucked, {441, 0, 7});  // an unknown mode keeps the noise burst circulating
    const std::vector<std::int16_t> z = Samples();
    for (int i = 100; i < 1000; ++i) ASSERT_EQ(z[i], z[i - 100]) << i;
}

TEST_F(SynthesisTest, StringModelBoundsAndShortStrings) {
    SetSamples(std::vector<std::int16_t>(2000, 55));
    Run(kStringModel, {600, 50, 10, 0, 128, 20000});
    EXPECT_EQ(Samples(), std::vector<std::int16_t>(2000, 55)) << "more than 512 points does nothing";
    Run(kStringModel, {-1, 50, 10, 0, 128, 20000});
    EXPECT_EQ(Samples(), std::vector<std::int16_t>(2000, 55));

    // Very short strings and pickups outside the string stay inside the arrays (checked under ASan).
    for (int points : {0, 1, 2, 3, 512}) {
        for (int pickup : {-32768, 0, 255, 32767}) Run(kStringModel, {points, 50, 10, 100, pickup, 20000});
    }
    Run(kStringModel, {64, 90, 5, 0, 128, 20000});  // a struck string sounds and stays in range
    int peak = 0;
    for (std::int16_t v : Samples()) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, 32767);
}

TEST_F(SynthesisTest, ReverseAndBanks) {
    SetSamples({1, 2, 3, 4, 5});
    Run(kReverse, {});
    EXPECT_EQ(Samples(), (std::vector<std::int16_t>{5, 4, 3, 2, 1}));

    Run(kStoreSample, {3});
    EXPECT_EQ(s().SampleBankSlot(3)[0], 5);
    EXPECT_EQ(s().sampleBankLengths[3], 5);
    for (int slot : {-1, 64, 32767}) Run(kStoreSample, {slot});  // outside the bank: nothing stored

    s().sampleCount = sound::kWorkCapacity;  // longer than a slot: the first 8 seconds are stored
    s().Work()[sound::kSlotSamples] = 999;
    Run(kStoreMix, {63});
    EXPECT_EQ(s().mixBankLengths[63], sound::kSlotSamples);
}

TEST_F(SynthesisTest, MixSlotsModesAndOffset) {
    SetSamples(std::vector<std::int16_t>(1000, 1000));
    Run(kStoreMix, {1});
    SetSamples(std::vector<std::int16_t>(1000, 200));
    Run(kStoreMix, {2});
    SetSamples(std::vector<std::int16_t>(1000, 7));

    Run(kMixSlots, {1, 2, 0, 255, 255, 100});  // p6 = 100: SampleCount - 100 samples written
    std::vector<std::int16_t> y = Samples();
    EXPECT_EQ(y[0], 1200);
    EXPECT_EQ(y[899], 1200);
    EXPECT_EQ(y[900], 7);

    Run(kMixSlots, {1, 2, 1, 255, 255, 0});
    EXPECT_EQ(Samples()[999], 800);
    Run(kMixSlots, {1, 2, 2, 255, 255, 0});  // ring: g (h a) b / 255
    EXPECT_EQ(Samples()[0], static_cast<std::int16_t>(1000.0 * 200 / 255));
    Run(kMixSlots, {2, 1, 0, 32767, 32767, 0});
    EXPECT_EQ(Samples()[0], 32767) << "clamped";

    y = Samples();
    Run(kMixSlots, {1, 2, 3, 255, 255, 0});
    Run(kMixSlots, {64, 2, 0, 255, 255, 0});
    Run(kMixSlots, {1, -1, 0, 255, 255, 0});
    EXPECT_EQ(Samples(), y) << "unknown mode or slot: nothing";
}

TEST_F(SynthesisTest, BankReadsRunOnPastASlotsEndAndOnlyPastTheBankAreSilence) {
    for (auto [slot, value] : {std::pair{1, 1000}, {2, 200}, {63, 500}}) {
        SetSamples(std::vector<std::int16_t>(1000, std::int16_t(value)));
        Run(kStoreMix, {slot});
        Run(kStoreSample, {slot});
    }
    // A 10-second mix of slots 63 and 1: past its end slot 1 runs on into slot 2, slot 63 into
    // nothing.
    s().sampleCount = 441000;
    Run(kMixSlots, {63, 1, 0, 255, 255, 0});
    EXPECT_EQ(s().Work()[0], 1500);
    EXPECT_EQ(s().Work()[sound::kSlotSamples + 25], 200);
    EXPECT_EQ(s().Work()[sound::kSlotSamples + 1000], 0);
    // The module loader's bank reads: instrument 0 from slot 1 on, instrument 62 from slot 63 on.
    const sound::SampleLoader load = sound::BankSampleLoader(s());
    std::vector<std::int16_t> got(sound::kSlotSamples + 2, 7);
    load(reinterpret_cast<std::uint8_t*>(got.data()), std::int64_t(got.size()) * 2, 16, 0, 0);
    EXPECT_EQ(got[0], 1000);
    EXPECT_EQ(got[sound::kSlotSamples + 1], 200);
    load(reinterpret_cast<std::uint8_t*>(got.data()), std::int64_t(got.size()) * 2, 16, 62, 0);
    EXPECT_EQ(got[0], 500);
    EXPECT_EQ(got[sound::kSlotSamples], 0);
    EXPECT_EQ(got[sound::kSlotSamples + 1], 0);
}

// The operator takes its curve from captured path p1 of the engine's path table.
TEST_F(SynthesisTest, PathEnvelopeReadsTheCapturedPath) {
    constexpr int kPathEnvelope = 140;
    project::PathTable& paths = engine->interp.paths;
    const int path = 7;
    const float xs[] = {-1.0f, 1.0f, 2.0f}, ys[] = {0.5f, 0.5f, 0.5f};
    for (int j = 0; j < 3; ++j) {
        paths.x[project::PathTable::At(path, j)] = xs[j];
        paths.y[project::PathTable::At(path, j)] = ys[j];
    }
    paths.lengths[path] = 3;
    SetSamples({1000, -2000, 300});
    Run(kPathEnvelope, {path});
    EXPECT_EQ(Samples(), (std::vector<std::int16_t>{1500, -3000, 450}));  // gain 0.5, times 3
    for (int outside : {-1, project::kPathCount}) Run(kPathEnvelope, {outside});
    EXPECT_EQ(Samples(), (std::vector<std::int16_t>{1500, -3000, 450}));
}

// The path envelope against the plain search it replaces: for each sample the first segment j with
// x[j] < e <= x[j+1], on a path that runs back and forth.
TEST(PathEnvelope, MatchesTheLinearSearch) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> xs(-1.0f, 0.5f), ys(0.0f, 1.0f);
    std::vector<float> x(64), y(64);
    for (int j = 0; j < 64; ++j) x[j] = xs(random), y[j] = ys(random);
    for (int length : {64, 20, 1}) {
        std::vector<std::int16_t> input(70000);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
        std::vector<std::int16_t> fast = input;
        sound::ApplyPathEnvelope(fast, x, y, length);

        const int last = std::clamp(length - 2, 0, 63);
        double gain = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            const double e = i / 10000.0 / 5 - 0.882;
            if (x[last] < e) {
                gain = y[last];
            } else {
                for (int j = 0; j <= 62; ++j) {
                    if (x[j] < e && e <= x[j + 1]) {
                        const double u = (e - x[j]) / (double(x[j + 1]) - x[j]);
                        gain = (1 - u) * y[j] + u * y[j + 1];
                        break;
                    }
                }
            }
            ASSERT_EQ(fast[i], sound::Trunc16(input[i] * gain * 3))
                << "sample " << i << ", length " << length;
        }
    }
}

}  // namespace

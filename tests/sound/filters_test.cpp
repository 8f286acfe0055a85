// Filters and dynamics on the working sample.
#include <cmath>

#include "sound/sample_math.h"
#include "sound_fixture.h"

namespace {

constexpr int kHighPass = 145, kResonant = 146, kSweepLowPass = 147, kResonator = 148, kSlew = 149,
              kTransfer = 150, kNormalize = 151, kCrossfade = 152, kEcho = 153, kChorus = 154, kEq = 155,
              kShift = 171, kResample = 172, kMirror = 174, kFoldback = 193, kSmear = 194, kEqZero = 195,
              kBoxes = 196;

std::vector<std::int16_t> Sine(int n, double hertz, double amplitude) {
    std::vector<std::int16_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * sound::kPi * hertz * i / 44100));
    return v;
}

std::vector<std::int16_t> Ramp(int n) {
    std::vector<std::int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>((i * 37) % 4000 - 2000);
    return v;
}

// Amplitude of a sine in the middle of a filtered sample, away from the edges.
double Peak(const std::vector<std::int16_t>& v) {
    int peak = 0;
    for (std::size_t i = v.size() / 4; i < 3 * v.size() / 4; ++i) peak = std::max(peak, std::abs(int(v[i])));
    return peak;
}

using FilterTest = SoundTest;

TEST_F(FilterTest, HighPassAtZeroAdvancesByOneSample) {
    const std::vector<std::int16_t> x = Ramp(1000);
    SetSamples(x);
    Run(kHighPass, {0});
    const std::vector<std::int16_t> y = Samples();
    for (int i = 0; i < 999; ++i) ASSERT_EQ(y[i], x[i + 1]) << i;
    EXPECT_EQ(y[999], 0);

    SetSamples(Sine(20000, 200, 10000));
    Run(kHighPass, {4000});
    EXPECT_LT(Peak(Samples()), 1500) << "a low tone is removed";
    SetSamples(Sine(20000, 12000, 10000));
    Run(kHighPass, {4000});
    EXPECT_NEAR(Peak(Samples()), 10000, 600) << "a high tone passes";
}

TEST_F(FilterTest, EqualizerAtUnityScalesByAbout099AndBandsAreSeparate) {
    for (double hertz : {300.0, 1200.0, 2400.0, 5000.0, 9000.0, 15000.0}) {
        const std::vector<std::int16_t> x = Sine(20000, hertz, 20000);
        SetSamples(x);
        Run(kEq, {200, 200, 200, 200, 200, 200});
        const std::vector<std::int16_t> unity = Samples();
        EXPECT_NEAR(Peak(unity) / Peak(x), 0.99, 0.01) << hertz << " Hz";
        SetSamples(x);
        Run(kEqZero, {0, 0, 0, 0, 0, 0});
        EXPECT_EQ(Samples(), unity) << "type 195 at 0 is type 155 at 200";
    }
    // Band 6 at q = 300 (gain 9.99) lifts 15 kHz tenfold and leaves 300 Hz at unity.
    SetSamples(Sine(20000, 15000, 2000));
    Run(kEq, {200, 200, 200, 200, 200, 300});
    EXPECT_NEAR(Peak(Samples()), 19980, 500);
    SetSamples(Sine(20000, 300, 2000));
    Run(kEq, {200, 200, 200, 200, 200, 300});
    EXPECT_NEAR(Peak(Samples()), 1980, 40);
}

TEST_F(FilterTest, LowPassesAndResonator) {
    // With no sweep depth the swept low-pass is the resonant one.
    const std::vector<std::int16_t> x = Ramp(5000);
    SetSamples(x);
    Run(kResonant, {100, 20});
    const std::vector<std::int16_t> plain = Samples();
    SetSamples(x);
    Run(kSweepLowPass, {100, 20, 64, 0, 64, 0, 100});
    const std::vector<std::int16_t> swept = Samples();
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(plain[i], swept[i], 1) << i;
    SetSamples(x);
    Run(kSweepLowPass, {100, 20, 64, 60, 64, 0, 100});
    EXPECT_NE(Samples(), swept);

    // Unstable settings saturate instead of failing.
    SetSamples(x);
    Run(kResonant, {32767, 32767});
    for (std::int16_t v : Samples()) ASSERT_LE(std::abs(int(v)), 32767);

    // Resonator with no glide: the impulse response of a two-pole resonator, r^n sin((n+1)w)/sin w.
    std::vector<std::int16_t> impulse(200, 0);
    impulse[0] = 10000;
    SetSamples(impulse);
    Run(kResonator, {1000, 200, 0});
    const double r = 200 / 255.0, w = sound::kPi * 1000 / 22050;
    for (int n = 0; n < 200; ++n) {
        ASSERT_NEAR(Samples()[n], 10000 * std::pow(r, n) * std::sin((n + 1) * w) / std::sin(w), 1.0) << n;
    }
    // y[1] = 2 r cos(0) x[0] + x[1] = -90000 is not clamped: it wraps to 16 bits; later samples clamp.
    SetSamples({-30000, -30000, 0});
    Run(kResonator, {0, 255, 0});
    EXPECT_EQ(Samples()[1], -24464);
    EXPECT_EQ(Samples()[2], -32767);
}

TEST_F(FilterTest, LoopCrossfadeMakesTheEndsEqual) {
    std::vector<std::int16_t> x = Ramp(1000);
    x[0] = 1000, x[999] = -3000;
    SetSamples(x);
    Run(kCrossfade, {200});
    EXPECT_EQ(Samples()[0], -1000);
    EXPECT_EQ(Samples()[999], -1000);
    EXPECT_EQ(Samples()[100], x[100]) << "the blend ends at p1 / 2";
    SetSamples({5, 9});
    Run(kCrossfade, {30000});  // longer than the sample: stays inside it
}

TEST_F(FilterTest, FeedbackEchoTaps) {
    std::vector<std::int16_t> impulse(2000, 0);
    impulse[0] = 10000;
    SetSamples(impulse);
    Run(kEcho, {1, 255, 0, 0});  // g = -0.5, h = 0.5: the 192-sample tap adds 0.4 x 0.5 of the impulse
    EXPECT_EQ(Samples()[192], 2000);
    EXPECT_EQ(Samples()[193], 0);
    EXPECT_EQ(Samples()[230], 0) << "a tap starts after its delay (n > 230)";
    EXPECT_EQ(Samples()[422], -300) << "the 230-sample tap meets the first echo";
    EXPECT_EQ(Samples()[384], 400) << "the echo at 192 feeds the one at 384";
    EXPECT_EQ(Samples()[0], 10000);

    SetSamples(impulse);
    Run(kEcho, {1, 255, 255, 0});  // all dry
    EXPECT_EQ(Samples(), impulse);
    for (int delay : {0, -3, 32767}) {  // taps before the start or past the end read silence
        SetSamples(impulse);
        Run(kEcho, {delay, 255, 0, 128});
    }
}

TEST_F(FilterTest, ChorusSingleVoiceWithoutDepthDoubles) {
    const std::vector<std::int16_t> x = Ramp(500);
    SetSamples(x);
    Run(kChorus, {1, 0, 1000, 0, 128});
    EXPECT_EQ(Samples()[0], x[0]) << "u = 0 is outside 0 < u < N";
    for (int i = 1; i < 500; ++i) ASSERT_EQ(Samples()[i], 2 * x[i]) << i;

    SetSamples(x);
    Run(kChorus, {0, 10, 1000, 0, 128});
    EXPECT_EQ(Samples(), x) << "no voices: nothing";
    // A negative count runs no voice, and y = clamp(G x / V).
    Run(kChorus, {-2, 10, 1000, 0, 128});
    for (int i = 0; i < 500; ++i) ASSERT_EQ(Samples()[i], std::int16_t(-x[i] / 2.0)) << i;
    SetSamples(x);
    Run(kChorus, {5, 32767, 32767, 0, 32767});  // deep modulation stays inside the sample
}

TEST_F(FilterTest, ShiftResampleMirror) {
    const std::vector<std::int16_t> x = Ramp(100);
    SetSamples(x);
    Run(kShift, {1, 0, 0, 0});
    for (int i = 0; i < 98; ++i) ASSERT_EQ(Samples()[i], x[i + 2]);
    EXPECT_EQ(Samples()[98], 0) << "index N reads silence";
    SetSamples(x);
    Run(kShift, {-1, 0, 1, 0});  // wrap: a rotation
    EXPECT_EQ(Samples()[0], x[98]);
    EXPECT_EQ(Samples()[5], x[3]);
    SetSamples({32000, -32000});
    Run(kShift, {0, 1000, 0, 1});
    EXPECT_EQ(Samples(), (std::vector<std::int16_t>{32767, -31000}));
    SetSamples({32000});
    Run(kShift, {0, 1000, 0, 0});
    EXPECT_EQ(Samples()[0], -32536) << "wraps";
    Run(kShift, {32767, 0, 1, 0});  // a shift beyond one wrap reads silence

    const std::vector<std::int16_t> r = Ramp(4410);
    SetSamples(r);
    Run(kResample, {4410, 0, 0});
    EXPECT_EQ(Samples(), r) << "44,100 Hz leaves the sample";
    Run(kResample, {8820, 0, 0});
    for (int i = 0; i < 2205; ++i) ASSERT_EQ(Samples()[i], r[2 * i]);
    for (int i = 2205; i < 4410; ++i) ASSERT_EQ(Samples()[i], 0);
    Run(kResample, {-4410, 0, 0});  // negative rates read nothing before the start

    SetSamples({1, 2, 3, 4, 5});
    Run(kMirror, {});
    EXPECT_EQ(Samples(), (std::vector<std::int16_t>{1, 2, 3, 2, 1}));
}

TEST_F(FilterTest, SmearEchoAndBandPass) {
    const std::vector<std::int16_t> x = Ramp(3000);
    SetSamples(x);
    Run(kSmear, {-1, 255, 4, 10, 100});
    Run(kSmear, {10, 255, 0, 10, 100});
    EXPECT_EQ(Samples(), x) << "p1 < 0 or p3 <= 0: nothing";
    Run(kSmear, {100, 255, 3, 32767, 32767});  // sources far outside the sample contribute nothing
    const std::vector<std::int16_t> smeared = Samples();
    EXPECT_TRUE(std::equal(x.begin(), x.begin() + 100, smeared.begin())) << "samples before p1 are untouched";

    SetSamples(x);
    Run(kBoxes, {1000, 300, 0});
    EXPECT_EQ(Samples(), x) << "mix 0 leaves the sound";
    // A full-scale signal pushed over the top saturates at 32767 rather than wrapping to -32768.
    SetSamples(std::vector<std::int16_t>(100, 32767));
    Run(kBoxes, {1000, -500, 64});
    EXPECT_EQ(Samples()[0], 32767);
    for (std::int16_t v : Samples()) ASSERT_GT(v, 0);
}

TEST_F(FilterTest, Dynamics) {
    SetSamples({0, 30000, 30000, 30000, -30000});
    Run(kSlew, {0, 100});  // steps of at most 3276.8
    EXPECT_EQ(Samples(), (std::vector<std::int16_t>{0, 3276, 6553, 9830, 6553}));

    SetSamples({-32768, -16384, 0, 1000, 32767});
    Run(kTransfer, {51, 255, 51});  // knee 0.2 at level 0.2, full at full: the identity
    EXPECT_EQ(Samples(), (std::vector<std::int16_t>{-32767, -16384, 0, 1000, 32767}));
    SetSamples({-32768, 32767});
    Run(kTransfer, {128, 255, 255});  // knee at full scale: -32768 meets 0/0, held defined
    Run(kTransfer, {128, 255, 0});    // knee 0 is taken as 0.001

    SetSamples({16000, -8000, 100});
    Run(kNormalize, {});
    EXPECT_EQ(Samples(), (std::vector<std::int16_t>{32765, -16382, 204}));
    SetSamples(std::vector<std::int16_t>(50, 0));
    Run(kNormalize, {});
    EXPECT_EQ(Samples(), std::vector<std::int16_t>(50, 0)) << "silence stays silent";

    const std::vector<std::int16_t> x = Ramp(1000);
    SetSamples(x);
    Run(kFoldback, {0});
    EXPECT_EQ(Samples(), x);
    SetSamples({20000, -20000, 100});
    Run(kFoldback, {128});  // T = 16319.9..., G = 1.502: 20000 folds back below T
    const float t = (8355585.0f - 32767.0f * 128) / 255.0f;
    const float folded = std::fabs(std::fabs(std::fmod(20000.0f - t, 4 * t)) - 2 * t) - t;
    EXPECT_EQ(Samples()[0], static_cast<std::int16_t>((1 + 128 / 255.0) * folded));
    EXPECT_EQ(Samples()[2], 150);
    Run(kFoldback, {255});  // threshold 0: defined, no trap
    Run(kFoldback, {-32768});
}

}  // namespace

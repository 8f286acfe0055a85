#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "project/handlers.h"
#include "project/interpreter.h"

using fixture::Hits;

namespace {

// Runs one frame of a project whose root scene holds `body`, at operator time t.
std::unique_ptr<Engine> RunAt(const std::string& body, double t) {
    auto e = fixture::Make("ProjectHeader\nRootSceneBegin\n" + body + "ProjectEnd\n");
    e->interp.operatorTime = t;
    project::RunFrame(*e);
    return e;
}

int P1(const std::string& body, double t) {
    auto e = RunAt(body, t);
    EXPECT_EQ(Hits().size(), 1u);
    return Hits().empty() ? -99999 : Hits()[0].p[0];
}

std::string Settings(const char* modeOp, int rate, int amp, int phase) {
    return std::string(modeOp) + "\nModRate " + std::to_string(rate) + "\nModAmplitude " +
           std::to_string(amp) + "\nModPhase " + std::to_string(phase) + "\n";
}

// Writes 999 into p2 of the following record in the frame image.
void PokeNext(Engine& e) {
    project::SetParam(e.project, e.cursor + 256, 2, 999);
}

}  // namespace

TEST(Modulators, EachModeFollowsItsFormula) {
    // Expected values worked out from the formulas independently of the engine.
    struct Case {
        const char* mode;
        int rate, amp, phase;
        double t;
        int base, expected;
    };
    const Case cases[] = {
        {"ModSine", 1000, 100, 0, 5, 10, 57},               // sin(0.5) * 100 + 10
        {"ModSine", 1000, 100, 270, 5, 10, -77},            // -cos(0.5) * 100 + 10, truncated toward zero
        {"ModAbsSine", 1000, 100, 270, 5, 10, 97},          // |-cos(0.5)| * 100 + 10
        {"ModSine", 0, 0, 0, 5, -1234, -1234},              // amplitude 0: the master value
        {"ModSawtooth", 1000, 500, 0, 60, 10, 40},          // a = 30
        {"ModSawtooth", 1000, 500, 0, 1100, 10, 60},        // a = 550 -> 50
        {"ModSawtooth", 1000, 500, -20, 0, 10, -10},        // remainder keeps the sign of a
        {"ModSquareRamp", 10, 1000, 0, 60, 10, 13},         // f = 0.06: 1000 f^2 = 3.6
        {"ModCubeRamp", 10, 1000, 0, 300, 10, 37},          // f = 0.3: 1000 f^3 = 27
        {"ModFourthRootRamp", 10, 1000, 0, 62.5, 10, 510},  // f = 0.0625
        {"ModSquareRootRamp", 10, 1000, 0, 250, 10, 510},   // f = 0.25
        {"ModSquareRamp", 10, 0, 0, 60, 10, 10},            // amplitude 0: nothing added
        {"ModSquareRootRamp", 10, 1000, -100, 0, 10, 0},    // root of f = -0.1: not a number -> 0
    };
    for (const Case& c : cases) {
        const std::string body =
            Settings(c.mode, c.rate, c.amp, c.phase) + "SpotRect " + std::to_string(c.base) + "\n";
        EXPECT_EQ(P1(body, c.t), c.expected)
            << c.mode << " R=" << c.rate << " A=" << c.amp << " P=" << c.phase << " t=" << c.t;
    }
}

TEST(Modulators, SineRestoresEveryMasterValueWhileRampsSkipParametersWithoutRate) {
    for (const char* mode : {"ModSine", "ModSquareRamp"}) {
        auto e = fixture::Make("ProjectHeader\nRootSceneBegin\n" + Settings(mode, 10, 0, 0) +
                               "ColourRect\nSpotRect 7 5\nProjectEnd\n");
        e->registry.entries[4].handler = &PokeNext;
        project::RunFrame(*e);
        ASSERT_EQ(Hits().size(), 1u);
        EXPECT_EQ(Hits()[0].p[0], 7) << mode;
        EXPECT_EQ(Hits()[0].p[1], std::string(mode) == "ModSine" ? 5 : 999) << mode;
    }
}

TEST(Modulators, ResultWrapsTo16BitsBeforeTheClamp) {
    const std::string wave = Settings("ModSine", 0, 10000, 90);  // + 10000
    EXPECT_EQ(P1(wave + "SpotRect 30000\n", 0), -25536);
    EXPECT_EQ(P1(wave + "ModClamp 1\nModUpperBound 1000\nModLowerBound -1000\nSpotRect 30000\n", 0), -1000);
    // Bounds apply only with the clamp switch at 1.
    EXPECT_EQ(P1(wave + "ModClamp 2\nModUpperBound 1000\nSpotRect 0\n", 0), 10000);
    EXPECT_EQ(P1(wave + "ModClamp 1\nModUpperBound 1000\nSpotRect 0\n", 0), 1000);
}

TEST(Modulators, RandomModeReplacesTheValueWithNoise) {
    RunAt("ModRandom\nModRate 1\nModAmplitude 1000\nSpotRect 5000 5000\nSpotRect 5000\n", 0);
    project::Rng rng;  // the engine's generator, untouched before the first record
    ASSERT_EQ(Hits().size(), 2u);
    for (const fixture::Hit& hit : Hits()) {
        const int r = rng.Next();
        EXPECT_EQ(hit.p[0], static_cast<int>((2.0 * r - 32767.0) * 1000.0 / 32768.0));
        EXPECT_LT(std::abs(hit.p[0]), 1000);
    }
    EXPECT_EQ(Hits()[0].p[1], 5000) << "parameters without a rate are not modulated";
}

TEST(Modulators, CurveModeLooksUpPathKeys) {
    struct Case {
        int curve;
        double t;
        int expected;
    };
    // Path 3: keys 0, 0.5, 1, 1.5 (thousands of frames), values 1, 2, 4, 8; 4 points, so the last key
    // examined is index 2. Path 4: keys beyond index 1000 reached through the search. Path 5: one
    // point. Path 6: empty.
    const Case cases[] = {
        {3, 750, 3010},    // halfway between keys 1 and 2
        {3, 2000, 4010},   // past key 2: its value holds
        {3, -1000, 1010},  // before the start: the first value
        {3, 0, 10},        // no key interval holds 0: nothing added
        {4, 1500, 3010},  {5, 100, 7010}, {6, 100, 10}, {-1, 100, 10},
    };
    for (const Case& c : cases) {
        auto e = fixture::Make("ProjectHeader\nRootSceneBegin\nModCurve " + std::to_string(c.curve) +
                               "\nModRate 1\nModClamp 1\nModUpperBound 100\nSpotRect 10\nProjectEnd\n");
        project::PathTable& paths = e->interp.paths;
        const float keys[] = {0, 0.5f, 1, 1.5f}, values[] = {1, 2, 4, 8};
        for (int j = 0; j < 4; ++j) {
            paths.x[paths.At(3, j)] = keys[j];
            paths.y[paths.At(3, j)] = values[j];
        }
        paths.lengths[3] = 4;
        for (int j = 0; j <= 1000; ++j) paths.x[paths.At(4, j)] = 2.0f;
        paths.x[paths.At(4, 1001)] = 1.0f;
        paths.x[paths.At(4, 1002)] = 2.0f;
        paths.y[paths.At(4, 1001)] = 2.0f;
        paths.y[paths.At(4, 1002)] = 4.0f;
        paths.lengths[4] = 1500;
        paths.y[paths.At(5, 0)] = 7.0f;
        paths.lengths[5] = 1;
        paths.y[paths.At(6, 0)] = 9.0f;
        e->interp.operatorTime = c.t;
        project::RunFrame(*e);
        ASSERT_EQ(Hits().size(), 1u);
        EXPECT_EQ(Hits()[0].p[0], c.expected) << "curve " << c.curve << " t=" << c.t << " (never clamped)";
    }
}

TEST(Modulators, SettingRecordsAreNotModulatedAndSceneBeginResetsTheSet) {
    auto e = RunAt(
        "ModAbsSine\nModPhase 90\nModAmplitude 100\nModRate 5\nModLowerBound 3\nModUpperBound 4\nModClamp 1\n"
        "ModCurve 9 8\nModSine\nSpotRect\n",
        0);
    const project::ModulatorSet& set = e->interp.modulators;
    EXPECT_EQ(set.rate[0], 5.0f);
    EXPECT_EQ(set.lowerBound[0], 3.0f);
    EXPECT_EQ(set.upperBound[0], 4.0f);
    EXPECT_EQ(set.clampSwitch, 1);
    EXPECT_EQ(Hits()[0].p[0], 4) << "sin(90) * 100 clamped to the upper bound";

    OpSceneBegin(*e);
    EXPECT_EQ(set.rate[0], 0.0f);
    EXPECT_EQ(set.amplitude[0], 0.0f);
    EXPECT_EQ(set.phase[0], 0.0f);
    EXPECT_EQ(set.lowerBound[0], -32767.0f);
    EXPECT_EQ(set.upperBound[19], 32767.0f);
    EXPECT_EQ(set.clampSwitch, 0);
    EXPECT_EQ(set.mode, 0);
    EXPECT_EQ(set.curve[0], 9);
    EXPECT_EQ(set.curve[1], 8);
}

TEST(Modulators, PathFollowWritesPathPointsIntoTheNextMasterRecord) {
    struct Case {
        int speed, end;
        double t;
        int x, y, z;
    };
    // Path 7: point j = (j / 8, -j / 8, 0.5), 10 usable points of 12 written; the table's last point
    // is (0.123, 0, 0).
    const Case cases[] = {
        {1000, 0, 4.5, 562, -562, 500},   // between points 4 and 5
        {1000, 0, 20, 1250, -1250, 500},  // clamped at the length: point 10
        {1000, 1, 10, 0, 0, 500},         // looping: position n wraps to 0
        {1000, 1, 15, 625, -625, 500},    // 15 -> 5
        {1000, 2, 11, 1375, -1375, 500},  // runs past the length
        {32767, 2, 1e6, 123, 0, 0},       // far past the table: its last point holds
        {-1000, 0, 5, 0, 0, 500},         // negative positions start at 0
    };
    for (const Case& c : cases) {
        auto e = fixture::Make(
            "ProjectHeader\nRootSceneBegin\nPathFollow path=7 x_param=1 y_param=3 z_param=20 "
            "speed=" +
            std::to_string(c.speed) + " end=" + std::to_string(c.end) + "\nSpotRect 1 2 3\nProjectEnd\n");
        project::PathTable& paths = e->interp.paths;
        for (int j = 0; j < 12; ++j) {
            paths.x[paths.At(7, j)] = 0.125f * j;
            paths.y[paths.At(7, j)] = -0.125f * j;
            paths.z[paths.At(7, j)] = 0.5f;
        }
        paths.x[paths.At(7, project::kPathPoints - 1)] = 0.123f;
        paths.lengths[7] = 10;
        e->interp.operatorTime = c.t;
        project::RunFrame(*e);
        const std::int32_t next = 3 * 256;
        const std::uint8_t* master = e->project.Master();
        EXPECT_EQ(project::ReadInt16(master, next + 2), c.x) << c.speed << " " << c.end << " " << c.t;
        EXPECT_EQ(project::ReadInt16(master, next + 4), 2);
        EXPECT_EQ(project::ReadInt16(master, next + 6), c.y) << c.speed << " " << c.end << " " << c.t;
        EXPECT_EQ(project::ReadInt16(master, next + 40), c.z) << c.speed << " " << c.end << " " << c.t;
        // The sine mode rewrites every parameter from the master, so the record sees the value at once.
        EXPECT_EQ(Hits()[0].p[0], c.x);
    }
}

TEST(Modulators, PathFollowBlendsInDoubleAndRoundsOnceToFloat) {
    // Path 3: point j = (0.0025 j, 0, 0). Speed 700 at t = 16 is position 11.2 (as a float, just
    // under): 0.8 x 0.0275 + 0.2 x 0.03 = 0.028, which single-precision steps put just under 28.
    // Looping over 5 points, speed 1000 at t = 7 is position 2 less one float step, so the point
    // lies just short of 0.005 and truncates to 4 (single-precision steps round it up to 5).
    struct Case {
        int length, end, speed, t, x;
    } cases[] = {{12, 0, 700, 16, 28}, {12, 2, 700, 16, 28}, {5, 1, 1000, 7, 4}};
    for (const Case& c : cases) {
        auto e = fixture::Make(
            "ProjectHeader\nRootSceneBegin\nPathFollow path=3 x_param=1 speed=" + std::to_string(c.speed) +
            " end=" + std::to_string(c.end) + "\nSpotRect 1\nProjectEnd\n");
        project::PathTable& paths = e->interp.paths;
        for (int j = 0; j < 20; ++j) paths.x[paths.At(3, j)] = 0.0025f * float(j);
        paths.lengths[3] = c.length;
        e->interp.operatorTime = c.t;
        project::RunFrame(*e);
        EXPECT_EQ(project::ReadInt16(e->project.Master(), 3 * 256 + 2), c.x) << "end " << c.end;
    }
}

TEST(Modulators, PathFollowLeavesAloneWhatItMustNot) {
    // An empty looping path samples point 0; a PathFollow before another does nothing; indices past
    // p110 and paths outside the table are ignored.
    auto e = fixture::Make(
        "ProjectHeader\nRootSceneBegin\n"
        "PathFollow path=2 x_param=1 speed=1000 end=1\nSpotRect 1\n"
        "PathFollow path=2 x_param=1 speed=1000\nPathFollow path=2 x_param=1 speed=1000\nSpotRect 1\n"
        "PathFollow path=2 x_param=111 y_param=200 speed=1000\nSpotRect 1 \"keep\"\n"
        "PathFollow path=256 x_param=1 speed=1000\nSpotRect 1\n"
        "ProjectEnd\n");
    project::PathTable& paths = e->interp.paths;
    paths.x[paths.At(2, 0)] = 0.25f;
    paths.x[paths.At(2, 1)] = 0.5f;
    e->interp.operatorTime = 1;
    project::RunFrame(*e);
    const std::uint8_t* master = e->project.Master();
    EXPECT_EQ(project::ReadInt16(master, 3 * 256 + 2), 250);
    EXPECT_EQ(project::ReadInt16(master, 5 * 256 + 2), 2)
        << "a PathFollow followed by another writes nothing";
    EXPECT_EQ(project::ReadInt16(master, 6 * 256 + 2), 250);
    EXPECT_EQ(project::RecordName(master, 8 * 256), "keep");
    EXPECT_EQ(project::ReadInt16(master, 10 * 256 + 2), 1);
}

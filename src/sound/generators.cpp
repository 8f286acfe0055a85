// The generator group: sample length, oscillators, noise, plucked and modelled strings, the path
// envelope, wave files, reversing, and the sample and mix banks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/os/asset_path.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/handlers.h"
#include "project/interpreter.h"
#include "project/text_format.h"
#include "sound/sample_math.h"
#include "sound/sound_ops.h"
#include "sound/wav.h"

namespace sound {

namespace {

// Harmonic numbers and weights of the additive oscillators: odd and even series, each term g apart
// from the plain harmonic (the third even term uses harmonic 5).
constexpr double kWeights[6] = {0.7, 0.5, 0.3, 0.2, 0.1, 0.05};
constexpr double kOdd[6] = {3, 5, 7, 9, 11, 13};
constexpr double kEven[6] = {2, 4, 5, 8, 10, 12};
constexpr double kDetuneSign[6] = {1, -1, 1, -1, 1, -1};

void Harmonic(Engine& e, double detune, int op) {
    SoundState& s = State(e);
    const int shape = P(e, 1);
    if (shape < 0 || shape > 5) return;
    const double b = P(e, 2);
    const double omega = PhaseStep(P(e, 3));
    const double d = P(e, 4) / 255.0;
    double odd[6], even[6];
    for (int k = 0; k < 6; ++k) {
        odd[k] = kOdd[k] + kDetuneSign[k] * detune;
        even[k] = kEven[k] + kDetuneSign[k] * detune;
    }
    std::int16_t* x = s.Work();
    for (int i = 0; i < s.sampleCount; ++i) {
        const double a = i * omega;
        const double f = b * Waveform(shape, a);
        double o = 0, ev = 0;
        for (int k = 0; k < 6; ++k) {
            o += kWeights[k] * b * Waveform(shape, odd[k] * a);
            ev += kWeights[k] * b * Waveform(shape, even[k] * a);
        }
        const double v = (f + (1 - d) * o + d * ev) / 2.95;
        x[i] = CombineSample(Trunc16(v), x[i], op);
    }
}

}  // namespace

bool ResolveAssetPath(const std::string& assetDir, const std::string& name, std::string* path,
                      std::string* why) {
    return os::ResolveAssetPath(assetDir, name, path, why);
}

void ApplyPathEnvelope(std::span<std::int16_t> samples, std::span<const float> x, std::span<const float> y,
                       int length) {
    const int n = static_cast<int>(samples.size());
    const int points = static_cast<int>(std::min(x.size(), y.size()));
    if (n == 0 || points < 2) return;
    auto at = [&](std::span<const float> v, int j) {
        return double(v[static_cast<std::size_t>(std::clamp(j, 0, points - 1))]);
    };
    auto position = [](int i) { return i / 10000.0 / 5 - 0.882; };
    const double xe = at(x, length - 2), ye = at(y, length - 2);

    // segment[i]: the first j with x[j] < e_i <= x[j+1], or -1. Segments are visited in order and each
    // claims the samples of its range not claimed before, found through "next free sample" links.
    std::vector<int> segment(static_cast<std::size_t>(n), -1);
    std::vector<int> nextFree(static_cast<std::size_t>(n) + 1);
    std::iota(nextFree.begin(), nextFree.end(), 0);
    auto findFree = [&](int i) {
        int root = i;
        while (nextFree[static_cast<std::size_t>(root)] != root)
            root = nextFree[static_cast<std::size_t>(root)];
        while (nextFree[static_cast<std::size_t>(i)] != root) {
            const int up = nextFree[static_cast<std::size_t>(i)];
            nextFree[static_cast<std::size_t>(i)] = root;
            i = up;
        }
        return root;
    };
    const int lastSegment = std::min(10238, points - 2);
    for (int j = 0; j <= lastSegment; ++j) {
        const double lo = at(x, j), hi = at(x, j + 1);
        if (!(lo < hi)) continue;
        // First i with e_i > lo and first i with e_i > hi; e_i never decreases with i.
        auto firstAbove = [&](double v) {
            int a = 0, b = n;
            while (a < b) {
                const int m = a + (b - a) / 2;
                if (position(m) > v)
                    b = m;
                else
                    a = m + 1;
            }
            return a;
        };
        const int begin = firstAbove(lo), end = firstAbove(hi);
        for (int i = findFree(begin); i < end; i = findFree(i)) {
            segment[static_cast<std::size_t>(i)] = j;
            nextFree[static_cast<std::size_t>(i)] = i + 1;
        }
    }
    double gain = 0;
    for (int i = 0; i < n; ++i) {
        const double e = position(i);
        if (xe < e) {
            gain = ye;
        } else if (const int j = segment[static_cast<std::size_t>(i)]; j >= 0) {
            const double x0 = at(x, j), x1 = at(x, j + 1);
            const double u = (e - x0) / (x1 - x0);
            gain = (1 - u) * at(y, j) + u * at(y, j + 1);
        }
        samples[static_cast<std::size_t>(i)] = Trunc16(samples[static_cast<std::size_t>(i)] * gain * 3);
    }
}

}  // namespace sound

using sound::State;

void OpSampleLength(Engine& e) {
    const int count = P(e, 1) * 44100 / 100;
    // Longer than the working sample holds (or negative): limited to what it holds.
    State(e).sampleCount = std::clamp(count, 0, sound::kWorkCapacity);
}

void OpOscillator(Engine& e) {
    sound::SoundState& s = State(e);
    const int shape = P(e, 1);
    if (shape < 0 || shape > 5) return;
    const double a = P(e, 2);
    const double omega = sound::PhaseStep(P(e, 3));
    const int op = P(e, 4);
    std::int16_t* x = s.Work();
    for (int i = 0; i < s.sampleCount; ++i) {
        const double phase = i * omega;
        const double v = shape == 0   ? std::sin(phase) * a
                         : shape == 1 ? std::fabs(std::sin(phase / 2)) * 2 * a - a
                                      : sound::Waveform(shape, phase) * a;
        x[i] = sound::CombineSample(sound::Trunc16(v), x[i], op);
    }
}

void OpHarmonicOscillator(Engine& e) {
    sound::Harmonic(e, 0.0, P(e, 5));
}

void OpDetunedHarmonicOscillator(Engine& e) {
    sound::Harmonic(e, P(e, 5) / 1000.0, P(e, 6));
}

void OpPinkNoise(Engine& e) {
    sound::SoundState& s = State(e);
    constexpr int kRange = 65635 / 5;  // 13,127
    int rows[5];
    for (int& r : rows) r = e.rng.Next() % kRange;
    e.rng.Seed(0);
    const std::int64_t amplitude = P(e, 1);
    int key = 0;
    std::int16_t* x = s.Work();
    for (int i = 0; i < s.sampleCount; ++i) {
        const int previous = key;
        if (++key > 31) key = 0;
        const int changed = previous ^ key;
        for (int r = 0; r < 5; ++r) {
            if (changed & (1 << r)) rows[r] = e.rng.Next() % kRange;
        }
        const int sum = rows[0] + rows[1] + rows[2] + rows[3] + rows[4];
        const std::int64_t centred =
            static_cast<std::int16_t>(static_cast<std::uint16_t>((sum - 32768) & 0xFFFF));
        x[i] =
            static_cast<std::int16_t>(static_cast<std::uint16_t>((amplitude * centred * 2 / 32768) & 0xFFFF));
    }
}

void OpPluckedString(Engine& e) {
    sound::SoundState& s = State(e);
    const int pitch = P(e, 1);
    if (pitch <= 0) return;  // no pitch, no delay line
    e.rng.Seed(0);
    const int length = 44100 / pitch;  // 1..44,100
    const double r = P(e, 2) / 100.0 + 0.5;
    const int mode = P(e, 3);
    std::vector<double> line(static_cast<std::size_t>(length));
    for (int k = length - 1; k >= 0; --k)
        line[static_cast<std::size_t>(k)] = e.rng.Next() * (32769.0 / 1073741824.0) - 0.5;
    int j = 0;
    std::int16_t* x = s.Work();
    for (int i = 0; i < s.sampleCount; ++i) {
        x[i] = sound::Trunc16(line[static_cast<std::size_t>(j)] * 65536);
        const int next = j + 1 < length ? j + 1 : 0;
        double& cur = line[static_cast<std::size_t>(j)];
        if (mode == 0) {
            cur = (cur - line[static_cast<std::size_t>(next)]) * r;
        } else if (mode == 1) {
            cur = r * (cur + line[static_cast<std::size_t>(next)]);
        }  // other modes leave the delay line as it is: the noise burst repeats unchanged
        j = next;
    }
}

void OpStringModel(Engine& e) {
    sound::SoundState& s = State(e);
    const int n = P(e, 1);
    if (n < 0 || n > 512) return;
    // Index i of the arrays lives at i + 1, so the mirrored ends of very short strings (index -1 for
    // n = 0) stay inside; the arrays are long enough for the settle test's indices 1..3.
    std::array<double, 520> yBuf{}, vBuf{}, cBuf{};
    double* Y = yBuf.data() + 1;
    double* V = vBuf.data() + 1;
    double* C = cBuf.data() + 1;
    const double l = P(e, 3) / 255.0;
    const double k1 = l / 4, k2 = 1 - l / 2;
    e.rng.Seed(0);
    // A pickup outside the string (p5 outside 0..255) is held to its ends.
    const int pickup = std::clamp(static_cast<int>(n * 0.1 * (1 - P(e, 5) / 255.0) + 1), 0, n);
    const double tension = P(e, 2) / 100.0, spread = P(e, 4) / 1e7;
    for (int i = 1; i <= n - 2; ++i) C[i] = tension / (spread * (e.rng.Next() - 0.5) + 1);
    if (n / 4 >= 2) {
        for (int i = 1; i <= n / 4 - 1; ++i) V[i] = 1.0;
    }
    bool settled = false;
    const double gain = P(e, 6);
    std::int16_t* x = s.Work();
    for (int i = 0; i < s.sampleCount; ++i) {
        double value = 0;
        if (!settled) {
            Y[0] = -Y[1];
            V[0] = -V[1];
            Y[n] = -Y[n - 1];
            V[n] = -V[n - 1];
            for (int k = 1; k <= n - 2; ++k) V[k] += ((Y[k - 1] + Y[k + 1]) / 2 - Y[k]) * C[k];
            for (int k = 1; k <= n - 2; ++k) V[k] = k1 * (V[k - 1] + V[k + 1]) + k2 * V[k];
            for (int k = 1; k <= n - 2; ++k) Y[k] += V[k];
            if (std::fabs(Y[1]) < 1e-18 && std::fabs(Y[2]) < 1e-18 && std::fabs(Y[3]) < 1e-18) settled = true;
            value = Y[pickup];
        }
        x[i] = sound::Clamp16(gain * value);
    }
}

namespace sound {

namespace {
// The first `length` bytes of samples are copied `sampleCount / (length / 2)` times directly after
// themselves, within the working sample's room.
void TileSamples(SoundState& s, std::int64_t length) {
    if (length / 2 <= 0) return;
    const std::int64_t copies = s.sampleCount / (length / 2);
    std::uint8_t* bytes = s.WorkRaw() + kHeaderBytes;
    const std::int64_t room = std::int64_t(kWorkCapacity) * 2;
    for (std::int64_t c = 1; c <= copies && c * length < room; ++c) {
        std::memcpy(bytes + c * length, bytes, static_cast<std::size_t>(std::min(length, room - c * length)));
    }
}
}  // namespace

bool LoadWave(SoundState& s, std::span<const std::uint8_t> file, bool loop, std::string* why) {
    std::int16_t* x = s.Work();
    if (!IsCanonicalWav(file)) {
        std::vector<std::int16_t> data;
        const std::size_t want = static_cast<std::size_t>(s.sampleCount);
        if (!(IsBakedWave(file) ? ReadBakedWave(file, want, &data, why) : DecodeWavMono44k(file, want, &data, why)))
            return false;
        std::fill(x, x + s.sampleCount, 0);
        std::copy(data.begin(), data.end(), x);
        if (loop) TileSamples(s, std::int64_t(data.size()) * 2);
        return true;
    }
    // Canonical files load byte for byte as they always have: only the first sampleCount bytes of the
    // file are read, and a data length claiming more than that uses what was read.
    const std::span<const std::uint8_t> read = file.first(std::min<std::size_t>(file.size(), s.sampleCount));
    const int bits = read.size() > 35 ? read[34] | read[35] << 8 : 0;
    std::int64_t len = read.size() > 43 ? std::int64_t(read[40]) | std::int64_t(read[41]) << 8 |
                                              std::int64_t(read[42]) << 16 | std::int64_t(read[43]) << 24
                                        : 0;
    const std::int64_t available = std::max<std::int64_t>(std::int64_t(read.size()) - kHeaderBytes, 0);
    if (len > available) len = available;

    std::fill(x, x + s.sampleCount, 0);
    if (bits == 8) {
        for (std::int64_t i = 0; i < len; ++i) x[i] = static_cast<std::int16_t>(read[44 + i] * 255 - 32385);
        len *= 2;
    } else if (len > 0) {
        std::memcpy(x, read.data() + kHeaderBytes, static_cast<std::size_t>(len));
    }
    if (loop) TileSamples(s, len);
    return true;
}

}  // namespace sound

// The file is read whole; what cannot be opened or read as a wave file leaves the sample as it was and
// is reported in one log line naming the file.
void OpLoadWave(Engine& e) {
    sound::SoundState& s = State(e);
    const std::string name = project::RecordName(e.project.Current(), e.cursor);
    std::string path, why;
    std::vector<std::uint8_t> file;
    if (!sound::ResolveAssetPath(e.assetDir, name, &path, &why)) {
        project::ReportRecord(e, "\"" + name + "\": " + why);
    } else if (!project::ReadWholeFile(path, &file, &why)) {
        project::ReportRecord(e, why);
    } else if (!sound::LoadWave(s, file, P(e, 1) == 1, &why)) {
        project::ReportRecord(e, "\"" + path + "\": " + why);
    }
}

// The gain curve is captured path p1: x is time, y gain. A path number outside the table does nothing.
void OpPathEnvelope(Engine& e) {
    const int path = P(e, 1);
    if (path < 0 || path >= project::kPathCount) return;
    const project::PathTable& paths = e.interp.paths;
    const std::size_t first = project::PathTable::At(path, 0);
    sound::SoundState& s = State(e);
    sound::ApplyPathEnvelope(std::span(s.Work(), static_cast<std::size_t>(s.sampleCount)),
                             std::span(paths.x.data() + first, project::kPathPoints),
                             std::span(paths.y.data() + first, project::kPathPoints), paths.lengths[path]);
}

void OpReverseSample(Engine& e) {
    sound::SoundState& s = State(e);
    std::reverse(s.Work(), s.Work() + s.sampleCount);
}

namespace {
// Stores the working sample at the start of a bank slot; a slot number outside 0..63 stores nothing
// and a sample longer than a slot stores its first 8 seconds.
void Store(std::int16_t* slot, std::int32_t* length, sound::SoundState& s) {
    if (!slot) return;
    const int n = std::min(s.sampleCount, sound::kSlotSamples);
    std::memcpy(slot, s.Work(), static_cast<std::size_t>(n) * 2);
    *length = n;
}
}  // namespace

void OpStoreSample(Engine& e) {
    sound::SoundState& s = State(e);
    const int slot = P(e, 1);
    if (slot >= 0 && slot < sound::kSlotCount) Store(s.SampleBankSlot(slot), &s.sampleBankLengths[slot], s);
}

void OpStoreMix(Engine& e) {
    sound::SoundState& s = State(e);
    const int slot = P(e, 1);
    if (slot >= 0 && slot < sound::kSlotCount) Store(s.MixBankSlot(slot), &s.mixBankLengths[slot], s);
}

void OpMixSlots(Engine& e) {
    sound::SoundState& s = State(e);
    const int a = P(e, 1), b = P(e, 2);
    const int mode = P(e, 3);
    if (a < 0 || a >= sound::kSlotCount || b < 0 || b >= sound::kSlotCount || mode < 0 || mode > 2) return;
    const double h = P(e, 4) / 255.0, g = P(e, 5) / 255.0;
    const int c = std::max<int>(P(e, 6), 0);
    std::int16_t* x = s.Work();
    for (int i = 0; i < s.sampleCount - c; ++i) {
        const double av = s.MixBankAt(a, i), bv = s.MixBankAt(b, std::int64_t(c) + i);
        const double v = mode == 0 ? g * bv + h * av : mode == 1 ? h * av - g * bv : g * (h * av) * bv / 255;
        x[i] = sound::Clamp16(v);
    }
}

void OpSoundIdle(Engine&) {}

// The sound filters: sinc high-pass and six-band equaliser (257-tap convolutions), resonant and swept
// low-passes, the swept resonator, loop crossfade, echoes, chorus, shifting, resampling, mirroring and
// the box band-pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "project/handlers.h"
#include "sound/sample_math.h"
#include "sound/sound_ops.h"

namespace sound {

namespace {
constexpr int kTaps = 257;
// Taps on each side of the middle one: 2 * 128 + 1 = 257. The zero padding in Convolve257 is this
// wide, so the two constants must change together.
constexpr int kCentre = 128;
}  // namespace

// Replaces the samples by their convolution with a kernel that must hold 257 values. Tap 128 meets
// the sample at the output's own position, so the length stays the same and the kernel reaches 128
// samples both ways.
void Convolve257(std::span<std::int16_t> samples, const double* kernel) {
    const std::size_t n = samples.size();
    if (n == 0) return;
    // The input with 128 zeros on each side: the omitted terms become products with zero.
    std::vector<double> in(n + 2 * kCentre, 0.0);
    for (std::size_t i = 0; i < n; ++i) in[i + kCentre] = samples[i];
    std::vector<double> out(n);
    // Blocks of outputs, each summed over the taps in order k = 0..256, so every output adds its terms
    // in the same order as a plain per-sample loop while the inner loop runs across outputs.
    constexpr std::size_t kBlock = 512;
    double acc[kBlock];
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t count = std::min(kBlock, n - start);
        std::fill(acc, acc + count, 0.0);
        for (int k = 0; k < kTaps; ++k) {
            const double h = kernel[k];
            const double* src = in.data() + start + k;  // x[n + k - 128] shifted by the padding
            for (std::size_t i = 0; i < count; ++i) acc[i] += h * src[i];
        }
        std::copy(acc, acc + count, out.data() + start);
    }
    // Written back only after every block is summed, with the clamp applied to the finished sums
    // and not to partial ones.
    for (std::size_t i = 0; i < n; ++i) samples[i] = Clamp16(out[i]);
}

// Builds a unit impulse minus a sinc low-pass, which leaves what lies above the cutoff in Hz. For
// 11025 the middle value is 1 - 0.5 = 0.5 and its neighbours are -1 / pi, about -0.318.
void HighPassKernel(int cutoff, double* h) {
    const double f = cutoff;
    for (int k = 0; k < kTaps; ++k) {
        const int d = k - 129;
        // At d = 0 the sine quotient would be 0 / 0, so its limit f / 22050 is used directly.
        h[k] = d == 0 ? 1 - f / 22050 : -std::sin(kPi * d * f / 22050) / (kPi * d);
    }
}

// Starts from a flat response at the top band's gain and adds one low-pass per band edge, scaled
// by the gain step across that edge. Towards low frequencies the steps add up to g[0]. Equal gains
// make every step zero and leave a single middle tap.
void EqualizerKernel(const int gainParams[6], bool zeroIsUnity, double* h) {
    double g[6];
    for (int k = 0; k < 6; ++k) {
        const double q = gainParams[k] + (zeroIsUnity ? 200 : 0);
        // Maps q to a gain on an exponential scale: 200 gives 1 - 0.01 = 0.99, 400 gives 9.99, and
        // 0 gives 0.1^2 - 0.01, which is zero apart from rounding.
        g[k] = std::pow(100.0, (q - 200) * 0.005) - 0.01;
    }
    static constexpr double kLow[5] = {600, 1400, 3000, 6300, 10800};
    static constexpr double kHigh[5] = {1000, 1800, 3400, 6700, 11200};
    std::fill(h, h + kTaps, 0.0);
    h[kCentre] = g[5];
    for (int t = 4; t >= 0; --t) {  // transitions 5, 4, 3, 2, 1
        const double wl = kLow[t] * 2 * kPi / 44100, wh = kHigh[t] * 2 * kPi / 44100;
        const double u = (g[t] - g[t + 1]) / kPi;
        // Each transition is 400 Hz wide, so v is 44100 / 800 = 55.125. It must not be a whole
        // number from 1 to 128, or 1 / (v - j) below would divide by zero.
        const double v = kPi / (wh - wl);
        h[kCentre] += (wl + wh) * u / 2;
        for (int j = 1; j <= kCentre; ++j) {
            const double a =
                u * (std::sin(j * wh) + std::sin(j * wl)) * ((1 / (v - j) - 1 / (v + j)) / 4 + 1 / (2.0 * j));
            // Equal values on both sides keep the kernel symmetric, so the bands are not delayed
            // against each other.
            h[kCentre - j] += a;
            h[kCentre + j] += a;
        }
    }
}

}  // namespace sound

using sound::Clamp16;
using sound::kPi;
using sound::State;
using sound::Trunc16;

namespace {

std::span<std::int16_t> Samples(Engine& e) {
    return sound::WorkSpan(State(e));
}

// Sample i of a span, or 0 outside it.
double At(std::span<const double> w, std::int64_t i) {
    return i >= 0 && i < static_cast<std::int64_t>(w.size()) ? w[static_cast<std::size_t>(i)] : 0.0;
}

// The two-state low-pass: a <- e a - d b + d x (resonant order) or a <- d x + e a - d b (swept
// order), then b <- e b + d a with the new a; the output is b, clamped, while the states run free.
template <bool kSwept, typename Coefficients>
void LowPass(std::span<std::int16_t> x, Coefficients coefficients) {
    double a = 0, b = 0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        double d, keep;
        // The position runs from 0 to just under 1, so a sweep spans the whole sample whatever its
        // length.
        coefficients(i / n, &d, &keep);
        // Both orders add the same three terms, but they round differently and the result feeds
        // back into later samples.
        a = kSwept ? d * x[i] + keep * a - d * b : keep * a - d * b + d * x[i];
        b = keep * b + d * a;
        x[i] = Clamp16(b);
    }
}

void Equalizer(Engine& e, bool zeroIsUnity) {
    // Ordered from the lowest band, below about 600 Hz, to the highest, above about 11200 Hz.
    const int gains[6] = {P(e, 1), P(e, 2), P(e, 3), P(e, 4), P(e, 5), P(e, 6)};
    double kernel[257];
    sound::EqualizerKernel(gains, zeroIsUnity, kernel);
    sound::Convolve257(Samples(e), kernel);
}

}  // namespace

void OpHighPass(Engine& e) {
    double kernel[257];
    sound::HighPassKernel(P(e, 1), kernel);
    sound::Convolve257(Samples(e), kernel);
}

// Both coefficients stay fixed for the whole sample. With p1 = 112, d is 0.5^1 = 0.5; with p2 = 8,
// keep is 1 - 0.25 * 0.5 = 0.875. A larger p2 moves keep towards 1, so the states decay more
// slowly.
void OpResonantLowPass(Engine& e) {
    const double d = std::pow(0.5, (128 - P(e, 1)) / 16.0);
    const double keep = 1 - std::pow(0.5, (P(e, 2) + 24) / 16.0) * d;
    LowPass<false>(Samples(e), [&](double, double* dd, double* kk) { *dd = d, *kk = keep; });
}

void OpSweepLowPass(Engine& e) {
    const double phase = P(e, 7) / 255.0;
    const int p1 = P(e, 1), p2 = P(e, 2), p3 = P(e, 3), p4 = P(e, 4), p5 = P(e, 5), p6 = P(e, 6);
    LowPass<true>(Samples(e), [&](double m, double* dd, double* kk) {
        // The sine moves the exponent, so d swings by ratios: p4 = 32 shifts the exponent by up to
        // 1, halving or doubling d. With p3 = 64 the sine makes one full cycle over the sample.
        const double d = std::pow(0.5, ((128 - p1) + 0.5 * p4 * std::sin(phase + p3 * kPi / 32 * m)) / 16);
        const double q = std::pow(0.5, (p2 + 0.5 * p6 * std::sin(phase + p5 * kPi / 32 * m) + 24) / 16);
        *dd = d;
        *kk = 1 - q * d;
    });
}

// A two-pole recursion whose feedback strength is r and whose centre frequency starts at p1 Hz.
// The first sample is left as it is, and the first two outputs seed the recursion.
void OpSweepResonator(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const std::size_t n = x.size();
    if (n == 0) return;
    const double r = P(e, 2) / 255.0, c = P(e, 3) / 255.0, f = P(e, 1);
    // The recursion runs on the unclamped values; only the stored samples are clamped.
    double y2 = x[0];
    if (n < 2) return;
    double y1 = 2 * r * std::cos(kPi * f / 22050) * x[0] + x[1];
    x[1] = Trunc16(y1);  // y[1] is not clamped: it wraps to 16 bits like any unclamped conversion
    for (std::size_t i = 2; i < n; ++i) {
        // The frequency falls linearly with position: p1 = 1000 and c = 0.2 give 900 Hz halfway
        // and approach 800 Hz at the end.
        const double w = kPi * f * (1 - c * double(i) / double(n)) / 22050;
        const double y = 2 * r * std::cos(w) * y1 - r * r * y2 + x[i];
        y2 = y1;
        y1 = y;
        x[i] = Clamp16(y);
    }
}

void OpLoopCrossfade(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const int p1 = P(e, 1);
    // A p1 of zero or less never enters the loop, so the division by p1 below is not reached.
    for (std::int64_t i = 0; 2 * i < p1 && i < n; ++i) {
        // Both ends are read before either is written, since each new value needs both old ones.
        // At i = 0 both become the average, so the loop point meets; with p1 = 100, i = 25 keeps
        // 0.75 of its own side.
        const double b = x[static_cast<std::size_t>(i)], end = x[static_cast<std::size_t>(n - 1 - i)];
        const double t = double(i) / p1;
        x[static_cast<std::size_t>(i)] = Trunc16((0.5 + t) * b + (0.5 - t) * end);
        x[static_cast<std::size_t>(n - 1 - i)] = Trunc16((0.5 - t) * b + (0.5 + t) * end);
    }
}

void OpFeedbackEcho(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const std::int64_t a = P(e, 1);
    // Echoes accumulate in this copy, so later taps also pick up earlier echoes. The dry signal in
    // x stays untouched until the final mix.
    std::vector<double> w(x.begin(), x.end());
    const double g = P(e, 4) / 255.0 - 0.5, h = 1 - std::fabs(g), f = P(e, 2) / 255.0, s = P(e, 3) / 255.0;
    // Taps reaching before the start or past the end read silence.
    auto tap = [&](std::int64_t i, std::int64_t delay) {
        // A two-point filter on the delayed signal: p4 = 255 averages two neighbours, while p4 = 0
        // takes half their difference.
        return g * At(w, i - delay + 1) + h * At(w, i - delay);
    };
    // With a positive p1 the shortest delay is 192 * p1 samples, so nothing before that has an
    // echo to add. The longer taps join as the position passes their delays.
    for (std::int64_t i = std::max<std::int64_t>(192 * a, 0); i < n; ++i) {
        double& v = w[static_cast<std::size_t>(i)];
        if (i > 441 * a) v -= 0.1 * f * tap(i, 441 * a);
        if (i > 377 * a) v += 0.2 * f * tap(i, 377 * a);
        if (i > 230 * a) v -= 0.3 * f * tap(i, 230 * a);
        v += 0.4 * f * tap(i, 192 * a);
    }
    for (std::int64_t i = 0; i < n; ++i) {
        // s is the dry share: p3 = 255 keeps just the original signal, and p3 = 0 just the echoed
        // copy.
        x[static_cast<std::size_t>(i)] =
            Clamp16(s * x[static_cast<std::size_t>(i)] + (1 - s) * w[static_cast<std::size_t>(i)]);
    }
}

void OpChorus(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const int voices = P(e, 1);
    if (voices == 0) return;  // no voices to divide by; a negative count runs no voice but still divides
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    // Depth converts milliseconds to samples, so p2 = 10 swings up to 441 samples either way. The
    // rate is in radians per sample.
    const double depth = P(e, 2) * 44.1, rate = P(e, 3) * 1e-7, gain = P(e, 5) / 128.0;
    // Voices read both behind and ahead of the current position, so they need the input before any
    // output overwrites it.
    std::vector<double> in(x.begin(), x.end());
    std::vector<double> offsets(static_cast<std::size_t>(std::max(voices, 0)));
    // Spreads the voices evenly over one cycle: four voices start at 0, pi/2, pi and 3pi/2.
    for (int v = 0; v < voices; ++v) offsets[static_cast<std::size_t>(v)] = 2 * kPi * v / voices;
    const double last = double(n - 1);
    for (std::int64_t i = 0; i < n; ++i) {
        const double theta = i * rate;
        double w = in[static_cast<std::size_t>(i)] / voices;
        for (int v = 0; v < voices; ++v) {
            const double s = std::sin(offsets[static_cast<std::size_t>(v)] + theta) * depth;
            const double u = i + s;
            if (u > 0 && u < n) {
                const double phi = s - std::trunc(s);
                const auto u0 = static_cast<std::size_t>(std::clamp(u, 0.0, last));
                // The neighbour of a position in the last sample would lie past the end, so it is
                // held to the last index.
                const auto u1 = static_cast<std::size_t>(std::clamp(u + 1, 0.0, last));
                w += ((1 - phi) * in[u0] + phi * in[u1]) / voices;
            }
        }
        x[static_cast<std::size_t>(i)] = Clamp16(gain * w);
    }
}

// Here a parameter of 200 is close to unity gain and 0 silences its band.
void OpSixBandEqualizer(Engine& e) {
    Equalizer(e, false);
}

// Here the parameters are centred on 0, which gives the gain of 0.99 that 200 gives in the other
// form.
void OpSixBandEqualizerZero(Engine& e) {
    Equalizer(e, true);
}

void OpShiftOffset(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const std::vector<std::int16_t> old(x.begin(), x.end());
    // A positive shift reads later samples and so moves the sound earlier, two samples per unit of
    // p1.
    const std::int64_t shift = 2 * std::int64_t(P(e, 1));
    const int offset = P(e, 2), wrap = P(e, 3), saturate = P(e, 4);
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t h = i + shift;
        // The length is applied at most once. With n = 1000 and a shift of -200, position 50 reads
        // 850; shifts beyond the length can still land outside.
        if (wrap) {
            if (h < 0)
                h += n;
            else if (h > n)
                h -= n;
        }
        // Positions outside the sample (index n included) read silence.
        const int v = (h >= 0 && h < n ? old[static_cast<std::size_t>(h)] : 0) + offset;
        // Without saturation the sum wraps modulo 65536, so 33000 becomes -32536.
        x[static_cast<std::size_t>(i)] =
            saturate ? static_cast<std::int16_t>(std::clamp(v, -32767, 32767))
                     : static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
    }
}

void OpResample(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const std::vector<std::int16_t> old(x.begin(), x.end());
    const double rate = 10.0 * P(e, 1) + P(e, 2);
    const int op = P(e, 3);
    for (std::int64_t i = 0; i < n; ++i) {
        // Computed afresh from i, so no rounding error builds up. A rate of 44100 keeps the speed,
        // and 22050 makes output 100 read sample 50. The fraction is dropped, with no
        // interpolation.
        const double pos = rate * double(i) / 44100;
        // A negative rate would read before the start: silence, like reading past the end.
        const std::int16_t v = pos >= 0 && pos < double(n) ? old[static_cast<std::size_t>(pos)] : 0;
        x[static_cast<std::size_t>(i)] = sound::CombineSample(v, x[static_cast<std::size_t>(i)], op);
    }
}

void OpMirrorHalf(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const std::size_t n = x.size();
    // The second half becomes the first half reversed. An odd length keeps its middle sample: with
    // n = 5, x[4] and x[3] are replaced and x[2] stays.
    for (std::size_t i = 0; i < n / 2; ++i) x[n - 1 - i] = x[i];
}

void OpSmearEcho(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const int start = P(e, 1), passes = P(e, 3);
    if (start < 0 || passes <= 0) return;
    const double f = P(e, 2) / 255.0, depth = P(e, 4), rate = P(e, 5) / 255.0;
    // Each pass starts one sample later than the last and works in place, so it also reads what
    // earlier passes added.
    for (int k = 0; k < passes; ++k) {
        const std::int64_t i = std::int64_t(start) + k;
        const std::int64_t m = n - i;
        if (m <= 0) continue;
        const double c = std::sin(22.0 * k / passes) * double(i) / 2;
        for (std::int64_t j = 0; j < m; ++j) {
            // The source is the destination position i + j, moved by a fixed offset c for the pass
            // and a slow wobble. Positions between -1 and 0 truncate to index 0, so they still
            // count as inside.
            const double pos = std::sin(rate * double(j) / double(m)) * depth + double(j) + double(i) + c;
            // Sources outside the sample contribute nothing.
            const double src = pos > -1 && pos < double(n)
                                   ? x[static_cast<std::size_t>(static_cast<std::int64_t>(pos))]
                                   : 0.0;
            // The gain climbs from f / 2 at the start of the pass towards f at its end.
            const double gain = f * double(j) / (2.0 * double(m)) + f / 2;
            const std::int16_t add = Trunc16(src * gain);
            std::int16_t& dst = x[static_cast<std::size_t>(i + j)];
            dst = Clamp16(double(dst) + add);
        }
    }
}

void OpBandPassBoxes(Engine& e) {
    std::span<std::int16_t> x = Samples(e);
    const int p1 = P(e, 1), p2 = P(e, 2);
    const double mix = P(e, 3) / 64.0;
    // The lower limit of 50 also bounds the box lengths: 44100 / 50 = 882 samples, which fits the
    // 1024-entry ring.
    const int t = std::clamp(p1 + p2, 50, 22050), u = std::clamp(p1 - p2, 50, 22050);
    const double w1 = 44100.0 / u, w2 = 44100.0 / t;
    const int d1 = static_cast<int>(w1), d2 = static_cast<int>(w2);
    std::int32_t ring[1024] = {};  // BoxRing
    int index = 1023;
    std::int64_t s1 = 0, s2 = 0;
    for (std::int16_t& sample : x) {
        // The ring fills downwards, so index + d is the sample from d steps ago. Entries not yet
        // written are zero and count as silence.
        if (--index < 0) index = 1023;
        ring[index] = sample;
        // A running sum over the latest d1 samples: the new one enters as the oldest leaves.
        // Integer arithmetic keeps it exact over any number of steps.
        s1 += sample - ring[(index + d1) % 1024];
        s2 += sample - ring[(index + d2) % 1024];
        // The difference of the two box averages, the longer minus the shorter; p3 / 64 scales it
        // before it is added to the sample.
        const double b = std::trunc(double(s1) / (w1 + 1) - double(s2) / (w2 + 1));
        // Limited to the 16-bit range: a top value of 32768 would wrap to -32768.
        sample = static_cast<std::int16_t>(std::trunc(sound::ClampRange(mix * b + sample, -32768, 32767)));
    }
}

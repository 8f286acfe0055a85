/*
 * Turns 16-bit samples into bytes and wave files back into samples. Two forms are written through
 * the little-endian Put helpers: the 44-byte RIFF layout, and a converted form of one text line, a
 * count and the samples. Decoding runs from memory through OpenWave, which hooks libsndfile to a
 * byte span, in blocks of doubles that ToSample16 rounds as the last step; the mono path averages
 * channels and, if needed, resamples before that. The reading functions return false with a reason
 * in `error`, which must not be null. Under Emscripten both decoders just report failure.
 */
#include "sound/wav.h"

#ifndef __EMSCRIPTEN__  // the web page gets its waves converted on the host
#include <sndfile.h>
#include <soxr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace sound {

namespace {
// Bits above the low 16 are dropped, so a negative sample cast to unsigned keeps its two's
// complement form: -2 is written as FE FF.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}
// There is no bounds check here or in Get32: the caller must have made sure that 2 (or 4) bytes
// exist from `at` on.
std::uint32_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}
bool HasTag(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, tag, 4) == 0;
}
}  // namespace

std::vector<std::uint8_t> EncodeWav(std::span<const std::int16_t> samples, int sampleRate, int channels) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels) * 2;
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and size, hence 44 - 8 = 36 plus the data.
    // Two mono samples give 4 data bytes, a RIFF size of 40 and a file of 48 bytes.
    Put32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, static_cast<std::uint32_t>(channels));
    Put32(out, static_cast<std::uint32_t>(sampleRate));
    Put32(out, static_cast<std::uint32_t>(sampleRate) * blockAlign);  // bytes per second
    Put16(out, blockAlign);
    Put16(out, 16);  // bits per sample
    PutTag(out, "data");
    Put32(out, dataBytes);
    for (std::int16_t s : samples) Put16(out, static_cast<std::uint16_t>(s));
    return out;
}

bool WriteWav(const std::string& path, std::span<const std::int16_t> samples, std::string* error,
              int sampleRate, int channels) {
    const std::vector<std::uint8_t> bytes = EncodeWav(samples, sampleRate, channels);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers a failed open, a failed write and a failed flush. Flushing here brings out
    // errors on buffered bytes while they can still be reported; the destructor would swallow
    // them.
    if (!out || !out.flush()) {
        if (error) *error = path + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool IsCanonicalWav(std::span<const std::uint8_t> file) {
    // Must come first: the fields below are read at fixed offsets without further checks.
    if (file.size() < 44) return false;
    const std::uint32_t bits = Get16(file, 34);
    return HasTag(file, 0, "RIFF") && HasTag(file, 8, "WAVE") && HasTag(file, 12, "fmt ") &&
           Get32(file, 16) == 16 && Get16(file, 20) == 1 && Get16(file, 22) == 1 &&
           Get32(file, 24) == 44'100 && (bits == 8 || bits == 16) && HasTag(file, 36, "data");
}

namespace {
// The first line names the format; then the number of samples (32-bit little-endian) and the
// samples, 16-bit little-endian.
constexpr char kBakedMagic[] = "opdemo-wave-1\n";
// The -1 leaves out the string's terminating zero: 14 characters and a 4-byte count make a head of
// 18 bytes.
constexpr std::size_t kBakedHead = sizeof kBakedMagic - 1 + 4;
}  // namespace

// Neither rate nor channel count is stored, so the samples must already be mono at 44,100 Hz.
// Three samples give 18 + 6 = 24 bytes.
std::vector<std::uint8_t> BakeWave(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> out(kBakedMagic, kBakedMagic + sizeof kBakedMagic - 1);
    Put32(out, static_cast<std::uint32_t>(samples.size()));
    for (std::int16_t v : samples) Put16(out, static_cast<std::uint16_t>(v));
    return out;
}

// Looks at the first line only, so a file cut off right after it still counts; ReadBakedWave tells
// that case apart by its length.
bool IsBakedWave(std::span<const std::uint8_t> file) {
    return file.size() >= sizeof kBakedMagic - 1 && std::memcmp(file.data(), kBakedMagic, sizeof kBakedMagic - 1) == 0;
}

bool ReadBakedWave(std::span<const std::uint8_t> file, std::size_t maxSamples, std::vector<std::int16_t>* out,
                   std::string* error) {
    // Cleared before any check, so a refused file leaves `out` empty.
    out->clear();
    if (!IsBakedWave(file) || file.size() < kBakedHead) {
        *error = IsBakedWave(file) ? "converted wave cut short" : "not a converted wave";
        return false;
    }
    const std::size_t count = Get32(file, kBakedHead - 4);
    // The byte length is halved instead of doubling `count`, which could overflow a 32-bit size_t.
    // Halving rounds down, so the remainder is tested too: 7 bytes for 3 samples pass the first
    // test and fail the second. The whole file is judged before `maxSamples` cuts it.
    if ((file.size() - kBakedHead) / 2 != count || (file.size() - kBakedHead) % 2 != 0) {
        *error = "converted wave of " + std::to_string(file.size()) + " bytes for " + std::to_string(count) +
                 " samples";
        return false;
    }
    const std::size_t n = std::min(count, maxSamples);
    out->resize(n);
    for (std::size_t i = 0; i < n; ++i)
        (*out)[i] = static_cast<std::int16_t>(Get16(file, kBakedHead + 2 * i));
    return true;
}

#ifndef __EMSCRIPTEN__
namespace {

// libsndfile reads the file from memory through its virtual I/O callbacks.
struct MemoryFile {
    // Borrowed bytes; `position` stays within 0..size, which MemRead relies on.
    std::span<const std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t MemLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    sf_count_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? size : 0;
    // Comparing the offset with the room on either side avoids an overflowing sum. With 100 bytes
    // and position 40, SEEK_CUR accepts -40..60; a refused seek leaves the position as it was.
    if (offset < -base || offset > size - base) return -1;  // also refuses positions past the end
    m->position = base + offset;
    return m->position;
}
sf_count_t MemRead(void* to, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    // A read near the end is cut to the bytes left, and at the end it returns 0.
    const sf_count_t n =
        std::clamp<sf_count_t>(count, 0, static_cast<sf_count_t>(m->bytes.size()) - m->position);
    if (n > 0) std::memcpy(to, m->bytes.data() + m->position, static_cast<std::size_t>(n));
    m->position += n;
    return n;
}
// Fills the write slot of the callback table; the file is opened with SFM_READ, so nothing is
// written.
sf_count_t MemWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t MemTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// Frames read from libsndfile at a time.
constexpr sf_count_t kBlockFrames = 4096;

// Opens `file` as a RIFF/WAVE file (RIFF, big-endian RIFX or RF64 container). The memory behind
// `memory` must outlive the returned handle.
SndFile OpenWave(std::span<const std::uint8_t> file, MemoryFile* memory, SF_INFO* info, std::string* error) {
    // libsndfile opens many other sound formats, so the container tags are checked before it sees
    // the bytes, and the type it detected is checked again afterwards.
    const bool riff = HasTag(file, 0, "RIFF") || HasTag(file, 0, "RIFX") || HasTag(file, 0, "RF64");
    if (!riff || !HasTag(file, 8, "WAVE")) {
        *error = "not a RIFF/WAVE file";
        return nullptr;
    }
    static SF_VIRTUAL_IO io = {MemLength, MemSeek, MemRead, MemWrite, MemTell};
    *memory = MemoryFile{file, 0};
    *info = SF_INFO{};
    SndFile f(sf_open_virtual(&io, SFM_READ, info, memory));
    // Without a handle, sf_strerror(nullptr) gives the error of the failed open.
    if (!f) {
        *error = std::string("cannot read wave data: ") + sf_strerror(nullptr);
        return nullptr;
    }
    const int type = info->format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_RF64) {
        *error = "not a RIFF/WAVE file";
        return nullptr;
    }
    // The decoders size their blocks by the channel count, divide by it, and hand the rate to the
    // resampler, so both must be positive.
    if (info->channels < 1 || info->samplerate < 1) {
        *error = "wave file without channels or sample rate";
        return nullptr;
    }
    return f;
}

// A value of -1..1 (full scale) as the nearest 16-bit sample; beyond full scale clamps, NaN is 0.
std::int16_t ToSample16(double v) {
    // 0.5 becomes 16384, while 1.0 becomes 32768 and clamps to 32767. NaN is tested first because
    // it would fail both range comparisons and reach lround.
    const double x = v * 32768.0;
    if (std::isnan(x)) return 0;
    if (x >= 32767.0) return 32767;
    if (x <= -32768.0) return -32768;
    return static_cast<std::int16_t>(std::lround(x));
}

}  // namespace

bool DecodeWav(std::span<const std::uint8_t> file, Pcm16* out, std::string* error) {
    MemoryFile memory;
    SF_INFO info;
    // When opening fails, `out` keeps its earlier contents.
    SndFile f = OpenWave(file, &memory, &info, error);
    if (!f) return false;
    out->sampleRate = info.samplerate;
    out->channels = info.channels;
    out->samples.clear();
    // libsndfile counts frames, not values: a stereo block needs 4096 x 2 = 8192 doubles.
    std::vector<double> block(static_cast<std::size_t>(kBlockFrames * info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_double(f.get(), block.data(), kBlockFrames);
        // A read error ends the loop just as the end of the data does, so samples decoded up to
        // that point are kept and the result is true.
        if (got <= 0) break;
        const std::size_t values = static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels);
        for (std::size_t i = 0; i < values; ++i) out->samples.push_back(ToSample16(block[i]));
    }
    return true;
}

bool DecodeWavMono44k(std::span<const std::uint8_t> file, std::size_t maxSamples,
                      std::vector<std::int16_t>* out, std::string* error) {
    MemoryFile memory;
    SF_INFO info;
    SndFile f = OpenWave(file, &memory, &info, error);
    if (!f) return false;
    out->clear();
    constexpr int kRate = 44'100;
    soxr_t resampler = nullptr;
    if (info.samplerate != kRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t failure = nullptr;
        // One channel is enough, since the frames are averaged to mono before they get here.
        resampler = soxr_create(info.samplerate, kRate, 1, &failure, &io, &quality, nullptr);
        if (!resampler) {
            *error = std::string("cannot convert the sample rate: ") + (failure ? failure : "");
            return false;
        }
    }
    // Frees the resampler on every return below; at 44,100 Hz the pointer is null and the deleter
    // is not called.
    const std::unique_ptr<soxr, decltype(&soxr_delete)> owner(resampler, soxr_delete);

    const std::size_t channels = static_cast<std::size_t>(info.channels);
    std::vector<double> block(static_cast<std::size_t>(kBlockFrames) * channels);
    std::vector<double> mono(static_cast<std::size_t>(kBlockFrames));
    std::vector<double> converted(8192);
    // Appends converted samples until `maxSamples` are there.
    auto keep = [&](const double* v, std::size_t n) {
        // `out` never grows past `maxSamples`, so this subtraction cannot wrap.
        n = std::min(n, maxSamples - out->size());
        for (std::size_t i = 0; i < n; ++i) out->push_back(ToSample16(v[i]));
    };
    bool ended = false;
    while (out->size() < maxSamples && !ended) {
        const sf_count_t got = sf_readf_double(f.get(), block.data(), kBlockFrames);
        ended = got <= 0;
        const std::size_t frames = ended ? 0 : static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < frames; ++i) {
            double sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += block[i * channels + c];
            // Averaged as doubles, so rounding happens once, in ToSample16: 0.5 and -0.25 give
            // 0.125.
            mono[i] = sum / static_cast<double>(info.channels);
        }
        if (!resampler) {
            keep(mono.data(), frames);
            continue;
        }
        // At the end the resampler is flushed (no input) until its delay line is empty.
        std::size_t offset = 0;
        // One block may take several passes, because the output buffer holds 8192 samples: 4096
        // frames at 8,000 Hz become about 22,579. `offset` tracks how much input the resampler has
        // taken.
        while (out->size() < maxSamples) {
            std::size_t used = 0, made = 0;
            // A null input tells soxr that no more is coming; `frames` and `offset` are both 0
            // then.
            const double* in = ended ? nullptr : mono.data() + offset;
            if (soxr_error_t failure = soxr_process(resampler, in, frames - offset, &used, converted.data(),
                                                    converted.size(), &made)) {
                *error = std::string("sample rate conversion failed: ") + failure;
                return false;
            }
            keep(converted.data(), made);
            offset += used;
            // While feeding, the loop ends once the block is consumed, and output still held
            // inside comes with later calls. While flushing, it ends on the first pass that makes
            // nothing.
            if (ended ? made == 0 : offset >= frames) break;
        }
    }
    return true;
}
#else
// These stand-alone versions keep callers linking without libsndfile and soxr; `out` is left
// untouched.
bool DecodeWav(std::span<const std::uint8_t>, Pcm16*, std::string* error) {
    *error = "wave files are not decoded in the web page";
    return false;
}

bool DecodeWavMono44k(std::span<const std::uint8_t>, std::size_t, std::vector<std::int16_t>*, std::string* error) {
    *error = "wave files are not decoded in the web page";
    return false;
}
#endif

bool ReadWav(const std::string& path, Pcm16* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = path + ": read error";
        return false;
    }
    // DecodeWav has already put its reason in `error`; the path is set in front of it.
    if (!DecodeWav(bytes, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace sound

// The module loader against an independent parser: every field our loader keeps, and the decoded
// sample data, compared with libxmp's reading of the same real modules (tests/data). libxmp is
// opened at run time, so the suite builds without it and skips with a message where it is missing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "project/text_format.h"
#include "sound/module_song.h"

#include "libxmp.h"

namespace {

// Reads each listed module twice, once with our loader from memory and once with libxmp from disk,
// and compares the two results from the header down to single samples. The two helper functions
// translate our raw pattern bytes into the form libxmp stores, so that only real differences in
// reading fail. Counts are asserted before the loops that index by them. The helpers and the
// comparison are compiled only when xmp.h is found.
const char* const kModules[] = {"njam-dali.xm", "heroes-heroes08.xm"};

#ifdef OPDEMO_HAVE_XMP_HEADER

// libxmp keeps the effect types FT2 knows and zeroes the rest.
int KeptEffect(int fx) {
    switch (fx) {
        case 18:
        case 19:
        case 22:
        case 23:
        case 24:
        case 26:
        case 28:
        case 30:
        case 31:
        case 32:
            return 0;
        default:
            return fx > 34 ? 0 : fx;
    }
}

// The secondary-effect parameter libxmp makes of a volume-column effect byte (0x60..0xFF).
int VolumeColumnParameter(int v) {
    const int low = v & 0x0F;
    switch (v >> 4) {
        case 0x6:
        case 0xB:
        case 0xE:
            return low;
        case 0x8:
            return 0xB0 | low;  // extended fine slide down
        case 0x9:
            return 0xA0 | low;  // extended fine slide up
        default:
            return (low << 4) & 0xFF;
    }
}

// Must return void, since a failed ASSERT leaves the function with a plain return. EXPECT is used
// where the rest can still be compared, ASSERT where later indexing depends on the value.
void CompareModule(const Libxmp& xmp, const std::string& path) {
    SCOPED_TRACE(path);
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(project::ReadWholeFile(path, &bytes, &error)) << error;
    // The callback refers to bytes without owning them, so the vector must stay alive while the
    // loader can call it.
    const auto song = sound::LoadModule(sound::MemoryFileOps([&bytes](std::span<const std::uint8_t>* out) {
                                            *out = bytes;
                                            return true;
                                        }),
                                        path, {}, &error);
    ASSERT_TRUE(song) << error;

    xmp_context ctx = xmp.create();
    ASSERT_EQ(xmp.load(ctx, path.c_str()), 0) << "libxmp cannot load " << path;
    xmp_module_info info{};
    xmp.info(ctx, &info);
    // mod points into memory owned by the context, so it is valid only until the release at the
    // end.
    const xmp_module& mod = *info.mod;

    EXPECT_EQ(song->songLength, mod.len);
    EXPECT_EQ(song->restart, mod.rst);
    EXPECT_EQ(song->channels, mod.chn);
    EXPECT_EQ(song->tempo, mod.spd);
    EXPECT_EQ(song->bpm, mod.bpm);
    for (int i = 0; i < mod.len; ++i) EXPECT_EQ(song->orders[i], mod.xxo[i]) << "order " << i;
    EXPECT_EQ(song->filePatternCount, mod.pat - 1) << "libxmp adds one empty pattern";
    // patternCount may be larger, as orders can name patterns the file lacks; only those in the
    // file are compared below.
    ASSERT_GE(song->patternCount, song->filePatternCount);

    int cells = 0;
    for (int p = 0; p < song->filePatternCount; ++p) {
        // Both sides are indexed by row below, so unequal counts must stop here.
        ASSERT_EQ(song->patterns[p].rows, mod.xxp[p]->rows) << "pattern " << p;
        for (int r = 0; r < song->patterns[p].rows; ++r) {
            for (int c = 0; c < song->channels; ++c) {
                const std::uint8_t* ours = song->Note(p, r, c);
                // libxmp stores tracks separately: the pattern's index names the track for a
                // channel, and the row selects the event in it.
                const xmp_event& ev = mod.xxt[mod.xxp[p]->index[c]]->event[r];
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r) + " channel " +
                             std::to_string(c));
                const int note = ours[0], ins = ours[1], vol = ours[2], fx = ours[3], param = ours[4];
                if (note == sound::kKeyOff) {
                    EXPECT_TRUE(ev.note == XMP_KEY_OFF || ev.note == XMP_KEY_FADE) << int(ev.note);
                } else {
                    // libxmp counts notes one octave higher, so 1 becomes 13, while 0 stays 0 for
                    // no note.
                    EXPECT_EQ(ev.note, note ? (note + 12) & 0xFF : 0);
                }
                // Our loader turns instrument numbers above 128 into 0, so those cells have
                // nothing to compare.
                if (ev.ins <= 128) {
                    EXPECT_EQ(ins, ev.ins);
                }
                // Tone portamento can stand in the volume column (0xF0..0xFF) and in effect 3 or 5
                // of the same cell. For such a cell the effect, its parameter and the secondary
                // parameter are not compared.
                const bool volumePorta = (vol >> 4) == 0xF;
                if (!volumePorta || (fx != 3 && fx != 5)) {
                    EXPECT_EQ(KeptEffect(fx), ev.fxt);
                    // For these commands only the effect number is compared, not the parameter:
                    // effect 0x0E with 0x52 is exempt, with 0x42 it is not.
                    const bool rewritten =
                        (fx == 0x0E && ((param >> 4) == 5 || param == 0x43 || param == 0x73)) ||
                        (fx == 33 && (param >> 4) == 9);
                    if (!rewritten) {
                        EXPECT_EQ(param, ev.fxp);
                    }
                }
                if (vol >= 0x10 && vol <= 0x50) {
                    // libxmp stores volume plus one so that 0 can mean none: 0x10 (volume 0)
                    // becomes 1 and 0x50 (volume 64) becomes 65.
                    EXPECT_EQ(ev.vol, vol - 0x0F);
                } else {
                    EXPECT_EQ(ev.vol, 0);
                    if (vol >= 0x60 && !(volumePorta && (fx == 3 || fx == 5))) {
                        EXPECT_EQ(ev.f2p, VolumeColumnParameter(vol));
                    }
                }
                // Counted so that a module without any cells cannot pass by comparing nothing.
                ++cells;
            }
        }
    }
    EXPECT_GT(cells, 0);

    ASSERT_EQ(song->instrumentCount, mod.ins);
    int samples = 0;
    for (int i = 0; i < mod.ins; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i));
        const sound::ModuleInstrument& inst = song->instruments[i];
        const xmp_instrument& xi = mod.xxi[i];
        ASSERT_EQ(inst.sampleCount, xi.nsm);
        // With no samples there is nothing for the settings to act on, so they are not compared.
        if (xi.nsm == 0) continue;
        EXPECT_EQ(inst.fadeout, static_cast<std::uint32_t>(xi.rls));
        for (int j = 0; j < 96; ++j) {
            // The key map has the same 12-key shift as the notes. Entries past the sample count
            // are expected as 0xFF: with 2 samples, 1 stays 1 and 5 becomes 0xFF.
            EXPECT_EQ(inst.noteMap[j] < xi.nsm ? inst.noteMap[j] : 0xFF, xi.map[j + 12].ins) << "key " << j;
        }
        const std::pair<const sound::Envelope*, const xmp_envelope*> envelopes[] = {{&inst.volume, &xi.aei},
                                                                                    {&inst.panning, &xi.pei}};
        for (const auto& [ours, theirs] : envelopes) {
            EXPECT_EQ(ours->count, theirs->npt);
            EXPECT_EQ(ours->sustain, theirs->sus);
            EXPECT_EQ(ours->loopStart, theirs->lps);
            EXPECT_EQ(ours->loopEnd, theirs->lpe);
            // An envelope needs two points to have a segment. With fewer, ours must be switched
            // off, whatever flags libxmp keeps.
            if (ours->count >= 2) {
                EXPECT_EQ(ours->type, theirs->flg);
                for (int k = 0; k < ours->count; ++k) {
                    // libxmp's points lie flat in one array, position at 2k and value at 2k + 1.
                    EXPECT_EQ(ours->points[k][0], theirs->data[2 * k]) << "point " << k;
                    EXPECT_EQ(ours->points[k][1], theirs->data[2 * k + 1]) << "point " << k;
                }
            } else {
                EXPECT_EQ(ours->type, 0);
            }
        }
        for (int j = 0; j < xi.nsm; ++j) {
            SCOPED_TRACE("sample " + std::to_string(j));
            const sound::ModuleSample& s = inst.Sample(j);
            const xmp_subinstrument& sub = xi.sub[j];
            // Vibrato belongs to the instrument on our side but is repeated in each libxmp
            // subinstrument, so every copy is checked.
            EXPECT_EQ(inst.vibratoType, sub.vwf);
            // The depth is scaled by 4 in libxmp: 3 in the file is 12 there.
            EXPECT_EQ(inst.vibratoDepth * 4, sub.vde);
            EXPECT_EQ(inst.vibratoRate, sub.vra);
            EXPECT_EQ(inst.vibratoSweep, sub.vsw);
            EXPECT_EQ(s.volume, sub.vol);
            EXPECT_EQ(s.panning, sub.pan);
            EXPECT_EQ(s.relativeNote, sub.xpo);
            EXPECT_EQ(s.finetune, sub.fin);
            // Samples sit in one list for the whole module, so sid is needed here, not j.
            const xmp_sample& xs = mod.xxs[sub.sid];
            // Lengths count samples, not bytes; equality also bounds the data loop below.
            ASSERT_EQ(s.length, static_cast<std::uint32_t>(xs.len));
            if (s.loopMode == sound::kLoopNone) {
                // libxmp may still flag a loop whose length is zero. Our loader drops such a loop
                // and spans the whole sample instead.
                EXPECT_TRUE(!(xs.flg & XMP_SAMPLE_LOOP) || xs.lpe == xs.lps);
                EXPECT_EQ(s.loopStart, 0u);
                EXPECT_EQ(s.loopLength, s.length);
            } else {
                EXPECT_TRUE(xs.flg & XMP_SAMPLE_LOOP);
                EXPECT_EQ(s.loopMode == sound::kLoopPingPong, (xs.flg & XMP_SAMPLE_LOOP_BIDIR) != 0);
                EXPECT_EQ(s.loopStart, static_cast<std::uint32_t>(xs.lps));
                // lpe is the position just after the loop, so 100 to 600 is a length of 500.
                EXPECT_EQ(s.loopLength, static_cast<std::uint32_t>(xs.lpe - xs.lps));
            }
            // Decoded data, sample for sample; our loop guard overwrites the one sample after the loop.
            const std::uint64_t guard =
                s.loopMode == sound::kLoopNone ? ~0ull : std::uint64_t(s.loopStart) + s.loopLength;
            for (std::uint32_t k = 0; k < s.length; ++k) {
                if (k == guard) continue;
                // Our data is always 16 bits wide, so 8-bit samples are scaled up. The signed cast
                // comes first: byte 246 is -10 and becomes -2560.
                const int theirs = (xs.flg & XMP_SAMPLE_16BIT)
                                       ? reinterpret_cast<const std::int16_t*>(xs.data)[k]
                                       : static_cast<std::int8_t>(xs.data[k]) * 256;
                // ASSERT stops at the first difference instead of reporting every later sample
                // too.
                ASSERT_EQ(s.data[k], theirs) << "sample data at " << k;
            }
            ++samples;
        }
    }
    EXPECT_GT(samples, 0);
    // The module is released before its context is freed, and only after the last use of mod.
    xmp.release(ctx);
    xmp.destroy(ctx);
}

#endif

// The header is checked at compile time and the library at run time. GTEST_FAIL returns from the
// test, so the comparison starts only when every function has been found.
TEST(LibxmpComparison, RealModulesParseAsLibxmpReadsThem) {
#ifndef OPDEMO_HAVE_XMP_HEADER
    GTEST_FAIL() << "libxmp is not installed (xmp.h missing; scripts/setup installs libxmp-dev)";
#else
    const Libxmp xmp;
    if (!xmp.Ready())
        GTEST_FAIL() << "libxmp is not installed (libxmp.so.4 missing; scripts/setup installs libxmp-dev)";
    // A failed ASSERT inside CompareModule returns only from that call, so the next module is
    // still compared.
    for (const char* name : kModules)
        CompareModule(xmp, std::string(OPDEMO_SOURCE_DIR) + "/tests/data/" + name);
#endif
}

}  // namespace

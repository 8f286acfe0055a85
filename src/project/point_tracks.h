// PointTracks: 15 tracks of up to 262,144 integer points (x, y, z each in hundredths of a unit).
// Filled from staged geometry and from read-back images; read by the instanced mesh operators, which
// place copies of a mesh on a track's points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/zeroed_array.h"

namespace project {

inline constexpr int kTrackCount = 15;
inline constexpr int kTrackPoints = 262'144;

struct PointTracks {
    // Point k of track t is element t * kTrackPoints + k. The tables come zeroed and untouched pages
    // cost no memory, so the 45 MB exist only as far as tracks are filled.
    os::ZeroedArray<std::int32_t> x{std::size_t(kTrackCount) * kTrackPoints};
    os::ZeroedArray<std::int32_t> y{std::size_t(kTrackCount) * kTrackPoints};
    os::ZeroedArray<std::int32_t> z{std::size_t(kTrackCount) * kTrackPoints};

    static bool Valid(int track, std::int64_t point) {
        return track >= 0 && track < kTrackCount && point >= 0 && point < kTrackPoints;
    }
    static std::size_t At(int track, std::int64_t point) {
        return std::size_t(track) * kTrackPoints + std::size_t(point);
    }
};

}  // namespace project

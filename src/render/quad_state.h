// State of quad drawing and target copies: which target is drawn to, the binding lock and the two
// copy switches the blur operators set while they run. Plain data, held in render::Resources.
#pragma once

#include <cstdint>

namespace render {

inline constexpr std::int32_t kBindingLocked = 1;     // any other value is unlocked
inline constexpr std::int32_t kBindingUnlocked = -1;  // the value at start and after every frame

struct QuadState {
    std::int32_t currentTargetSlot = -1;  // CurrentTargetSlot: -1 back buffer, else a texture slot
    std::int32_t bindingLock = kBindingUnlocked;  // BindingLock: 1 locks BindTexture and ApplyMaterial
    std::uint32_t copyFilter = 0;         // CopyFilter: StretchRect filter of back-buffer copies
    std::int32_t copyMipFlag = 0;         // CopyMipFlag: 1 rebuilds a copy texture's mips after a copy
};

}  // namespace render

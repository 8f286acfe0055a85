// The shell's handling of an audio device that goes away while the music plays (SDL's dummy driver,
// the removal posted as SDL posts it).
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/os/shell.h"

namespace {

TEST(Shell, LostAudioDeviceClosesTheMusicAndDoesNotQuit) {
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    {
        os::Music music;
        std::atomic<int> calls{0};
        std::string error;
        ASSERT_TRUE(music.StartStream([&calls](std::int16_t*, int) { ++calls; }, &error)) << error;
        const std::uint32_t id = music.Device();
        ASSERT_NE(id, 0u);

        struct Case {
            bool capture;
            std::uint32_t which;
            bool closes;
        } cases[] = {{true, id, false}, {false, id + 1, false}, {false, id, true}};
        for (const Case& c : cases) {
            SDL_Event event{};
            event.type = SDL_AUDIODEVICEREMOVED;
            event.adevice.which = c.which;
            event.adevice.iscapture = c.capture;
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
            os::WindowEvent w;
            w.lostAudioDevice = 99;
            ASSERT_TRUE(os::PollWindowEvent(&w));
            EXPECT_FALSE(w.quit);
            EXPECT_EQ(w.lostAudioDevice, c.capture ? 0u : c.which);
            EXPECT_EQ(music.DeviceLost(w.lostAudioDevice), c.closes);
            EXPECT_EQ(music.Playing(), !c.closes);
        }
        os::WindowEvent w;
        EXPECT_FALSE(os::PollWindowEvent(&w));
        EXPECT_FALSE(music.DeviceLost(id));  // once only
    }
    SDL_Quit();
}

}  // namespace

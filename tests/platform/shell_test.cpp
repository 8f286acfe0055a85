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
        SDL_PumpEvents();  // the devices SDL announced when audio started
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        // A recording device of the same number going away is not the music's device.
        SDL_Event event{};
        event.type = SDL_AUDIODEVICEREMOVED;
        event.adevice.which = id;
        event.adevice.iscapture = 1;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        os::WindowEvent w;
        ASSERT_TRUE(os::PollWindowEvent(&w));
        EXPECT_EQ(w.lostAudioDevice, 0u);
        EXPECT_FALSE(music.DeviceLost(w.lostAudioDevice));
        EXPECT_TRUE(music.Playing());
        while (os::PollWindowEvent(&w)) {
        }  // to the end of this round of events (SDL ends each round with a marker of its own)

        event.adevice.iscapture = 0;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        ASSERT_TRUE(os::PollWindowEvent(&w));
        EXPECT_FALSE(w.quit);
        EXPECT_EQ(w.lostAudioDevice, id);
        EXPECT_TRUE(music.DeviceLost(w.lostAudioDevice));
        EXPECT_FALSE(music.Playing());
        EXPECT_FALSE(os::PollWindowEvent(&w));
        EXPECT_FALSE(music.DeviceLost(id));  // once only
    }
    SDL_Quit();
}

}  // namespace

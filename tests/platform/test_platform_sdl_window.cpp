// The SDL window's title: the game's name and version, and the words a host control puts after
// them (a map played from its file names itself there, and its errors). Runs the real backend
// under SDL's dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/ctrl.h"
#include "platform/host.h"
#include "platform/kernel.h"

extern const SceModuleInfo module_info = {"Zelto", 0, 1, 1};
extern const unsigned int sce_newlib_attribute = PSP_THREAD_ATTR_USER;

namespace {

std::string window_title() {
    for (Uint32 id = 1; id < 64; ++id) {
        if (SDL_Window* window = SDL_GetWindowFromID(id)) {
            return SDL_GetWindowTitle(window);
        }
    }
    return "(no window)";
}

TEST(SdlWindow, TheTitleIsTheGameAndTheWordsAfterIt) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Given before the window opens: it opens with them.
    host_window_subtitle("Room.tmj");
    SceCtrlLatch latch = {};
    sceCtrlReadLatch(&latch); // starts the backend, which opens the window
    EXPECT_EQ(window_title(), "Zelto 1.1 - Room.tmj");

    const struct {
        const char* words;
        const char* title;
    } cases[] = {
        {"Room.tmj: object 12: polygon has 2 points; the last good map plays on",
         "Zelto 1.1 - Room.tmj: object 12: polygon has 2 points; the last good map plays on"},
        {"", "Zelto 1.1"},
        {nullptr, "Zelto 1.1"},
        {"Room.tmj", "Zelto 1.1 - Room.tmj"},
    };
    for (const auto& c : cases) {
        host_window_subtitle(c.words);
        EXPECT_EQ(window_title(), c.title) << "after '" << (c.words ? c.words : "(null)") << "'";
    }
}

} // namespace

// The SDL window's title: the game's name and version, and the words a host control puts after
// them (a map played from its file names itself there, and its errors); and the window losing
// the focus, which presses START for the game only while the game said a press would pause it.
// Runs the real backend under SDL's dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/ctrl.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/system.h"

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

// The window's focus taken by another window, as SDL reports it.
void lose_focus() {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    event.window.windowID = 1;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST(SdlWindow, LosingTheFocusPressesStartOnlyWhereItPauses) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SceCtrlLatch latch = {};
    sceCtrlReadLatch(&latch); // the window opens
    const struct {
        const char* what;
        bool pausable;    // what the game said after its last step
        bool start_held;  // the player holds START
        unsigned made;    // START in the next read's uiMake
        unsigned pressed; // START in its uiPress
    } cases[] = {
        {"a level being played", true, false, PSP_CTRL_START, 0},
        {"the menu, a paused level, the wind-down", false, false, 0, 0},
        {"a level being played, START held already", true, true, 0, PSP_CTRL_START},
    };
    for (const auto& c : cases) {
        if (c.start_held) {
            host_pad_press(PSP_CTRL_START);
            sceCtrlReadLatch(&latch);
        }
        system_set_pausable(c.pausable ? 1 : 0);
        lose_focus();
        sceCtrlReadLatch(&latch);
        EXPECT_EQ(latch.uiMake & PSP_CTRL_START, c.made) << c.what;
        EXPECT_EQ(latch.uiPress & PSP_CTRL_START, c.pressed) << c.what;
        if (c.start_held) {
            host_pad_release(PSP_CTRL_START);
        }
        sceCtrlReadLatch(&latch);
        EXPECT_EQ(latch.uiMake & PSP_CTRL_START, 0u) << c.what << ": one press, not two";
        EXPECT_EQ(latch.uiPress & PSP_CTRL_START, 0u) << c.what << ": START is up again";
    }
    system_set_pausable(0);
}

} // namespace

// Host-side controls of the platform, for the headless runner, the tests and the tools.
// The game itself never includes this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Pad transitions as the host sees them; the next sceCtrlReadLatch reports them. A press and a
// release of the same button before that read still reports the button as made.
void host_pad_press(unsigned int buttons);
void host_pad_release(unsigned int buttons);
// The pad as if `buttons` had been down since the last read and nothing had gone down or up:
// for a tool that puts back a game it saved between two frames.
void host_pad_reset(unsigned int buttons);

// The game's window or page lost the player's focus. Unless ZELTO_PAUSE_ON_BLUR is 0, and only
// while the game said START would pause it (system_set_pausable), START is pressed and released
// for the next latch read, as a player would: the level's clock stops while the player is away.
// Any thread.
void host_focus_lost(void);

// Sets the clock's current value (e.g. just below the 2^32 wrap); it counts on from there.
void host_clock_set(uint32_t microseconds);

// Vertical blanks waited for so far.
uint32_t host_frame_number(void);

// Asks the game to quit, as closing the window or SIGTERM would. Returns once the exit callback
// has run on its thread, or at once when no thread is left that could run one, so the frame in
// which this is called is the game's last.
void host_request_exit(void);

// The buffer the display shows now (512-pixel stride, RGBA bytes), or null before the first set.
const void* host_displayed_buffer(void);

// Lowers the size a recording (ZELTO_RECORD) may reach, in bytes, from what a replay may hold,
// so that a test sees a replay fill up without recording hours: once the next frame could take
// it past the limit, the game is made to end (status 1), its replay complete.
void host_replay_limit_set(uint64_t bytes);

// Who writes the run replays the game keeps (system_save_run): 0 or a negative errno value.
// Without one, system_save_run gives -ENODEV.
void host_run_saver_set(int (*saver)(const char* path));
// A file held in memory: from now on, opening exactly this console path (such as
// "umd0:/resources/levels/Level1.level") reads a copy of these bytes instead of the device's
// file. Serving a path again replaces its bytes for the opens that follow; a file already open
// keeps the bytes it was opened with. Any thread.
void host_file_serve(const char* path, const void* bytes, size_t size);

// Faults on the memory stick, for tests of what a failing stick leaves behind. From this call on,
// every call of the file service on the memory stick (sceIoOpen, sceIoRead, sceIoWrite,
// sceIoClose, sceIoMkdir, sceIoRename, sceIoRemove, sceIoDopen, sceIoDread, sceIoDclose; the
// disc and host paths are not counted) is counted, the next being 1. The call numbered `call`
// fails with -error (a positive errno value: EIO, ENOSPC, EROFS, ...) and does nothing, but for
// a close, which still frees its descriptor without waiting for the disk; with onwards, so does
// every call after it, as a stick that stays full or read-only. With error HOST_IO_DIES the
// process is killed at that call instead (SIGKILL to itself), as a pulled plug would end it:
// nothing after it runs. call 0 only counts. Called again, it counts from 0 again. From the
// thread that makes the calls, between them.
#define HOST_IO_DIES (-1)
void host_io_fault_at(uint64_t call, int error, bool onwards = false);
// No more counting nor fault: each call costs nothing again.
void host_io_fault_off(void);
// The calls on the memory stick counted since host_io_fault_at.
uint64_t host_io_calls(void);
// Whether the fault's call has been made since host_io_fault_at.
bool host_io_fault_struck(void);

// Words shown in the window's title after the game's name and version ("Zelto 1.1 - words"),
// or none for an empty text. Headless, nothing is shown. From the thread that runs the frames.
void host_window_subtitle(const char* text);

// The title the game last gave (system_set_title); empty before it gave one.
std::string host_title(void);

// System services beyond the kernel's: the player's options, the state a run of the game starts
// from, the replay of the run so far and the title the game is shown under.
//
// A backend must guarantee:
// - system_option gives the player's setting of an option, or, while a replay plays back, the
//   replay's; SYSTEM_OPTION_SAVE is 1 only while the game may keep its save on the memory stick
//   (there is a stick, and no replay plays back);
// - system_start_value hands back found, or, while a replay plays back, the replay's value of the
//   key (the key's default when the replay has none); what it hands back is the value written
//   into every replay of the run, so a replay starts as its run did on any machine, whatever that
//   machine has saved. The game asks for each key once, before its first frame;
// - system_save_replay writes the replay of this run of the program from its first frame to the
//   frame before the one under way, ended as if the exit request had come in that frame, through
//   the file services (a new file at path, closed, so on the stick; -EEXIST when something is at
//   path already, which is left as it is); played back it shows the same frames;
// - system_set_title shows the title where the host has somewhere to show it (a window's title
//   bar), and does nothing elsewhere;
// - system_save_lock takes the lock of a folder on the memory stick that every copy of the game
//   using that stick takes around its read, merge and write of the save kept there: while one
//   copy holds it, no other copy (another window, another headless run) holds it. It waits some
//   seconds at most for another copy to let go; it is let go by system_save_unlock, or by the
//   end of the program however it ends (a killed program holds no lock). It is not nested. Where
//   the host has one game at a time on its storage (the web page's own files), it only checks
//   the folder;
// - system_level_key names the content of a file the game reads: "" for a file read from its
//   device (the disc's own levels), and for a file the host serves from memory
//   (host_file_serve) the lowercase hex of the XXH3-128 hash of the bytes served now, 32 digits:
//   the same bytes have the same key on any machine, and other bytes another key.
#pragma once

typedef enum SystemOption_en {
    SYSTEM_OPTION_EXTRAS = 0, // the extras are drawn over the game: 1 or 0
    SYSTEM_OPTION_GHOST = 1,  // the ghost of the best run is shown when a level starts: 1 or 0
    SYSTEM_OPTION_SAVE = 2,   // the game keeps its save on the memory stick: 1 or 0
    _SYSTEM_OPTION_COUNT_ = 3
} SystemOption;

int system_option(SystemOption option);

// key: "targets", "bests", "finished", "ghost-run <level>", "splits <level>" or "par-run <level>"
// (level 1 to 14). found: the value the game found in its save or on its disc, words of text: 14
// times in seconds with -1 for none (targets, bests), 14 whole numbers (finished), samples
// "TIME,X,Y,<sprite>l|r" ("" for no ghost run, no par run), or times comma-separated ("-" for
// no splits). The text handed back lives until the program ends.
const char* system_start_value(const char* key, const char* found);

// 0, or a negative errno value: -ENOSPC and the like from the files, -EFBIG when the run has
// grown too long to keep a replay of, -ENODEV when there is nothing to save it from (no save
// kept, or before the first frame).
int system_save_replay(const char* path);

// The run replay of the run that touched its goal in this frame (zelto-run), written to path as
// a new file: 0, or a negative errno value; -ENODEV when the host records no run replays or no
// run finished in this frame.
int system_save_run(const char* path);
void system_set_title(const char* title);

// folder: a console path on the memory stick ("ms0:/PSP/SAVEDATA/ZELTO"), which must be there.
// The lock is a file of its own in it, zelto.lock. 0, or a negative errno value: -EAGAIN when
// another copy held the lock all the while, -ENOENT when there is no such folder on a stick.
int system_save_lock(const char* folder);
void system_save_unlock(void);

// path: a console path. The text handed back lives until the next call.
const char* system_level_key(const char* path);

// Whether a START press in the coming frame would pause a level being played (not paused
// already, not winding down); said after each frame's step. When the game's window or page
// loses the player's focus, the host presses START for the game only while this is so (and the
// player's setting allows it), through the pad, so a replay plays the press back as it came.
// Never said: never pressed.
void system_set_pausable(int pausable);

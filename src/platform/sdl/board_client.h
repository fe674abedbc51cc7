// The window's board client: reads the board's settings and key from the memory stick, and on a
// thread of its own posts the player's finished runs (queued on the stick until the board takes
// them), follows their verification and fetches each level's board and its top run's ghost for
// the game's menu. It never touches a frame: the game sees only the copies it takes.
#pragma once

#include "platform/common/host_options.h"

// ZELTO_BOARD, ZELTO_BOARD_POST, ZELTO_BOARD_NAME, ZELTO_BOARD_KEY: bad values end the program
// (status 2) naming the variable.
void board_client_configure(void);
// After the memory stick is known: starts the thread when a board is configured, the game keeps
// a save (a replay played back talks to no board) and the settings and key can be read.
void board_client_start(const HostOptions* options);
// Before the process ends: the runs handed over and not yet on the stick are written to the
// queue; a request under way is left to end with the process.
void board_client_stop(void);

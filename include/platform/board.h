// The verified boards, as the host sees them for the game: what the board service last said of
// each level, handed over at the start of a frame, and the player's answer to "post your times?".
// The game never waits for the board: the host talks to it on a thread of its own, and what it
// learns reaches the game only as a copy taken between frames.
//
// A backend must guarantee:
// - board_view_take copies the host's latest view into *view when it changed since *serial
//   (and sets *serial), and leaves *view alone otherwise; a host without a board (the headless
//   console, the page, a replay played back) never changes it: its view stays off;
// - board_question is "0", or "1 <board> <name>" when a board is configured and the player has
//   not yet said whether to post to it (board: its address without the scheme, name the
//   player's; neither has blanks). It is what the game's starting value "board-ask" is found as;
// - board_answer keeps the player's answer (1: post, 0: don't) in the board's settings; playing
//   a replay back it does nothing;
// - board_ghost_take hands the text of the samples of level's board ghost (the top run's, as
//   the save's ghost words "TIME,X,Y,<sprite>l|r") when it changed since *serial, else null; it
//   lives until the next call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define BOARD_LEVELS 14
#define BOARD_TOP 3
#define BOARD_NAME_MAX 33   // a name of at most 32 bytes, and the end
#define BOARD_REASON_MAX 72 // a rejection's reason, cut
#define BOARD_ADDRESS_MAX 64

typedef enum BoardRunStatus_en : uint32_t {
    BOARD_RUN_NONE = 0,     // no run posted to this level's board
    BOARD_RUN_HELD = 1,     // kept on the memory stick until the player says to post
    BOARD_RUN_QUEUED = 2,   // on the memory stick, waiting for the board to answer
    BOARD_RUN_PENDING = 3,  // the board holds it and has not verified it yet
    BOARD_RUN_VERIFIED = 4, // the board verified it: its time is posted
    BOARD_RUN_REJECTED = 5  // the board's verifier refused it (reason says why)
} BoardRunStatus;

typedef struct BoardEntry_st {
    uint32_t rank;             // from 1
    float time;                // exact, seconds
    char name[BOARD_NAME_MAX]; // "" for a key without a name
    char fingerprint[9];       // 8 hex digits
} BoardEntry;

typedef struct BoardLevel_st {
    uint32_t known; // the board answered for this level
    uint32_t total; // the times on its board
    uint32_t n_top; // entries in top, at most BOARD_TOP
    BoardEntry top[BOARD_TOP];
    uint32_t own_rank;             // the player's rank, 0 for none
    float own_time;                // only meaningful while own_rank > 0
    BoardRunStatus status;         // the player's last run posted to this board
    float status_time;             // only meaningful while status is not NONE
    char reason[BOARD_REASON_MAX]; // only meaningful while status is REJECTED
    uint32_t has_ghost;            // the top run's ghost is kept (board_ghost_take has it)
} BoardLevel;

typedef struct BoardView_st {
    uint32_t on;                     // a board is configured and the host talks to it
    uint32_t posting;                // the player said to post
    uint32_t reachable;              // the board answered the host's last request
    char address[BOARD_ADDRESS_MAX]; // the board's address without the scheme
    char name[BOARD_NAME_MAX];       // the player's name
    BoardLevel levels[BOARD_LEVELS]; // as the game's levels are now (a served level's own)
} BoardView;

void board_view_take(BoardView* view, uint32_t* serial);
const char* board_question(void);
void board_answer(int post);
const char* board_ghost_take(size_t level, uint32_t* serial);

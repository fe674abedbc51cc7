// The extras: a layer drawn over the console's picture, after the state's own draw, that tells
// the player what is going on: the menu's level, name, times and controls; in a level the
// objectives on, the best time, a clearer attack ring, a hint and the ghost of the best run; the
// pause's actions; the run's result. Switched off (the system's option), it draws nothing and
// changes nothing: every frame is the console's. It only reads the game's records, apart from
// letting START choose a level in the menu as cross does.
#pragma once

#include <stddef.h>

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "graphics/color.h"
#include "graphics/sprite.h"
#include "level/level_meta.h"
#include "platform/board.h"
#include "utils/types.h"

typedef struct Save_st Save;
typedef struct GhostRun_st GhostRun;

typedef enum ExtrasMedal_en : uint32_t {
    EXTRAS_MEDAL_GOLD = 0,   // at par or better
    EXTRAS_MEDAL_SILVER = 1, // within 125 % of par
    EXTRAS_MEDAL_BRONZE = 2, // within 150 % of par
    EXTRAS_MEDAL_NONE = 3,
    _EXTRAS_MEDAL_COUNT_ = 3 // the medals drawn
} ExtrasMedal;

#define EXTRAS_GHOST_ALPHA 0.6f // of the tinted copy: the look-ahead copy is 0.33 of the character
#define EXTRAS_MOMENT_SECONDS 1.5f // of the level clock: a split, a closed goal's word
#define EXTRAS_POINTERS_MAX 4      // objectives off screen pointed at, the nearest first
#define EXTRAS_HINT_SECONDS 5.0f   // of the level clock, from the start of a run
#define EXTRAS_TITLE_MAX 160

typedef struct Extras_st {
    bool_t on;          // drawn over the game, for the whole run of the program
    bool_t ghost_shown; // the ghost of the best run; the note button (G) shows and hides it
    Sprite font;        // glyphs 32 to 127, 6 x 9 cells, 16 a row (127 is a middle dot)
    Sprite medals[_EXTRAS_MEDAL_COUNT_];
    LevelMeta meta[_LEVEL_ID_COUNT_]; // names, hints and par times
    // The key of the level file each level's metadata was read for (the save's level_keys):
    // "" for the disc's own.
    char meta_key[_LEVEL_ID_COUNT_][33];
    char title[EXTRAS_TITLE_MAX]; // the title last given
    // What the title last given was made from, so that a frame that changes none of it does
    // not format it again: the level's index (-1 outside a level, -2 before the first title)
    // and the bits of that level's best time.
    int32_t title_level;
    uint32_t title_best_bits;
    // The run each level's par was set by (its committed run, played when the disc was built),
    // and whether the player races it rather than the best run (SQUARE in the menu).
    GhostRun* par_runs; // _LEVEL_ID_COUNT_ of them, owned; null with the extras off
    bool_t race_par[_LEVEL_ID_COUNT_];
    // The board's, with a board configured: what it said last, as taken at a frame's start,
    // and each level's top run's ghost, which SQUARE chooses after the par run's.
    BoardView* board;      // owned; null with the extras off
    uint32_t board_serial; // of the view taken
    GhostRun* board_runs;  // _LEVEL_ID_COUNT_ of them, owned; null with the extras off
    uint32_t board_ghost_serials[_LEVEL_ID_COUNT_];
    bool_t race_board[_LEVEL_ID_COUNT_];
    bool_t has_best_run[_LEVEL_ID_COUNT_]; // as the save had it after the last frame
    // The question "post your times to BOARD as NAME?", asked in the menu once a level is
    // finished; its words are a starting value, so that a replay asks as its run did.
    bool_t board_ask;         // not answered yet
    bool_t board_finished;    // a level was finished in this run of the program
    char board_ask_board[64]; // only meaningful while board_ask
    char board_ask_name[BOARD_NAME_MAX];
    // A closed goal touched: the level clock's time then and the objectives still off.
    bool_t goal_touched;     // the body overlaps the closed goal now
    float closed_goal_clock; // -1 for none
    uint32_t closed_goal_left;
} Extras;

// The ghost a level's run races: the best run's, or the par run's.
typedef enum ExtrasGhostKind_en : uint32_t {
    EXTRAS_GHOST_NONE = 0,
    EXTRAS_GHOST_BEST = 1,
    EXTRAS_GHOST_PAR = 2,
    EXTRAS_GHOST_BOARD = 3 // the top run of the level's board
} ExtrasGhostKind;

// At start-up, after the save, with the player's options: the level metadata, and (with the
// extras on) the font and the medals.
void extras_init(Extras* extras, bool_t on, bool_t ghost_shown);

// After the pad is latched and before the state's update: with the extras on, the board's view
// is taken, START in the menu counts as cross, SQUARE in the menu chooses the highlighted
// level's ghost (the best run's, the par run's or the board's top run's), and the note button
// shows or hides the ghost. While the menu asks whether to post to the board, cross says yes
// and circle no, and neither reaches the menu.
void extras_before_step(Extras* extras, GameState* game_state);

// After the save has followed the frame's update: a level served anew (a map saved while it
// plays) has its metadata read again, and a closed goal touched in this frame is noted.
void extras_after_step(Extras* extras, const Save* save, const GameState* game_state);

// The ghost a run of level races, and its run (null for none): the par run's when chosen or
// when there is no best run yet, the board's top run's when chosen and kept.
ExtrasGhostKind extras_raced_ghost(const Extras* extras, const Save* save,
                                   const GameState* game_state, const GhostRun** run);

// After the state's own draw of state drawn; nothing with the extras off.
void extras_draw(const Extras* extras, const Save* save, const GameState* game_state,
                 GameStateID drawn);

// The title for the window: the level played and its best time. Returns it when it differs
// from the one given last, else null.
const char* extras_title(Extras* extras, const Save* save, const GameState* game_state);

ExtrasMedal extras_medal(float time, float par_time);

// "0:08.216", the clock's way of showing a time (truncated to the millisecond).
void extras_format_time(float time, char* text, size_t size);
// The difference of two times as shown (each truncated to the millisecond, as the clock shows
// it), a minus for faster: "-0.213", "+0.080", "-2:49.701" from a minute on.
void extras_format_delta(float time, float reference, char* text, size_t size);

// Text in the font at (x, y), each pixel of a glyph scale x scale, in color; returns its width.
// UTF-8 "·" is the middle dot; anything else outside ASCII 32 to 126 shows as '?'.
int extras_text_draw(const Sprite* font, int x, int y, const char* text, const Color* color,
                     int scale);
int extras_text_width(const char* text, int scale);

#include "extras/extras.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "geometry/rect.h"
#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "level/level.h"
#include "level/level_clock.h"
#include "math/vec2.h"
#include "player/player.h"
#include "platform/board.h"
#include "platform/io.h"
#include "platform/system.h"
#include "save/save.h"
#include "states/menu_state.h"
#include "utils/input.h"
#include "utils/float_exact.h"

#define RESOURCE(sub_path) ZELTO_RESOURCE_ROOT sub_path

static const Color EXTRAS_INK = {26, 20, 46, 255};
static const Color EXTRAS_INK_DIM = {26, 20, 46, 150};
static const Color EXTRAS_WHITE = {255, 255, 255, 255};
static const Color EXTRAS_GOLD = {176, 112, 0, 255};
// The extras' words sit on panels of their own, opaque, so that no wall, objective or
// line of the level crosses them.
static const Color EXTRAS_PANEL = {255, 255, 255, 255};
static const Color EXTRAS_PAUSE_PANEL = {11, 1, 25, 255}; // the pause's colour, deeper
static const Color EXTRAS_FASTER = {18, 128, 40, 255};
static const Color EXTRAS_SLOWER = {196, 28, 28, 255};
static const Color EXTRAS_POINTER = {236, 92, 36, 255};
static const Color EXTRAS_POINTER_EDGE = {26, 20, 46, 255};
// The ghosts' own tints, neither the character's colours nor each other's.
static const Color EXTRAS_BEST_TINT = {30, 150, 235, 255};
static const Color EXTRAS_PAR_TINT = {230, 120, 10, 255};
static const Color EXTRAS_BOARD_TINT = {150, 50, 200, 255};
// Darker than the ring's yellow, so that its edge reads on white and on the walls' violet.
static const Color EXTRAS_RING_EDGE = {150, 96, 0, 170};

static const char* const medal_paths[_EXTRAS_MEDAL_COUNT_] = {
    RESOURCE("sprites/Medal_Gold.sprite"),
    RESOURCE("sprites/Medal_Silver.sprite"),
    RESOURCE("sprites/Medal_Bronze.sprite"),
};
static const char* const medal_names[_EXTRAS_MEDAL_COUNT_] = {"gold", "silver", "bronze"};
static const float medal_factors[_EXTRAS_MEDAL_COUNT_] = {1.0f, 1.25f, 1.5f};

static void extras_load_sprite(Sprite* sprite, const char* path) {
    if (!sprite_load(sprite, path)) {
        printf("Sprite %s couldn't be loaded\n", path);
    }
}

// A level's metadata as it is read now. A level served in place of one of the fourteen (a shared
// level, a map played from its file) has its own only when its metadata is served beside it;
// it never shows the disc level's name, hint or par.
static void extras_load_meta(Extras* extras, size_t level) {
    char path[160] = {};
    level_meta_path_of(all_leveles[level].path, path, sizeof path);
    const char* key = system_level_key(all_leveles[level].path);
    snprintf(extras->meta_key[level], sizeof extras->meta_key[level], "%.32s", key);
    const bool_t served = key[0] != '\0';
    if (served && system_level_key(path)[0] == '\0') {
        extras->meta[level] = LevelMeta{};
        extras->meta[level].par_time = LEVEL_META_NO_PAR;
        return;
    }
    level_meta_load(&extras->meta[level], path);
}

// A level's par run from the disc, made when the disc was built from the level's committed run;
// through the system, as the best runs' ghosts, so that a replay races the same par ghost.
static void extras_load_par_run(GhostRun* run, size_t level) {
    char path[160] = {};
    snprintf(path, sizeof path, "%sghosts/Level%zu.ghost", ZELTO_RESOURCE_ROOT, level + 1);
    char* text = nullptr;
    size_t length = 0;
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (fd >= 0) {
        const size_t max = 4u * 1024u * 1024u;
        text = (char*)malloc(max + 1);
        for (int got = 1; text != nullptr && got > 0 && length < max;) {
            got = sceIoRead(fd, text + length, (SceSize)(max - length));
            length += got > 0 ? (size_t)got : 0;
        }
        sceIoClose(fd);
    }
    char error[128] = {};
    // "zelto-ghost 1", "level N", then a sample a line.
    char head[48] = {};
    snprintf(head, sizeof head, "zelto-ghost 1\nlevel %zu\n", level + 1);
    const size_t head_length = strlen(head);
    // A file as large as the limit is none of ours: it is not read in part.
    if (text == nullptr || length >= 4u * 1024u * 1024u || length < head_length ||
        memcmp(text, head, head_length) != 0 ||
        !ghost_run_parse_samples(run, text + head_length, length - head_length, error,
                                 sizeof error)) {
        if (fd >= 0) {
            printf("Par ghost %s couldn't be read%s%s\n", path, error[0] != '\0' ? ": " : "",
                   error);
        }
        run->n_samples = 0;
    }
    free(text);
    const size_t needed = ghost_run_format_samples(run, ' ', nullptr, 0) + 1;
    char* words = (char*)malloc(needed);
    if (words == nullptr) {
        return;
    }
    ghost_run_format_samples(run, ' ', words, needed);
    char key[32] = {};
    snprintf(key, sizeof key, "par-run %zu", level + 1);
    const char* start = system_start_value(key, words);
    free(words);
    if (!ghost_run_parse_samples(run, start, strlen(start), error, sizeof error)) {
        run->n_samples = 0;
    }
}

void extras_init(Extras* extras, bool_t on, bool_t ghost_shown) {
    *extras = Extras{};
    extras->title_level = -2;
    extras->closed_goal_clock = -1.0f;
    extras->on = on;
    extras->ghost_shown = ghost_shown;
    // The names go into the window's title, with the extras on or off.
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        extras_load_meta(extras, i);
    }
    if (!extras->on) {
        return;
    }
    extras_load_sprite(&extras->font, RESOURCE("sprites/Font.sprite"));
    for (size_t i = 0; i < _EXTRAS_MEDAL_COUNT_; ++i) {
        extras_load_sprite(&extras->medals[i], medal_paths[i]);
    }
    extras->par_runs = (GhostRun*)calloc(_LEVEL_ID_COUNT_, sizeof(GhostRun));
    for (size_t i = 0; i < _LEVEL_ID_COUNT_ && extras->par_runs != nullptr; ++i) {
        extras_load_par_run(&extras->par_runs[i], i);
    }
    extras->board = (BoardView*)calloc(1, sizeof(BoardView));
    extras->board_runs = (GhostRun*)calloc(_LEVEL_ID_COUNT_, sizeof(GhostRun));
    // "1 BOARD NAME" while the player has not said whether to post to the board.
    const char* ask = system_start_value("board-ask", board_question());
    char board[64] = {};
    char name[BOARD_NAME_MAX] = {};
    if (sscanf(ask, "1 %63s %32s", board, name) == 2) {
        extras->board_ask = 1;
        memcpy(extras->board_ask_board, board, sizeof board);
        memcpy(extras->board_ask_name, name, sizeof name);
    }
}

// The board's view and its top runs' ghosts, as the host has them at this frame's start.
static void extras_take_board(Extras* extras) {
    if (extras->board == nullptr) {
        return;
    }
    board_view_take(extras->board, &extras->board_serial);
    for (size_t i = 0; i < _LEVEL_ID_COUNT_ && extras->board_runs != nullptr; ++i) {
        const char* samples = board_ghost_take(i, &extras->board_ghost_serials[i]);
        if (samples == nullptr) {
            continue;
        }
        char error[128] = {};
        if (!ghost_run_parse_samples(&extras->board_runs[i], samples, strlen(samples), error,
                                     sizeof error)) {
            extras->board_runs[i].n_samples = 0;
        }
    }
}

// Whether the menu asks now whether to post to the board.
static bool_t extras_board_asking(const Extras* extras, const GameState* game_state) {
    return extras->board_ask && extras->board_finished && game_state->state_id == GAME_STATE_MENU;
}

static bool_t extras_has_board_ghost(const Extras* extras, size_t level) {
    return extras->board_runs != nullptr && extras->board != nullptr &&
           extras->board->levels[level].has_ghost && extras->board_runs[level].n_samples > 0;
}

static bool_t extras_has_par(const Extras* extras, size_t level) {
    return extras->par_runs != nullptr && extras->meta_key[level][0] == '\0' &&
           extras->par_runs[level].n_samples > 0;
}

// With a board's top run to race: the ghost raced now and the one SQUARE chooses next, in the
// order of the best run, the par run, the board's top run, each only when there is one.
static ExtrasGhostKind extras_ghost_now(const Extras* extras, size_t level, bool_t has_best) {
    if (extras->race_board[level]) {
        return EXTRAS_GHOST_BOARD;
    }
    if (extras_has_par(extras, level) && (extras->race_par[level] || !has_best)) {
        return EXTRAS_GHOST_PAR;
    }
    return has_best ? EXTRAS_GHOST_BEST : EXTRAS_GHOST_NONE;
}

static ExtrasGhostKind extras_ghost_after(const Extras* extras, size_t level, bool_t has_best) {
    const ExtrasGhostKind now = extras_ghost_now(extras, level, has_best);
    if (now == EXTRAS_GHOST_BOARD) {
        return has_best ? EXTRAS_GHOST_BEST
                        : (extras_has_par(extras, level) ? EXTRAS_GHOST_PAR : EXTRAS_GHOST_BOARD);
    }
    if (now == EXTRAS_GHOST_BEST && extras_has_par(extras, level)) {
        return EXTRAS_GHOST_PAR;
    }
    return EXTRAS_GHOST_BOARD;
}

void extras_before_step(Extras* extras, GameState* game_state) {
    if (!extras->on) {
        return;
    }
    extras_take_board(extras);
    if (extras_board_asking(extras, game_state)) {
        // The answer, once; the buttons that answer it do nothing else.
        if (input_button_pressed(INPUT_BUTTON_CROSS) || input_button_pressed(INPUT_BUTTON_START)) {
            board_answer(1);
            extras->board_ask = 0;
        } else if (input_button_pressed(INPUT_BUTTON_CIRCLE)) {
            board_answer(0);
            extras->board_ask = 0;
        }
        latch.uiMake &= ~(uint32_t)(INPUT_BUTTON_CROSS | INPUT_BUTTON_CIRCLE | INPUT_BUTTON_START |
                                    INPUT_BUTTON_SQUARE);
    }
    // START chooses the highlighted level as cross does, within the menu's own update.
    if (game_state->state_id == GAME_STATE_MENU && input_button_pressed(INPUT_BUTTON_START)) {
        latch.uiMake |= INPUT_BUTTON_CROSS;
    }
    if (game_state->state_id == GAME_STATE_MENU && input_button_pressed(INPUT_BUTTON_SQUARE) &&
        game_state->buttons.highlighted_idx < game_state->buttons.n_buttons) {
        const size_t level = game_state->buttons_data[game_state->buttons.highlighted_idx].level_id;
        if (level < _LEVEL_ID_COUNT_ && extras_has_board_ghost(extras, level)) {
            // Best, par, the board's top run, and round again.
            const ExtrasGhostKind after =
                extras_ghost_after(extras, level, extras->has_best_run[level]);
            extras->race_par[level] = after == EXTRAS_GHOST_PAR;
            extras->race_board[level] = after == EXTRAS_GHOST_BOARD;
        } else if (level < _LEVEL_ID_COUNT_) {
            extras->race_par[level] = !extras->race_par[level];
            extras->race_board[level] = 0;
        }
    }
    if (input_button_pressed(INPUT_BUTTON_NOTE)) {
        extras->ghost_shown = !extras->ghost_shown;
    }
}

// A closed goal touched in this frame: the objectives still off, shown for a moment.
static void extras_follow_goal(Extras* extras, const GameState* game_state) {
    const Level* level = game_state->level;
    if (!extras->on || game_state->state_id != GAME_STATE_LEVEL || level == nullptr ||
        game_state->level_failed || game_state->player == nullptr) {
        extras->goal_touched = 0;
        return;
    }
    const float clock = level->level_clock.current_time;
    if (clock < extras->closed_goal_clock) {
        extras->closed_goal_clock = -1.0f; // the level began again
    }
    // Touching as the player's own test of the open goal has it (touching counts).
    const bool_t touching = !level->goal.active &&
                            rect_within_rect(&game_state->player->collider.bbox, &level->goal.bbox);
    if (touching && !extras->goal_touched) {
        uint32_t off = 0;
        for (size_t i = 0; i < level->n_objectives; ++i) {
            off += level->objectives[i].active ? 0 : 1;
        }
        extras->closed_goal_clock = clock;
        extras->closed_goal_left = off;
    }
    extras->goal_touched = touching;
}

void extras_after_step(Extras* extras, const Save* save, const GameState* game_state) {
    extras_follow_goal(extras, game_state);
    if (game_state->state_id == GAME_STATE_LEVEL && game_state->end_level_timer.running) {
        extras->board_finished = 1;
    }
    for (size_t i = 0; i < _LEVEL_ID_COUNT_ && extras->on; ++i) {
        extras->has_best_run[i] = save_level_record(save, (LevelID)i)->best_run.n_samples > 0;
    }
    // The host pauses a level being played when the player looks away, with START.
    system_set_pausable(extras->on && game_state->state_id == GAME_STATE_LEVEL &&
                        game_state->level != nullptr && !game_state->level_failed &&
                        !game_state->paused && !game_state->end_level_timer.running);
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        if (strcmp(extras->meta_key[i], save->level_keys[i]) != 0) {
            extras_load_meta(extras, i);
            // Followed as the save follows it, so that it is read once for each change.
            snprintf(extras->meta_key[i], sizeof extras->meta_key[i], "%s", save->level_keys[i]);
            extras->title_level = -2; // the title names it anew
        }
    }
}

ExtrasMedal extras_medal(float time, float par_time) {
    if (time < 0.0f || !(par_time > 0.0f)) {
        return EXTRAS_MEDAL_NONE;
    }
    if (time <= par_time) {
        return EXTRAS_MEDAL_GOLD;
    }
    if (time <= par_time * 1.25f) {
        return EXTRAS_MEDAL_SILVER;
    }
    if (time <= par_time * 1.5f) {
        return EXTRAS_MEDAL_BRONZE;
    }
    return EXTRAS_MEDAL_NONE;
}

// A time as the clock shows it, in whole milliseconds.
static int64_t extras_shown_ms(float time) {
    const LevelClockFormatted f = level_clock_format(time);
    return ((int64_t)f.minutes * 60 + (int64_t)f.seconds) * 1000 + (int64_t)f.milliseconds;
}

void extras_format_delta(float time, float reference, char* text, size_t size) {
    const int64_t delta = extras_shown_ms(time) - extras_shown_ms(reference);
    const int64_t magnitude = delta < 0 ? -delta : delta;
    // The same time shown: neither ahead nor behind, no sign.
    const char* sign = delta < 0 ? "-" : (delta > 0 ? "+" : "");
    const int64_t minutes = magnitude / 60000;
    if (minutes > 0) {
        snprintf(text, size, "%s%lld:%02lld.%03lld", sign, (long long)minutes,
                 (long long)(magnitude / 1000 % 60), (long long)(magnitude % 1000));
    } else {
        snprintf(text, size, "%s%lld.%03lld", sign, (long long)(magnitude / 1000),
                 (long long)(magnitude % 1000));
    }
}

void extras_format_time(float time, char* text, size_t size) {
    const LevelClockFormatted f = level_clock_format(time);
    snprintf(text, size, "%u:%02u.%03u", (unsigned)f.minutes, (unsigned)f.seconds,
             (unsigned)f.milliseconds);
}

// A level's name, or "Level N" when it has none.
static void extras_level_name(const Extras* extras, size_t level, char* text, size_t size) {
    if (extras->meta[level].name[0] != '\0') {
        snprintf(text, size, "%s", extras->meta[level].name);
    } else if (extras->meta_key[level][0] != '\0') {
        snprintf(text, size, "a level of its own");
    } else {
        snprintf(text, size, "Level %zu", level + 1);
    }
}

// A translucent panel, clipped to the screen.
static void extras_panel(int x, int y, int width, int height, const Color* color) {
    const int x0 = x < 0 ? 0 : x;
    const int x1 = x + width > SCREEN_WIDTH ? SCREEN_WIDTH : x + width;
    for (int row = y < 0 ? 0 : y; row < y + height && row < SCREEN_HEIGHT; ++row) {
        if (x1 > x0) {
            paint_span((size_t)row * BUFFER_WIDTH + (size_t)x0, (size_t)(x1 - x0), color);
        }
    }
}

static int extras_centred(const Extras* extras, int y, const char* text, const Color* color,
                          int scale) {
    const int width = extras_text_width(text, scale);
    return extras_text_draw(&extras->font, (SCREEN_WIDTH - width) / 2, y, text, color, scale);
}

static void extras_draw_medal(const Extras* extras, ExtrasMedal medal, int x, int y) {
    if (medal < _EXTRAS_MEDAL_COUNT_) {
        sprite_draw(&extras->medals[medal], x, y, 1.0f, 0, 0);
    }
}

// A ring of one pixel just outside the attack ring's band (which runs from the circle's edge two
// pixels out), each pixel painted once.
static void extras_draw_ring_edge(const GameState* game_state) {
    const Player* player = game_state->player;
    const Vec2 centre_world = rect_center(&player->collider.bbox);
    const Vec2 centre = game_state_camera_transform(game_state, &centre_world);
    const float outer = player->attack_radius + 4.0f;
    const float inner = player->attack_radius + 3.0f;
    if (!(outer > 4.0f) || !(outer < 4096.0f) || !(centre.x > -8192.0f && centre.x < 8192.0f) ||
        !(centre.y > -8192.0f && centre.y < 8192.0f)) {
        return;
    }
    const int top = (int)floorf(centre.y - outer);
    const int bottom = (int)ceilf(centre.y + outer);
    for (int y = top < 0 ? 0 : top; y <= bottom && y < SCREEN_HEIGHT; ++y) {
        const float dy = (float)y + 0.5f - centre.y;
        const float o2 = outer * outer - dy * dy;
        if (o2 < 0.0f) {
            continue;
        }
        const float i2 = inner * inner - dy * dy;
        const float half_out = sqrtf(o2);
        const float half_in = i2 > 0.0f ? sqrtf(i2) : 0.0f;
        // Left and right runs, [x0, x1) each; they never overlap, as half_in >= 0.
        const int runs[2][2] = {
            {(int)floorf(centre.x - half_out), (int)floorf(centre.x - half_in) + 1},
            {(int)ceilf(centre.x + half_in), (int)ceilf(centre.x + half_out) + 1},
        };
        int previous_end = -1;
        for (const auto& run : runs) {
            int x0 = run[0] < 0 ? 0 : run[0];
            const int x1 = run[1] > SCREEN_WIDTH ? SCREEN_WIDTH : run[1];
            x0 = x0 < previous_end ? previous_end : x0;
            if (x1 > x0) {
                paint_span((size_t)y * BUFFER_WIDTH + (size_t)x0, (size_t)(x1 - x0),
                           &EXTRAS_RING_EDGE);
                previous_end = x1;
            }
        }
    }
}

// Text on a panel of its own, padded by pad pixels; returns the text's width.
static int extras_text_on_panel(const Extras* extras, int x, int y, const char* text,
                                const Color* color, int scale, int pad) {
    const int width = extras_text_width(text, scale);
    extras_panel(x - pad, y - pad, width + 2 * pad, 8 * scale + 2 * pad, &EXTRAS_PANEL);
    return extras_text_draw(&extras->font, x, y, text, color, scale);
}

static void extras_centred_on_panel(const Extras* extras, int y, const char* text,
                                    const Color* color, int scale, int pad) {
    const int width = extras_text_width(text, scale);
    extras_text_on_panel(extras, (SCREEN_WIDTH - width) / 2, y, text, color, scale, pad);
}

// The medal to win next on a level with best time best, and the time it asks for; NONE when
// every medal is won (or the level has no par).
static ExtrasMedal extras_next_medal(float best, float par, float* time) {
    if (!(par > 0.0f)) {
        return EXTRAS_MEDAL_NONE;
    }
    const ExtrasMedal held = extras_medal(best, par);
    if (held == EXTRAS_MEDAL_GOLD) {
        return EXTRAS_MEDAL_NONE;
    }
    const ExtrasMedal next =
        held == EXTRAS_MEDAL_NONE ? EXTRAS_MEDAL_BRONZE : (ExtrasMedal)((uint32_t)held - 1);
    *time = par * medal_factors[next];
    return next;
}

ExtrasGhostKind extras_raced_ghost(const Extras* extras, const Save* save,
                                   const GameState* game_state, const GhostRun** run) {
    *run = nullptr;
    const size_t level = game_state->level_id;
    if (level >= _LEVEL_ID_COUNT_) {
        return EXTRAS_GHOST_NONE;
    }
    const GhostRun* best = save_shown_ghost(save, game_state);
    // A served level is none of the disc's: the par run is not its own.
    const GhostRun* par = extras->par_runs != nullptr && extras->meta_key[level][0] == '\0'
                              ? &extras->par_runs[level]
                              : nullptr;
    const bool_t has_best = best != nullptr && best->n_samples > 0;
    const bool_t has_par = par != nullptr && par->n_samples > 0;
    if (extras->race_board[level] && extras_has_board_ghost(extras, level)) {
        *run = &extras->board_runs[level];
        return EXTRAS_GHOST_BOARD;
    }
    if (has_par && (extras->race_par[level] || !has_best)) {
        *run = par;
        return EXTRAS_GHOST_PAR;
    }
    if (has_best) {
        *run = best;
        return EXTRAS_GHOST_BEST;
    }
    return EXTRAS_GHOST_NONE;
}

// The board's part of the menu, above the title: the highlighted level's top three with their
// medals, and the player's own place and last run's state.
static void extras_draw_board(const Extras* extras, size_t level) {
    const BoardView* view = extras->board;
    if (view == nullptr || !view->on || level >= BOARD_LEVELS) {
        return;
    }
    const BoardLevel* board = &view->levels[level];
    const float par = extras->meta[level].par_time;
    char line[128] = {};
    if (board->known) {
        snprintf(line, sizeof line, "board %s  \xc2\xb7  %u time%s%s", view->address,
                 (unsigned)board->total, board->total == 1 ? "" : "s",
                 view->reachable ? "" : "  \xc2\xb7  offline");
    } else {
        snprintf(line, sizeof line, "board %s  \xc2\xb7  %s", view->address,
                 view->reachable ? "no answer for this level yet" : "offline");
    }
    extras_centred(extras, 3, line, &EXTRAS_INK_DIM, 1);
    // The top three on one line: rank, medal, name, time.
    char entries[BOARD_TOP][64] = {};
    int width = 0;
    for (uint32_t i = 0; i < board->n_top && i < BOARD_TOP; ++i) {
        const BoardEntry* entry = &board->top[i];
        char time[24] = {};
        extras_format_time(entry->time, time, sizeof time);
        // Names cut to twelve letters: three entries fit the screen's width.
        snprintf(entries[i], sizeof entries[i], "%u. %.12s %s", (unsigned)entry->rank,
                 entry->name[0] != '\0' ? entry->name : entry->fingerprint, time);
        width += extras_text_width(entries[i], 1) + 16 + (i > 0 ? 14 : 0);
    }
    int x = (SCREEN_WIDTH - width) / 2;
    for (uint32_t i = 0; i < board->n_top && i < BOARD_TOP; ++i) {
        x += i > 0 ? 14 : 0;
        const ExtrasMedal medal = extras_medal(board->top[i].time, par);
        extras_draw_medal(extras, medal, x, 12);
        x += 16;
        x += extras_text_draw(&extras->font, x, 15, entries[i],
                              i == 0 ? &EXTRAS_BOARD_TINT : &EXTRAS_INK, 1);
    }
    // The player's place, and what became of the last run posted.
    char own[BOARD_NAME_MAX + 64] = {};
    if (board->own_rank > 0) {
        char time[24] = {};
        extras_format_time(board->own_time, time, sizeof time);
        snprintf(own, sizeof own, "%.16s: #%u of %u, %s", view->name, (unsigned)board->own_rank,
                 (unsigned)board->total, time);
    } else {
        snprintf(own, sizeof own, "%.16s: no time posted", view->name);
    }
    char status[BOARD_REASON_MAX + 48] = {};
    char time[24] = {};
    // The run's time, unless it is the one the board shows already.
    if (!(board->own_rank > 0 && float_equal(board->own_time, board->status_time))) {
        extras_format_time(board->status_time, time, sizeof time);
    }
    const Color* color = &EXTRAS_INK_DIM;
    switch (board->status) {
    case BOARD_RUN_HELD:
        snprintf(status, sizeof status, "%s not posted yet", time);
        break;
    case BOARD_RUN_QUEUED:
        snprintf(status, sizeof status, "%s queued, sent when the board answers", time);
        break;
    case BOARD_RUN_PENDING:
        snprintf(status, sizeof status, "%s pending: the board verifies it", time);
        break;
    case BOARD_RUN_VERIFIED:
        snprintf(status, sizeof status, "%s verified", time);
        color = &EXTRAS_FASTER;
        break;
    case BOARD_RUN_REJECTED:
        snprintf(status, sizeof status, "%s rejected: %.36s", time, board->reason);
        color = &EXTRAS_SLOWER;
        break;
    case BOARD_RUN_NONE:
        break;
    }
    if (status[0] == ' ') {
        memmove(status, status + 1, strlen(status)); // no time before the word
    }
    const int own_width = extras_text_width(own, 1);
    const int status_width = status[0] != '\0' ? 18 + extras_text_width(status, 1) : 0;
    x = (SCREEN_WIDTH - own_width - status_width) / 2;
    x += extras_text_draw(&extras->font, x, 29, own, &EXTRAS_INK, 1);
    if (status[0] != '\0') {
        x += extras_text_draw(&extras->font, x, 29, "  \xc2\xb7  ", &EXTRAS_INK_DIM, 1);
        extras_text_draw(&extras->font, x, 29, status, color, 1);
    }
}

// "Post your times to BOARD as NAME?", over the level's lines, until answered.
static void extras_draw_board_question(const Extras* extras) {
    char line[128] = {};
    extras_panel(40, 172, SCREEN_WIDTH - 80, 92, &EXTRAS_PAUSE_PANEL);
    snprintf(line, sizeof line, "post your times to %s", extras->board_ask_board);
    extras_centred(extras, 182, line, &EXTRAS_WHITE, 1);
    snprintf(line, sizeof line, "as %s?", extras->board_ask_name);
    extras_centred(extras, 196, line, &EXTRAS_WHITE, 2);
    extras_centred(extras, 220, "sent: each new best's run replay, your name,", &EXTRAS_WHITE, 1);
    extras_centred(extras, 231, "your key's public half; nothing else", &EXTRAS_WHITE, 1);
    extras_centred(extras, 248, "Z: yes  \xc2\xb7  X: no", &EXTRAS_WHITE, 1);
}

static void extras_draw_menu(const Extras* extras, const Save* save, const GameState* game_state) {
    const UIButtonCollection* buttons = &game_state->buttons;
    extras_centred(extras, 44, "ZELTO", &EXTRAS_INK, 4);
    extras_centred(extras, 82, "a time trial in fourteen levels", &EXTRAS_INK_DIM, 1);
    // Every button's number under it, and under that the medal its best has won.
    for (size_t i = 0; i < buttons->n_buttons; ++i) {
        const UIButton* button = &buttons->buttons[i];
        char number[24] = {};
        snprintf(number, sizeof number, "%zu", i + 1);
        const int width = button->sprite != nullptr ? button->sprite->meta.width : 0;
        const int height = button->sprite != nullptr ? button->sprite->meta.height : 0;
        const int x = (int)button->position.x + (width - extras_text_width(number, 1)) / 2;
        const int y = (int)button->position.y + height + 4;
        extras_text_draw(&extras->font, x, y, number,
                         i == buttons->highlighted_idx ? &EXTRAS_INK : &EXTRAS_INK_DIM, 1);
        const size_t level = game_state->buttons_data[i].level_id;
        if (level < _LEVEL_ID_COUNT_) {
            const ExtrasMedal medal = extras_medal(
                save_level_record(save, (LevelID)level)->best_time, extras->meta[level].par_time);
            const int medal_width =
                medal < _EXTRAS_MEDAL_COUNT_ ? extras->medals[medal].meta.width : 0;
            extras_draw_medal(extras, medal, (int)button->position.x + (width - medal_width) / 2,
                              y + 11);
        }
    }
    const size_t level = game_state->buttons_data[buttons->highlighted_idx].level_id;
    char name[LEVEL_META_NAME_MAX + 16] = {};
    char line[96] = {};
    extras_level_name(extras, level, name, sizeof name);
    snprintf(line, sizeof line, "%zu  %s", level + 1, name);
    extras_centred(extras, 182, line, &EXTRAS_INK, 2);

    const SaveLevel* kept = save_level_record(save, (LevelID)level);
    const float par = extras->meta[level].par_time;
    char best[32] = "-:--.---";
    char par_text[32] = "-:--.---";
    if (!float_equal(kept->best_time, SAVE_NO_TIME)) {
        extras_format_time(kept->best_time, best, sizeof best);
    }
    if (par > 0.0f) {
        extras_format_time(par, par_text, sizeof par_text);
    }
    snprintf(line, sizeof line, "best %s    par %s", best, par_text);
    const int width = extras_text_width(line, 1) + 18;
    const int x = (SCREEN_WIDTH - width) / 2;
    extras_text_draw(&extras->font, x, 206, line, &EXTRAS_INK, 1);
    extras_draw_medal(extras, extras_medal(kept->best_time, par), x + width - 13, 204);
    float next_time = 0.0f;
    const ExtrasMedal next = extras_next_medal(kept->best_time, par, &next_time);
    if (next < _EXTRAS_MEDAL_COUNT_) {
        char time[32] = {};
        extras_format_time(next_time, time, sizeof time);
        snprintf(line, sizeof line, "next: %s in %s", medal_names[next], time);
    } else if (par > 0.0f) {
        snprintf(line, sizeof line, "every medal won");
    } else {
        line[0] = '\0';
    }
    if (kept->finished > 0) {
        char count[48] = {};
        snprintf(count, sizeof count, "%sfinished %u time%s", line[0] != '\0' ? "  \xc2\xb7  " : "",
                 (unsigned)kept->finished, kept->finished == 1 ? "" : "s");
        strncat(line, count, sizeof line - strlen(line) - 1);
    }
    extras_centred(extras, 218, line, &EXTRAS_INK_DIM, 1);
    // The ghost its runs race.
    GameState shown = *game_state;
    shown.level_id = (LevelID)level;
    shown.end_level_timer.running = 0;
    const GhostRun* run = nullptr;
    const ExtrasGhostKind kind = extras_raced_ghost(extras, save, &shown, &run);
    const bool_t has_par = extras->par_runs != nullptr && extras->meta_key[level][0] == '\0' &&
                           extras->par_runs[level].n_samples > 0;
    const bool_t has_board = extras_has_board_ghost(extras, level);
    if (has_board) {
        // Best, par, the board's top run: A says which comes next.
        const char* const words[] = {"", "your best run", "the par run", "the board's top run"};
        const ExtrasGhostKind after =
            extras_ghost_after(extras, level, save_shown_ghost(save, &shown)->n_samples > 0);
        char ghost[96] = {};
        snprintf(ghost, sizeof ghost, "ghost: %s  \xc2\xb7  A: %s", words[kind], words[after]);
        extras_centred(extras, 230, ghost,
                       kind == EXTRAS_GHOST_BOARD ? &EXTRAS_BOARD_TINT
                       : kind == EXTRAS_GHOST_PAR ? &EXTRAS_PAR_TINT
                                                  : &EXTRAS_BEST_TINT,
                       1);
    } else if (kind == EXTRAS_GHOST_PAR) {
        const GhostRun* best_run = save_shown_ghost(save, &shown);
        extras_centred(extras, 230,
                       best_run->n_samples > 0 ? "ghost: the par run  \xc2\xb7  A: your best run"
                                               : "ghost: the par run",
                       &EXTRAS_PAR_TINT, 1);
    } else if (kind == EXTRAS_GHOST_BEST) {
        extras_centred(extras, 230,
                       has_par ? "ghost: your best run  \xc2\xb7  A: the par run"
                               : "ghost: your best run",
                       &EXTRAS_BEST_TINT, 1);
    }
    extras_centred(extras, 252, "Z: start \xc2\xb7 arrows: choose", &EXTRAS_INK, 1);
    extras_draw_board(extras, level);
    if (extras_board_asking(extras, game_state)) {
        extras_draw_board_question(extras);
    }
}

// A ghost: the pose's opaque pixels in the ghost's own tint (an eighth of the character's
// colour kept, so that its shape reads), at EXTRAS_GHOST_ALPHA: never the look-ahead copy's
// plain faint character.
static void extras_draw_tinted(const Sprite* sprite, int x, int y, bool_t flip_x,
                               const Color* tint) {
    const int width = sprite->meta.width;
    for (int sy = 0; sy < sprite->meta.height; ++sy) {
        const int py = y + sy;
        if (py < 0 || py >= SCREEN_HEIGHT) {
            continue;
        }
        for (int sx = 0; sx < width; ++sx) {
            const int px = x + sx;
            if (px < 0 || px >= SCREEN_WIDTH) {
                continue;
            }
            const Color pixel =
                sprite->bitmap[(size_t)sy * (size_t)width + (size_t)(flip_x ? width - 1 - sx : sx)];
            if (pixel.alpha == 0) {
                continue;
            }
            const Color painted = {(u8_t)((pixel.red + 7 * tint->red) / 8),
                                   (u8_t)((pixel.green + 7 * tint->green) / 8),
                                   (u8_t)((pixel.blue + 7 * tint->blue) / 8),
                                   (u8_t)((float)pixel.alpha * EXTRAS_GHOST_ALPHA)};
            screen_buffer_paint((size_t)py * BUFFER_WIDTH + (size_t)px, &painted);
        }
    }
}

static void extras_draw_ghost(const Extras* extras, const Save* save, const GameState* game_state) {
    const GhostRun* run = nullptr;
    const ExtrasGhostKind kind = extras_raced_ghost(extras, save, game_state, &run);
    if (run == nullptr) {
        return; // no ghost to race
    }
    const GhostSample* sample =
        ghost_run_sample_at(run, game_state->level->level_clock.current_time);
    if (!extras->ghost_shown || sample == nullptr || sample->sprite >= _SPRITE_ID_COUNT_) {
        return;
    }
    const Vec2 screen = game_state_camera_transform(game_state, &sample->position);
    if (!(screen.x > -4096.0f && screen.x < 4096.0f && screen.y > -4096.0f && screen.y < 4096.0f)) {
        return;
    }
    const Sprite* sprite = &all_sprites[sample->sprite];
    if (sprite->bitmap != nullptr) {
        extras_draw_tinted(sprite, (int)screen.x, (int)screen.y, sample->flip_x,
                           kind == EXTRAS_GHOST_PAR     ? &EXTRAS_PAR_TINT
                           : kind == EXTRAS_GHOST_BOARD ? &EXTRAS_BOARD_TINT
                                                        : &EXTRAS_BEST_TINT);
    }
}

// A pointer at the screen's edge toward a point off screen: a small triangle, its tip toward
// the point, inside a margin of the edge (a wider one at the top, below the clock and the
// objectives' counter).
static void extras_draw_pointer(const Vec2* target) {
    const float cx = (float)SCREEN_WIDTH * 0.5f;
    const float cy = (float)SCREEN_HEIGHT * 0.5f;
    const float dx = target->x - cx;
    const float dy = target->y - cy;
    const float margin = 9.0f;
    const float top_margin = 40.0f;
    // Where the line from the centre leaves the screen less the margins.
    const float sx = fabsf(dx) > 0.0f ? (cx - margin) / fabsf(dx) : 1e9f;
    const float sy = fabsf(dy) > 0.0f ? (cy - (dy < 0.0f ? top_margin : margin)) / fabsf(dy) : 1e9f;
    const float scale = sx < sy ? sx : sy;
    const float length = sqrtf(dx * dx + dy * dy);
    if (!(length > 0.0f) || !(scale < 1.0f)) {
        return;
    }
    const Vec2 tip = {cx + dx * scale, cy + dy * scale};
    const Vec2 along = {dx / length, dy / length};
    const Vec2 across = {-along.y, along.x};
    // The triangle: its tip, and its base 7 px behind, 5 px either side.
    const Vec2 corners[3] = {
        {tip.x + along.x * 4.0f, tip.y + along.y * 4.0f},
        {tip.x - along.x * 5.0f + across.x * 5.0f, tip.y - along.y * 5.0f + across.y * 5.0f},
        {tip.x - along.x * 5.0f - across.x * 5.0f, tip.y - along.y * 5.0f - across.y * 5.0f},
    };
    const int x0 = (int)floorf(tip.x - 7.0f);
    const int y0 = (int)floorf(tip.y - 7.0f);
    for (int y = y0 < 0 ? 0 : y0; y <= y0 + 14 && y < SCREEN_HEIGHT; ++y) {
        for (int x = x0 < 0 ? 0 : x0; x <= x0 + 14 && x < SCREEN_WIDTH; ++x) {
            const float px = (float)x + 0.5f;
            const float py = (float)y + 0.5f;
            float edges[3] = {};
            for (int k = 0; k < 3; ++k) {
                const Vec2 a = corners[k];
                const Vec2 b = corners[(k + 1) % 3];
                edges[k] = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
            }
            const bool_t inside = (edges[0] >= 0.0f && edges[1] >= 0.0f && edges[2] >= 0.0f) ||
                                  (edges[0] <= 0.0f && edges[1] <= 0.0f && edges[2] <= 0.0f);
            if (!inside) {
                continue;
            }
            // An edge of ink a pixel wide: a pixel within a pixel of a side.
            bool_t edge = 0;
            for (int k = 0; k < 3 && !edge; ++k) {
                const Vec2 a = corners[k];
                const Vec2 b = corners[(k + 1) % 3];
                const float side = sqrtf((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
                edge = side > 0.0f && fabsf(edges[k]) / side < 1.0f;
            }
            screen_buffer_paint((size_t)y * BUFFER_WIDTH + (size_t)x,
                                edge ? &EXTRAS_POINTER_EDGE : &EXTRAS_POINTER);
        }
    }
}

// A pointer toward each objective still off outside the screen, the nearest few; once every
// one is on, toward the open goal when it is off screen.
static void extras_draw_pointers(const GameState* game_state) {
    const Level* level = game_state->level;
    Vec2 targets[EXTRAS_POINTERS_MAX] = {};
    float distances[EXTRAS_POINTERS_MAX] = {};
    size_t count = 0;
    const Vec2 focus = game_state->camera_focus;
    const auto consider = [&](const Vec2& world, float half_width, float half_height) {
        const Vec2 screen = game_state_camera_transform(game_state, &world);
        if (screen.x + half_width >= 0.0f && screen.x - half_width < (float)SCREEN_WIDTH &&
            screen.y + half_height >= 0.0f && screen.y - half_height < (float)SCREEN_HEIGHT) {
            return; // on screen, at least in part
        }
        const float dx = world.x - focus.x;
        const float dy = world.y - focus.y;
        const float distance = dx * dx + dy * dy;
        size_t at = count;
        while (at > 0 && distances[at - 1] > distance) {
            --at;
        }
        if (at >= EXTRAS_POINTERS_MAX) {
            return;
        }
        const size_t last = count < EXTRAS_POINTERS_MAX ? count : EXTRAS_POINTERS_MAX - 1;
        for (size_t k = last; k > at; --k) {
            targets[k] = targets[k - 1];
            distances[k] = distances[k - 1];
        }
        targets[at] = screen;
        distances[at] = distance;
        count = count < EXTRAS_POINTERS_MAX ? count + 1 : count;
    };
    size_t off = 0;
    for (size_t i = 0; i < level->n_objectives; ++i) {
        const LevelObjective* objective = &level->objectives[i];
        if (objective->active) {
            continue;
        }
        ++off;
        const Sprite* sprite = objective->default_sprite;
        const float w = sprite != nullptr ? (float)sprite->meta.width * 0.5f : 8.0f;
        const float h = sprite != nullptr ? (float)sprite->meta.height * 0.5f : 8.0f;
        consider(level_objective_center(objective), w, h);
    }
    if (off == 0 && level->goal.active) {
        consider(rect_center(&level->goal.bbox), (float)level->goal.bbox.width * 0.5f,
                 (float)level->goal.bbox.height * 0.5f);
    }
    for (size_t i = 0; i < count; ++i) {
        extras_draw_pointer(&targets[i]);
    }
}

static void extras_draw_pause(const Extras* extras) {
    // A panel of its own under the words, over the pause's own veil: no line of the level shows
    // through it.
    extras_panel(150, 58, 180, 136, &EXTRAS_PAUSE_PANEL);
    extras_centred(extras, 70, "PAUSED", &EXTRAS_WHITE, 3);
    const char* const lines[] = {"Enter: resume", "Backspace: restart", "X: menu",
                                 "arrows: look around"};
    int y = 118;
    for (const char* line : lines) {
        extras_centred(extras, y, line, &EXTRAS_WHITE, 1);
        y += 16;
    }
}

// The rows of the splits table at most; a run with more shows its last ones.
#define EXTRAS_SPLIT_ROWS 6

static void extras_draw_result(const Extras* extras, const Save* save,
                               const GameState* game_state) {
    const size_t level_index = game_state->level_id;
    const Level* level = game_state->level;
    const float time = level->level_clock.current_time;
    // The save has kept the run at its goal; its end screen shows the best from before it.
    const float best = save_shown_best(save, game_state);
    uint32_t n_best_splits = 0;
    const float* best_splits = save_shown_splits(save, game_state, &n_best_splits);
    // The run's splits in the order they were taken.
    uint32_t order[SAVE_MAX_SPLITS] = {};
    uint32_t n_order = 0;
    if (save->run_level == game_state->level_id && save->run_n_splits == level->n_objectives) {
        for (uint32_t i = 0; i < save->run_n_splits; ++i) {
            if (float_equal(save->run_splits[i], SAVE_NO_TIME)) {
                continue;
            }
            uint32_t at = n_order++;
            while (at > 0 && save->run_splits[order[at - 1]] > save->run_splits[i]) {
                order[at] = order[at - 1];
                --at;
            }
            order[at] = i;
        }
    }
    const bool_t compared = n_best_splits == save->run_n_splits && n_best_splits > 0;
    const uint32_t first_row = n_order > EXTRAS_SPLIT_ROWS ? n_order - EXTRAS_SPLIT_ROWS : 0;
    const int rows = (int)(n_order - first_row);
    const int height = 104 + (rows > 0 ? 12 + rows * 10 : 0);
    const int top = (SCREEN_HEIGHT - height) / 2;
    char text[32] = {};
    char line[64] = {};
    extras_panel(120, top, 240, height, &EXTRAS_PANEL);
    extras_format_time(time, text, sizeof text);
    extras_centred(extras, top + 8, text, &EXTRAS_INK, 3);
    if (float_equal(best, SAVE_NO_TIME) || time < best) {
        if (float_equal(best, SAVE_NO_TIME)) {
            snprintf(line, sizeof line, "new best");
        } else {
            char delta[32] = {};
            extras_format_delta(time, best, delta, sizeof delta);
            snprintf(line, sizeof line, "new best  %s", delta);
        }
        extras_centred(extras, top + 40, line, &EXTRAS_GOLD, 2);
    } else {
        extras_format_delta(time, best, line, sizeof line);
        extras_centred(extras, top + 40, line, line[0] == '+' ? &EXTRAS_SLOWER : &EXTRAS_INK, 2);
    }
    const ExtrasMedal medal = extras_medal(time, extras->meta[level_index].par_time);
    if (medal < _EXTRAS_MEDAL_COUNT_) {
        snprintf(line, sizeof line, "%s", medal_names[medal]);
        const int width = extras_text_width(line, 1) + 18;
        const int x = (SCREEN_WIDTH - width) / 2;
        extras_draw_medal(extras, medal, x, top + 63);
        extras_text_draw(&extras->font, x + 18, top + 66, line, &EXTRAS_INK, 1);
    }
    int y = top + 82;
    const int table_x = SCREEN_WIDTH / 2 - 78;
    if (rows > 0) {
        // Over the columns: the objectives in the order taken, the run's time, against the best.
        const int split_x =
            extras_text_draw(&extras->font, table_x, y, "          split", &EXTRAS_INK_DIM, 1);
        if (compared) {
            extras_text_draw(&extras->font, table_x + split_x + 12, y, "vs best", &EXTRAS_INK_DIM,
                             1);
        }
        y += 12;
    }
    for (uint32_t r = first_row; r < n_order; ++r) {
        const uint32_t i = order[r];
        char split[32] = {};
        extras_format_time(save->run_splits[i], split, sizeof split);
        snprintf(line, sizeof line, "%2u/%-2u  %s", (unsigned)(r + 1), (unsigned)n_order, split);
        const int x = table_x;
        const int width = extras_text_draw(&extras->font, x, y, line, &EXTRAS_INK, 1);
        if (compared) {
            char delta[32] = {};
            extras_format_delta(save->run_splits[i], best_splits[i], delta, sizeof delta);
            extras_text_draw(&extras->font, x + width + 12, y, delta,
                             delta[0] == '-' ? &EXTRAS_FASTER
                                             : (delta[0] == '+' ? &EXTRAS_SLOWER : &EXTRAS_INK),
                             1);
        }
        y += 10;
    }
    extras_centred(extras, top + height - 16, "Backspace: again", &EXTRAS_INK_DIM, 1);
    // The level's board under the result: its top time and the player's place on it.
    const BoardView* view = extras->board;
    if (view != nullptr && view->on && level_index < BOARD_LEVELS &&
        view->levels[level_index].known) {
        const BoardLevel* board = &view->levels[level_index];
        char text_top[64] = "no time yet";
        if (board->n_top > 0) {
            char top_time[24] = {};
            extras_format_time(board->top[0].time, top_time, sizeof top_time);
            snprintf(text_top, sizeof text_top, "top %s %s",
                     board->top[0].name[0] != '\0' ? board->top[0].name : board->top[0].fingerprint,
                     top_time);
        }
        char board_line[128] = {};
        if (board->own_rank > 0) {
            snprintf(board_line, sizeof board_line, "board: %s  \xc2\xb7  you #%u of %u", text_top,
                     (unsigned)board->own_rank, (unsigned)board->total);
        } else {
            snprintf(board_line, sizeof board_line, "board: %s", text_top);
        }
        extras_centred_on_panel(extras, top + height + 8, board_line, &EXTRAS_BOARD_TINT, 1, 3);
    }
}

// The split of the objective switched on last, for a moment: the run's time there against the
// best run's at the same objective, or the time itself when there is no best to compare with.
static void extras_draw_split(const Extras* extras, const Save* save, const GameState* game_state) {
    const Level* level = game_state->level;
    const float clock = level->level_clock.current_time;
    if (save->run_level != game_state->level_id || save->run_n_splits != level->n_objectives) {
        return;
    }
    int32_t last = -1;
    uint32_t on = 0;
    for (uint32_t i = 0; i < save->run_n_splits; ++i) {
        const float split = save->run_splits[i];
        if (float_equal(split, SAVE_NO_TIME)) {
            continue;
        }
        ++on;
        if (last < 0 || split >= save->run_splits[last]) {
            last = (int32_t)i;
        }
    }
    if (last < 0 || !(clock - save->run_splits[last] < EXTRAS_MOMENT_SECONDS)) {
        return;
    }
    uint32_t n_best = 0;
    const float* best = save_shown_splits(save, game_state, &n_best);
    char text[48] = {};
    char label[24] = {};
    snprintf(label, sizeof label, "%u/%u", (unsigned)on, (unsigned)save->run_n_splits);
    if (n_best == save->run_n_splits) {
        extras_format_delta(save->run_splits[last], best[last], text, sizeof text);
    } else {
        extras_format_time(save->run_splits[last], text, sizeof text);
    }
    const Color* color =
        n_best != save->run_n_splits
            ? &EXTRAS_INK
            : (text[0] == '-' ? &EXTRAS_FASTER : (text[0] == '+' ? &EXTRAS_SLOWER : &EXTRAS_INK));
    const int width = extras_text_width(label, 1) + 8 + extras_text_width(text, 2);
    const int x = (SCREEN_WIDTH - width) / 2;
    extras_panel(x - 4, 36, width + 8, 24, &EXTRAS_PANEL);
    extras_text_draw(&extras->font, x, 45, label, &EXTRAS_INK_DIM, 1);
    extras_text_draw(&extras->font, x + extras_text_width(label, 1) + 8, 40, text, color, 2);
}

static void extras_draw_level(const Extras* extras, const Save* save, const GameState* game_state) {
    const Level* level = game_state->level;
    if (level == nullptr || game_state->level_failed || game_state->level_id >= _LEVEL_ID_COUNT_) {
        return;
    }
    if (game_state->paused) {
        extras_draw_pause(extras);
        return;
    }
    extras_draw_ring_edge(game_state);
    extras_draw_ghost(extras, save, game_state);
    if (!game_state->end_level_timer.running) {
        extras_draw_pointers(game_state);
    }

    size_t on = 0;
    for (size_t i = 0; i < level->n_objectives; ++i) {
        on += level->objectives[i].active ? 1 : 0;
    }
    char text[64] = {};
    snprintf(text, sizeof text, "%zu/%zu", on, level->n_objectives);
    extras_text_on_panel(extras, SCREEN_WIDTH - 10 - extras_text_width(text, 2), 10, text,
                         &EXTRAS_INK, 2, 4);

    // The best time under the clock's dimmed target (or where the target would be).
    const SaveLevel* kept = save_level_record(save, game_state->level_id);
    const float shown_best = save_shown_best(save, game_state);
    if (!float_equal(shown_best, SAVE_NO_TIME)) {
        const Sprite* digit = level->level_clock.numeric_sprites[0];
        const int digit_height = digit != nullptr ? digit->meta.height : 12;
        const int y =
            10 + (int)((float)digit_height * 1.5f) +
            (!float_equal(level->level_clock.target_time, LEVEL_CLOCK_NO_TARGET) ? digit_height + 4
                                                                                 : 0);
        char best[32] = {};
        extras_format_time(shown_best, best, sizeof best);
        snprintf(text, sizeof text, "best %s", best);
        extras_text_on_panel(extras, 10, y + 2, text, &EXTRAS_INK, 1, 2);
    }

    if (game_state->end_level_timer.running) {
        extras_draw_result(extras, save, game_state);
        return;
    }
    extras_draw_split(extras, save, game_state);
    const float clock = level->level_clock.current_time;
    if (extras->closed_goal_clock >= 0.0f && clock >= extras->closed_goal_clock &&
        clock - extras->closed_goal_clock < EXTRAS_MOMENT_SECONDS && !level->goal.active) {
        snprintf(text, sizeof text, "%u objective%s left", (unsigned)extras->closed_goal_left,
                 extras->closed_goal_left == 1 ? "" : "s");
        extras_centred_on_panel(extras, 96, text, &EXTRAS_INK, 2, 5);
    }
    const char* hint = extras->meta[game_state->level_id].hint;
    if (hint[0] != '\0' && kept->finished == 0 && clock < EXTRAS_HINT_SECONDS) {
        const int width = extras_text_width(hint, 1);
        extras_panel((SCREEN_WIDTH - width) / 2 - 6, 240, width + 12, 18, &EXTRAS_PANEL);
        extras_centred(extras, 245, hint, &EXTRAS_INK, 1);
    }
}

void extras_draw(const Extras* extras, const Save* save, const GameState* game_state,
                 GameStateID drawn) {
    if (!extras->on) {
        return;
    }
    if (drawn == GAME_STATE_MENU) {
        extras_draw_menu(extras, save, game_state);
    } else if (drawn == GAME_STATE_LEVEL) {
        extras_draw_level(extras, save, game_state);
    }
}

const char* extras_title(Extras* extras, const Save* save, const GameState* game_state) {
    const bool_t in_level =
        game_state->state_id == GAME_STATE_LEVEL && game_state->level_id < _LEVEL_ID_COUNT_;
    const int32_t shown_level = in_level ? (int32_t)game_state->level_id : -1;
    uint32_t best_bits = 0;
    // As the level's screen shows it: during the end screen, the best from before the run.
    const float shown_best = in_level ? save_shown_best(save, game_state) : SAVE_NO_TIME;
    if (in_level) {
        memcpy(&best_bits, &shown_best, sizeof best_bits);
    }
    // Most frames change none of what the title shows; formatting it is not free.
    if (shown_level == extras->title_level && best_bits == extras->title_best_bits) {
        return nullptr;
    }
    extras->title_level = shown_level;
    extras->title_best_bits = best_bits;
    char title[EXTRAS_TITLE_MAX] = {};
    if (in_level) {
        const size_t level = game_state->level_id;
        char name[LEVEL_META_NAME_MAX + 16] = {};
        char best[32] = "no best yet";
        extras_level_name(extras, level, name, sizeof name);
        if (!float_equal(shown_best, SAVE_NO_TIME)) {
            char time[24] = {};
            extras_format_time(shown_best, time, sizeof time);
            snprintf(best, sizeof best, "best %s", time);
        }
        if (extras->meta_key[level][0] != '\0') {
            // A served level is none of the fourteen: no number.
            snprintf(title, sizeof title, "Zelto \xe2\x80\x94 %s \xe2\x80\x94 %s", name, best);
        } else {
            snprintf(title, sizeof title, "Zelto \xe2\x80\x94 %zu. %s \xe2\x80\x94 %s", level + 1,
                     name, best);
        }
    } else {
        snprintf(title, sizeof title, "Zelto");
    }
    if (strcmp(title, extras->title) == 0) {
        return nullptr;
    }
    memcpy(extras->title, title, sizeof title);
    return extras->title;
}

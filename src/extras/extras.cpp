#include "extras/extras.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "geometry/rect.h"
#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "level/level.h"
#include "level/level_clock.h"
#include "math/vec2.h"
#include "player/player.h"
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
static const Color EXTRAS_PANEL = {255, 255, 255, 208};
static const Color EXTRAS_PAUSE_PANEL = {11, 1, 25, 150}; // the pause's colour, deeper
// Darker than the ring's yellow, so that its edge reads on white and on the walls' violet.
static const Color EXTRAS_RING_EDGE = {150, 96, 0, 170};

static const char* const medal_paths[_EXTRAS_MEDAL_COUNT_] = {
    RESOURCE("sprites/Medal_Gold.sprite"),
    RESOURCE("sprites/Medal_Silver.sprite"),
    RESOURCE("sprites/Medal_Bronze.sprite"),
};
static const char* const medal_names[_EXTRAS_MEDAL_COUNT_] = {"gold", "silver", "bronze"};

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

void extras_init(Extras* extras, bool_t on, bool_t ghost_shown) {
    *extras = Extras{};
    extras->title_level = -2;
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
}

void extras_before_step(Extras* extras, GameState* game_state) {
    if (!extras->on) {
        return;
    }
    // START chooses the highlighted level as cross does, within the menu's own update.
    if (game_state->state_id == GAME_STATE_MENU && input_button_pressed(INPUT_BUTTON_START)) {
        latch.uiMake |= INPUT_BUTTON_CROSS;
    }
    if (input_button_pressed(INPUT_BUTTON_NOTE)) {
        extras->ghost_shown = !extras->ghost_shown;
    }
}

void extras_after_step(Extras* extras, const Save* save) {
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

static void extras_draw_menu(const Extras* extras, const Save* save, const GameState* game_state) {
    const UIButtonCollection* buttons = &game_state->buttons;
    extras_centred(extras, 44, "ZELTO", &EXTRAS_INK, 4);
    extras_centred(extras, 82, "a time trial in fourteen levels", &EXTRAS_INK_DIM, 1);
    // Every button's number under it.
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
    }
    const size_t level = game_state->buttons_data[buttons->highlighted_idx].level_id;
    char name[LEVEL_META_NAME_MAX + 16] = {};
    char line[96] = {};
    extras_level_name(extras, level, name, sizeof name);
    snprintf(line, sizeof line, "%zu  %s", level + 1, name);
    extras_centred(extras, 170, line, &EXTRAS_INK, 2);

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
    extras_text_draw(&extras->font, x, 198, line, &EXTRAS_INK, 1);
    extras_draw_medal(extras, extras_medal(kept->best_time, par), x + width - 13, 196);
    if (kept->finished > 0) {
        snprintf(line, sizeof line, "finished %u time%s", (unsigned)kept->finished,
                 kept->finished == 1 ? "" : "s");
        extras_centred(extras, 212, line, &EXTRAS_INK_DIM, 1);
    }
    extras_centred(extras, 248, "Z: start \xc2\xb7 arrows: choose", &EXTRAS_INK, 1);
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

static void extras_draw_ghost(const Extras* extras, const Save* save, const GameState* game_state) {
    const GhostRun* run = save_shown_ghost(save, game_state);
    const GhostSample* sample =
        ghost_run_sample_at(run, game_state->level->level_clock.current_time);
    if (!extras->ghost_shown || sample == nullptr || sample->sprite >= _SPRITE_ID_COUNT_) {
        return;
    }
    const Vec2 screen = game_state_camera_transform(game_state, &sample->position);
    if (!(screen.x > -4096.0f && screen.x < 4096.0f && screen.y > -4096.0f && screen.y < 4096.0f)) {
        return;
    }
    sprite_draw(&all_sprites[sample->sprite], (int)screen.x, (int)screen.y, EXTRAS_GHOST_ALPHA,
                sample->flip_x, 0);
}

static void extras_draw_pause(const Extras* extras) {
    // A darker panel under the words, over the pause's own veil.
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

static void extras_draw_result(const Extras* extras, const Save* save,
                               const GameState* game_state) {
    const size_t level = game_state->level_id;
    const float time = game_state->level->level_clock.current_time;
    // The save has kept the run at its goal; its end screen shows the best from before it.
    const float best = save_shown_best(save, game_state);
    char text[32] = {};
    char line[64] = {};
    extras_panel(120, 84, 240, 96, &EXTRAS_PANEL);
    extras_format_time(time, text, sizeof text);
    extras_centred(extras, 94, text, &EXTRAS_INK, 3);
    if (float_equal(best, SAVE_NO_TIME) || time < best) {
        if (float_equal(best, SAVE_NO_TIME)) {
            snprintf(line, sizeof line, "new best");
        } else {
            snprintf(line, sizeof line, "new best  -%.3f", (double)(best - time));
        }
        extras_centred(extras, 128, line, &EXTRAS_GOLD, 2);
    } else {
        snprintf(line, sizeof line, "+%.3f", (double)(time - best));
        extras_centred(extras, 128, line, &EXTRAS_INK, 2);
    }
    const ExtrasMedal medal = extras_medal(time, extras->meta[level].par_time);
    if (medal < _EXTRAS_MEDAL_COUNT_) {
        snprintf(line, sizeof line, "%s", medal_names[medal]);
        const int width = extras_text_width(line, 1) + 18;
        const int x = (SCREEN_WIDTH - width) / 2;
        extras_draw_medal(extras, medal, x, 156);
        extras_text_draw(&extras->font, x + 18, 159, line, &EXTRAS_INK, 1);
    }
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

    size_t on = 0;
    for (size_t i = 0; i < level->n_objectives; ++i) {
        on += level->objectives[i].active ? 1 : 0;
    }
    char text[64] = {};
    snprintf(text, sizeof text, "%zu/%zu", on, level->n_objectives);
    extras_text_draw(&extras->font, SCREEN_WIDTH - 10 - extras_text_width(text, 2), 10, text,
                     &EXTRAS_INK, 2);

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
        extras_text_draw(&extras->font, 10, y, text, &EXTRAS_INK_DIM, 1);
    }

    if (game_state->end_level_timer.running) {
        extras_draw_result(extras, save, game_state);
        return;
    }
    const char* hint = extras->meta[game_state->level_id].hint;
    if (hint[0] != '\0' && kept->finished == 0 &&
        level->level_clock.current_time < EXTRAS_HINT_SECONDS) {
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

// The time-trial loop with the extras on, through the game's own frame: the medals on every menu
// button and the next one to win, the ghost raced (the par run's until there is a best, SQUARE in
// the menu to choose) in a tint of its own, the splits kept with the best run and shown against
// it, a retry from every frame of the end screen with the run already kept, a closed goal's
// word, the pointers toward objectives off screen, and the HUD's words on panels of their own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "committed_run.h"
#include "extras/extras.h"
#include "game_harness.h"
#include "level/level.h"
#include "player/player.h"
#include "geometry/rect.h"
#include "save/save.h"
#include "utils/float_exact.h"

namespace {

namespace fs = std::filesystem;

const unsigned CROSS = PSP_CTRL_CROSS, START = PSP_CTRL_START, SELECT = PSP_CTRL_SELECT,
               CIRCLE = PSP_CTRL_CIRCLE, SQUARE = PSP_CTRL_SQUARE, RIGHT = PSP_CTRL_RIGHT,
               LEFT = PSP_CTRL_LEFT;

// A level's par time as its metadata on the disc gives it.
float par_of(int level) {
    std::ifstream file(std::string(ZELTO_DISC_DIR) + "/resources/levels/Level" +
                       std::to_string(level) + ".meta");
    std::string word;
    while (file >> word) {
        if (word == "par") {
            float par = 0.0f;
            file >> par;
            return par;
        }
    }
    return -1.0f;
}

// The bests of the save the game starts with, each a factor of its level's par (level 3 has
// none: its runs are played here).
struct Kept {
    int level;
    float factor;
    ExtrasMedal medal; // on its button
};
const Kept kept_bests[] = {
    {1, 0.99f, EXTRAS_MEDAL_GOLD}, {2, 1.2f, EXTRAS_MEDAL_SILVER}, {4, 1.4f, EXTRAS_MEDAL_BRONZE},
    {5, 2.0f, EXTRAS_MEDAL_NONE},  {6, 1.0f, EXTRAS_MEDAL_GOLD},
};

float kept_best(int level) {
    for (const Kept& k : kept_bests) {
        if (k.level == level) {
            return par_of(level) * k.factor;
        }
    }
    return SAVE_NO_TIME;
}

std::string stick_folder() {
    return std::string(ZELTO_BINARY_DIR) + "/tests/extras_loop/stick-" +
           std::to_string((long)getpid()) + "/PSP/SAVEDATA/ZELTO";
}

harness::Game& game() {
    static bool made = false;
    if (!made) {
        const std::string folder = stick_folder();
        const std::string stick = folder.substr(0, folder.size() - strlen("/PSP/SAVEDATA/ZELTO"));
        fs::remove_all(stick);
        fs::create_directories(folder);
        std::ofstream save(folder + "/zelto.save");
        save << "zelto-save 3\nserial 0\n";
        for (const Kept& k : kept_bests) {
            char line[160];
            snprintf(line, sizeof line, "level %d target -1 best %.9g finished 1 run 0 splits -\n",
                     k.level, (double)(par_of(k.level) * k.factor));
            save << line;
        }
        save.close();
        setenv("ZELTO_MS0", stick.c_str(), 1);
        setenv("ZELTO_EXTRAS", "1", 1);
        setenv("ZELTO_GHOST", "1", 1);
        made = true;
    }
    return harness::game();
}

const Color* shown_buffer() {
    return static_cast<const Color*>(host_displayed_buffer());
}

Color shown_at(int x, int y) {
    return shown_buffer()[(size_t)y * BUFFER_WIDTH + (size_t)x];
}

bool white(const Color& c) {
    return c.red == 255 && c.green == 255 && c.blue == 255;
}
bool greenish(const Color& c) {
    return c.green > c.red + 60 && c.green > c.blue + 40;
}
bool reddish(const Color& c) {
    return c.red > c.green + 100 && c.red > c.blue + 100 && c.red > 150;
}
bool orange_tinted(const Color& c) {
    return c.red > c.blue + 50 && c.green > c.blue;
}
bool blue_tinted(const Color& c) {
    return c.blue > c.red + 50;
}
// The pointers' colour, and no other of the level's: a red orange.
bool pointer_colour(const Color& c) {
    return c.red >= 200 && c.green >= 60 && c.green <= 120 && c.blue <= 70;
}

// Whether the shown frame has text at (x, y) in scale: where its glyphs are, the frame is not
// white, and elsewhere in its box it is. Drawn for the comparison into the buffer being made,
// which the next frame clears.
bool shows_text_at(int x, int y, const std::string& text, int scale) {
    const Color mark = {1, 2, 3, 255};
    const Color clear = {255, 255, 255, 255};
    screen_buffer_begin_frame(&clear);
    extras_text_draw(&harness::game().clock.extras->font, x, y, text.c_str(), &mark, scale);
    const int width = extras_text_width(text.c_str(), scale);
    bool same = true;
    for (int py = y; py < y + 8 * scale && py < SCREEN_HEIGHT; ++py) {
        for (int px = x; px < x + width && px < SCREEN_WIDTH; ++px) {
            const Color drawn = draw_buffer[(size_t)py * BUFFER_WIDTH + (size_t)px];
            const bool glyph = drawn.red == 1 && drawn.green == 2;
            same = same && glyph == !white(shown_at(px, py));
        }
    }
    return same;
}

bool shows_centred(int y, const std::string& text, int scale) {
    return shows_text_at((SCREEN_WIDTH - extras_text_width(text.c_str(), scale)) / 2, y, text,
                         scale);
}

void to_menu() {
    GameState& state = game().state;
    for (int i = 0; i < 400 && state.state_id != GAME_STATE_MENU; ++i) {
        if (state.state_id == GAME_STATE_LEVEL && !state.end_level_timer.running) {
            harness::frame(0, state.paused ? CIRCLE : START);
        } else {
            harness::frame();
        }
    }
    ASSERT_EQ(state.state_id, GAME_STATE_MENU);
    harness::frame(); // the menu drawn
}

void highlight(size_t index) {
    GameState& state = game().state;
    for (int i = 0; i < 14 && state.buttons.highlighted_idx > index; ++i) {
        harness::frame(0, LEFT);
    }
    for (int i = 0; i < 14 && state.buttons.highlighted_idx < index; ++i) {
        harness::frame(0, RIGHT);
    }
    ASSERT_EQ(state.buttons.highlighted_idx, index);
}

// The level from the menu, to its first frame of play.
void enter(int level) {
    to_menu();
    highlight((size_t)level - 1);
    harness::frame(0, CROSS);
    harness::frame(); // its reset
    ASSERT_EQ(game().state.state_id, GAME_STATE_LEVEL);
    ASSERT_EQ(game().state.level_id, (LevelID)(level - 1));
}

// A committed run from the menu; each frame of it is handed to each_frame (after it is shown)
// with its number, until each_frame returns false or the run ends.
void play_run(int level, const std::function<bool(uint32_t)>& each_frame) {
    to_menu();
    highlight(0);
    const std::string path = faults::committed_run(level);
    ASSERT_FALSE(path.empty());
    InputScript script = {{}, 0};
    std::string why;
    ASSERT_TRUE(input_script_load(path.c_str(), &script, &why)) << why;
    harness::frame(0, 0);
    for (uint32_t k = 2; k <= script.frame_count; ++k) {
        const InputScriptFrame pad = input_script_frame(&script, k);
        harness::frame(pad.held, pad.taps);
        if (!each_frame(k)) {
            return;
        }
    }
}

TEST(ExtrasLoop, DeltasAreShownAsTheClockShowsTimes) {
    struct Case {
        float time, reference;
        const char* shown;
    };
    const Case cases[] = {
        {8.216f, 8.4295f, "-0.213"},   {8.3001f, 8.2201f, "+0.080"}, {172.5f, 2.799f, "+2:49.701"},
        {2.799f, 172.5f, "-2:49.701"}, {8.2161f, 8.2169f, "0.000"},  {61.0f, 1.0f, "+1:00.000"},
    };
    for (const Case& c : cases) {
        char text[32] = {};
        extras_format_delta(c.time, c.reference, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.time << " against " << c.reference;
    }
}

TEST(ExtrasLoop, EveryButtonShowsItsMedalAndTheHighlightedOneTheNextToWin) {
    GameState& state = game().state;
    const Extras* extras = game().clock.extras;
    harness::frame(); // the loading frame
    to_menu();
    for (size_t i = 0; i < state.buttons.n_buttons; ++i) {
        const int level = (int)i + 1;
        ExtrasMedal medal = EXTRAS_MEDAL_NONE;
        for (const Kept& k : kept_bests) {
            medal = k.level == level ? k.medal : medal;
        }
        const UIButton* button = &state.buttons.buttons[i];
        const int x = (int)button->position.x;
        const int y = (int)button->position.y + button->sprite->meta.height + 15;
        SCOPED_TRACE("level " + std::to_string(level));
        if (medal == EXTRAS_MEDAL_NONE) {
            for (int py = y; py < y + 13; ++py) {
                for (int px = x; px < x + button->sprite->meta.width; ++px) {
                    ASSERT_TRUE(white(shown_at(px, py))) << "no medal under the button";
                }
            }
            continue;
        }
        // The medal's sprite, whole, centred under the button.
        const Sprite* sprite = &extras->medals[medal];
        const int mx = x + (button->sprite->meta.width - sprite->meta.width) / 2;
        int matched = 0;
        int opaque = 0;
        for (int sy = 0; sy < sprite->meta.height; ++sy) {
            for (int sx = 0; sx < sprite->meta.width; ++sx) {
                const Color want = sprite->bitmap[sy * sprite->meta.width + sx];
                if (want.alpha != 255) {
                    continue;
                }
                ++opaque;
                const Color got = shown_at(mx + sx, y + sy);
                matched += got.red == want.red && got.green == want.green && got.blue == want.blue;
            }
        }
        EXPECT_GT(opaque, 20);
        EXPECT_EQ(matched, opaque) << "the " << (int)medal << " medal's sprite";
    }

    // The highlighted level's next medal, with the time it asks for.
    struct Next {
        int level;
        ExtrasMedal next;
    };
    const char* names[] = {"gold", "silver", "bronze"};
    const float factors[] = {1.0f, 1.25f, 1.5f};
    const Next nexts[] = {{1, EXTRAS_MEDAL_NONE},
                          {2, EXTRAS_MEDAL_GOLD},
                          {4, EXTRAS_MEDAL_SILVER},
                          {5, EXTRAS_MEDAL_BRONZE},
                          {7, EXTRAS_MEDAL_BRONZE}};
    for (const Next& n : nexts) {
        highlight((size_t)n.level - 1);
        std::string line = "every medal won";
        if (n.next != EXTRAS_MEDAL_NONE) {
            char time[32] = {};
            extras_format_time(par_of(n.level) * factors[n.next], time, sizeof time);
            line = std::string("next: ") + names[n.next] + " in " + time;
        }
        if (!float_equal(kept_best(n.level), SAVE_NO_TIME)) {
            line += "  \xc2\xb7  finished 1 time";
        }
        EXPECT_TRUE(shows_centred(218, line, 1)) << "level " << n.level << ": " << line;
    }
}

// The shown frame's pixels in the sprite of a ghost sample that are the tint's, of its opaque
// ones.
double tinted_share(const GhostSample* sample, bool (*tinted)(const Color&)) {
    const GameState& state = game().state;
    const Sprite* sprite = &all_sprites[sample->sprite];
    const Vec2 screen = game_state_camera_transform(&state, &sample->position);
    int opaque = 0;
    int hits = 0;
    for (int sy = 0; sy < sprite->meta.height; ++sy) {
        for (int sx = 0; sx < sprite->meta.width; ++sx) {
            const int column = sample->flip_x ? sprite->meta.width - 1 - sx : sx;
            const int x = (int)screen.x + sx;
            const int y = (int)screen.y + sy;
            if (sprite->bitmap[sy * sprite->meta.width + column].alpha == 0 || x < 0 ||
                x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT) {
                continue;
            }
            ++opaque;
            hits += tinted(shown_at(x, y)) ? 1 : 0;
        }
    }
    return opaque > 0 ? (double)hits / opaque : 0.0;
}

TEST(ExtrasLoop, ALevelWithNoBestRacesTheParRunInItsOwnTint) {
    harness::Game& g = game();
    harness::frame();
    enter(3);
    const GhostRun* run = nullptr;
    ASSERT_EQ(extras_raced_ghost(g.clock.extras, g.clock.save, &g.state, &run), EXTRAS_GHOST_PAR);
    ASSERT_EQ(run, &g.clock.extras->par_runs[2]);
    ASSERT_GT(run->n_samples, 100u) << "the committed run's ghost, made with the disc";
    // The par run starts where every run starts.
    EXPECT_EQ(run->samples[0].position.x, g.state.player->entity.position.x);
    // Standing still, the par ghost runs off ahead: orange, not the character's colours.
    for (int i = 0; i < 50; ++i) {
        harness::frame();
    }
    const GhostSample* sample = ghost_run_sample_at(run, g.state.level->level_clock.current_time);
    ASSERT_NE(sample, nullptr);
    EXPECT_GT(tinted_share(sample, orange_tinted), 0.7);
    EXPECT_LT(tinted_share(sample, blue_tinted), 0.05);
    to_menu();
}

// Level 3 played as committed: each objective's clock time when it switched on.
std::vector<float> seen_splits;

TEST(ExtrasLoop, TheBestRunKeepsItsSplitsWhichTheNextRunIsShownAgainst) {
    harness::Game& g = game();
    Save* save = g.clock.save;
    harness::frame();
    // The first run: its splits, as the objectives switch on.
    std::vector<float> splits;
    bool reached = false;
    play_run(3, [&](uint32_t) {
        if (g.state.state_id != GAME_STATE_LEVEL || g.state.level_id != LEVEL_ID_THREE) {
            return true;
        }
        const Level* level = g.state.level;
        splits.resize(level->n_objectives, SAVE_NO_TIME);
        for (size_t i = 0; i < level->n_objectives; ++i) {
            if (level->objectives[i].active && float_equal(splits[i], SAVE_NO_TIME)) {
                splits[i] = level->level_clock.current_time;
            }
        }
        reached = reached || g.state.end_level_timer.running;
        return true;
    });
    ASSERT_TRUE(reached);
    seen_splits = splits;
    const SaveLevel* record = &save->levels[2];
    ASSERT_EQ(record->n_splits, splits.size());
    ASSERT_GT(splits.size(), 0u);
    for (size_t i = 0; i < splits.size(); ++i) {
        EXPECT_EQ(record->splits[i], splits[i]) << "objective " << i + 1;
        EXPECT_LT(record->splits[i], record->best_time);
    }
    // On the stick, the very floats.
    std::ifstream file(stick_folder() + "/zelto.save");
    std::string line;
    bool found = false;
    while (std::getline(file, line)) {
        if (line.rfind("level 3 ", 0) != 0) {
            continue;
        }
        found = true;
        const size_t at = line.find(" splits ");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string words = line.substr(at + 8);
        float back[SAVE_MAX_SPLITS] = {};
        uint32_t count = 0;
        ASSERT_TRUE(save_parse_splits(words.data(), words.size(), back, &count)) << line;
        ASSERT_EQ(count, splits.size()) << line;
        for (size_t i = 0; i < splits.size(); ++i) {
            EXPECT_EQ(back[i], splits[i]) << line;
        }
    }
    EXPECT_TRUE(found);

    // The best's splits made slower at the first, third... objective and faster at the others:
    // the same run is then ahead there and behind here, green and red, for a moment.
    SaveLevel* best = &save->levels[2];
    for (size_t i = 0; i < splits.size(); ++i) {
        best->splits[i] = splits[i] + (i % 2 == 0 ? 0.2f : -0.08f);
    }
    struct Seen {
        int green = 0;
        int red = 0;
    };
    std::vector<Seen> popups(splits.size());
    std::vector<float> later(splits.size(), SAVE_NO_TIME);
    Seen table;
    play_run(3, [&](uint32_t) {
        if (g.state.state_id != GAME_STATE_LEVEL || g.state.level_id != LEVEL_ID_THREE) {
            return true;
        }
        const Level* level = g.state.level;
        const float clock = level->level_clock.current_time;
        if (g.state.end_level_timer.running) {
            for (int y = 0; y < SCREEN_HEIGHT; ++y) {
                for (int x = 120; x < 360; ++x) {
                    table.green += greenish(shown_at(x, y)) ? 1 : 0;
                    table.red += reddish(shown_at(x, y)) ? 1 : 0;
                }
            }
            return false;
        }
        for (size_t i = 0; i < level->n_objectives && i < splits.size(); ++i) {
            if (!level->objectives[i].active) {
                continue;
            }
            if (float_equal(later[i], SAVE_NO_TIME)) {
                later[i] = clock;
            }
            // The moment after it switched on, while no later objective has.
            bool latest = true;
            for (size_t j = 0; j < splits.size(); ++j) {
                latest = latest &&
                         (j == i || float_equal(later[j], SAVE_NO_TIME) || later[j] <= later[i]);
            }
            if (latest && clock - later[i] < 1.0f) {
                // The split's panel, in the middle of the screen's top.
                for (int y = 36; y < 60; ++y) {
                    for (int x = 170; x < 310; ++x) {
                        popups[i].green += greenish(shown_at(x, y)) ? 1 : 0;
                        popups[i].red += reddish(shown_at(x, y)) ? 1 : 0;
                    }
                }
            }
        }
        return true;
    });
    for (size_t i = 0; i < splits.size(); ++i) {
        SCOPED_TRACE("objective " + std::to_string(i + 1));
        if (i % 2 == 0) {
            EXPECT_GT(popups[i].green, 20) << "ahead of the best: green";
            EXPECT_EQ(popups[i].red, 0);
        } else {
            EXPECT_GT(popups[i].red, 20) << "behind the best: red";
            EXPECT_EQ(popups[i].green, 0);
        }
    }
    EXPECT_GT(table.green, 10) << "the end screen's splits table: ahead";
    if (splits.size() > 1) {
        EXPECT_GT(table.red, 10) << "the end screen's splits table: behind";
    }
    to_menu();
}

// Level 3 played once as committed, to the menu: a best run with its ghost.
void a_best_of_level3() {
    play_run(3, [](uint32_t) { return true; });
    to_menu();
    ASSERT_GT(game().clock.save->levels[2].best_run.n_samples, 0u);
}

TEST(ExtrasLoop, SquareInTheMenuChoosesTheParOrTheBestRun) {
    harness::Game& g = game();
    harness::frame();
    a_best_of_level3();
    ASSERT_GT(g.clock.save->levels[2].best_run.n_samples, 0u) << "level 3 has a best run now";
    to_menu();
    highlight(2);
    GameState at_level = g.state;
    at_level.level_id = LEVEL_ID_THREE;
    at_level.end_level_timer.running = 0;
    const ExtrasGhostKind order[] = {EXTRAS_GHOST_BEST, EXTRAS_GHOST_PAR, EXTRAS_GHOST_BEST};
    for (size_t i = 0; i < 3; ++i) {
        const GhostRun* run = nullptr;
        EXPECT_EQ(extras_raced_ghost(g.clock.extras, g.clock.save, &at_level, &run), order[i])
            << "after " << i << " presses";
        EXPECT_TRUE(shows_centred(230,
                                  order[i] == EXTRAS_GHOST_BEST
                                      ? "ghost: your best run  \xc2\xb7  A: the par run"
                                      : "ghost: the par run  \xc2\xb7  A: your best run",
                                  1));
        harness::frame(0, SQUARE);
    }
    // Only the highlighted level's choice changed.
    EXPECT_FALSE(g.clock.extras->race_par[0]);
    harness::frame(0, SQUARE); // back to the best run, for the tests after
    // Raced in the level: the best run in blue while standing still at the start.
    enter(3);
    for (int i = 0; i < 50; ++i) {
        harness::frame();
    }
    const GhostSample* sample = ghost_run_sample_at(&g.clock.save->levels[2].best_run,
                                                    g.state.level->level_clock.current_time);
    ASSERT_NE(sample, nullptr);
    EXPECT_GT(tinted_share(sample, blue_tinted), 0.7);
    EXPECT_LT(tinted_share(sample, orange_tinted), 0.05);
    to_menu();
}

TEST(ExtrasLoop, SelectAtEveryFrameOfTheEndScreenStartsTheLevelAgainWithTheRunKept) {
    harness::Game& g = game();
    harness::frame();
    a_best_of_level3();
    const SaveLevel* record = &g.clock.save->levels[2];
    const float best = record->best_time;
    ASSERT_FALSE(float_equal(best, SAVE_NO_TIME));
    // The end screen lasts some 90 frames; each is tried.
    for (int at = 0; at < 100; ++at) {
        SCOPED_TRACE("frame " + std::to_string(at) + " of the end screen");
        const uint32_t finished = record->finished;
        int into = -1;
        bool restarted = false;
        play_run(3, [&](uint32_t) {
            if (g.state.state_id != GAME_STATE_LEVEL || !g.state.end_level_timer.running) {
                return true;
            }
            if (++into < at) {
                return true;
            }
            harness::frame(0, SELECT);
            restarted = true;
            return false;
        });
        if (!restarted) {
            EXPECT_GE(at, 85) << "the end screen ended before this frame";
            break;
        }
        EXPECT_EQ(g.state.state_id, GAME_STATE_LEVEL) << "the level again, not the menu";
        EXPECT_EQ(g.state.level_id, LEVEL_ID_THREE);
        EXPECT_FALSE(g.state.end_level_timer.running);
        harness::frame();
        EXPECT_LT(g.state.level->level_clock.current_time, 0.05f) << "from its start";
        EXPECT_EQ(record->finished, finished + 1) << "the run was kept at its goal";
        EXPECT_EQ(record->best_time, best);
        to_menu();
    }
}

TEST(ExtrasLoop, AClosedGoalTouchedSaysHowManyObjectivesAreLeft) {
    harness::Game& g = game();
    harness::frame();
    enter(3);
    Level* level = g.state.level;
    const size_t n = level->n_objectives;
    ASSERT_GT(n, 0u);
    for (size_t on = 0; on < n; ++on) {
        const size_t left = n - on;
        SCOPED_TRACE(std::to_string(left) + " left");
        // Away from the goal for a frame, then into it.
        player_reset(g.state.player, &level->spawn_position);
        harness::frame();
        if (on > 0) {
            level_objective_set_active(&level->objectives[on - 1]);
        }
        harness::frame();
        ASSERT_FALSE(level->goal.active);
        const Vec2 in_goal = {level->goal.bbox.origin.x, level->goal.bbox.origin.y + 4.0f};
        player_reset(g.state.player, &in_goal);
        harness::frame();
        const std::string word =
            std::to_string(left) + (left == 1 ? " objective left" : " objectives left");
        EXPECT_TRUE(shows_centred(96, word, 2))
            << word << "; the body at (" << g.state.player->collider.bbox.origin.x << ", "
            << g.state.player->collider.bbox.origin.y << "), the goal at ("
            << level->goal.bbox.origin.x << ", " << level->goal.bbox.origin.y << ")";
        EXPECT_EQ(g.clock.extras->closed_goal_left, left);
    }
    // For a moment only.
    player_reset(g.state.player, &level->spawn_position);
    for (int i = 0; i < 100; ++i) {
        harness::frame();
    }
    const std::string last = "1 objective left";
    EXPECT_FALSE(shows_centred(96, last, 2));
    to_menu();
}

TEST(ExtrasLoop, PointersAtTheEdgeLeadToObjectivesOffScreen) {
    harness::Game& g = game();
    harness::frame();
    enter(6); // one of the levels whose maps stay as they are
    harness::frame();
    const Level* level = g.state.level;
    // Where the line from the screen's centre to each objective off screen meets the edge, for
    // the nearest few.
    struct Off {
        float distance;
        size_t index;
        Vec2 screen;
    };
    std::vector<Off> offs;
    for (size_t i = 0; i < level->n_objectives; ++i) {
        const Vec2 centre = level_objective_center(&level->objectives[i]);
        const Vec2 screen = game_state_camera_transform(&g.state, &centre);
        if (screen.x >= -8.0f && screen.x < SCREEN_WIDTH + 8.0f && screen.y >= -8.0f &&
            screen.y < SCREEN_HEIGHT + 8.0f) {
            continue;
        }
        const float fx = centre.x - g.state.camera_focus.x;
        const float fy = centre.y - g.state.camera_focus.y;
        offs.push_back(Off{fx * fx + fy * fy, i, screen});
    }
    std::sort(offs.begin(), offs.end(),
              [](const Off& a, const Off& b) { return a.distance < b.distance; });
    const int off_screen = (int)offs.size();
    for (size_t k = 0; k < offs.size() && k < EXTRAS_POINTERS_MAX; ++k) {
        const size_t i = offs[k].index;
        const Vec2 screen = offs[k].screen;
        const float dx = screen.x - SCREEN_WIDTH / 2.0f;
        const float dy = screen.y - SCREEN_HEIGHT / 2.0f;
        const float scale =
            std::min(SCREEN_WIDTH / 2.0f / std::abs(dx), SCREEN_HEIGHT / 2.0f / std::abs(dy));
        const int ex = (int)(SCREEN_WIDTH / 2.0f + dx * scale);
        const int ey = (int)(SCREEN_HEIGHT / 2.0f + dy * scale);
        int near = 0;
        for (int y = std::max(0, ey - 20); y < std::min(SCREEN_HEIGHT, ey + 20); ++y) {
            for (int x = std::max(0, ex - 20); x < std::min(SCREEN_WIDTH, ex + 20); ++x) {
                near += pointer_colour(shown_at(x, y)) ? 1 : 0;
            }
        }
        EXPECT_GT(near, 6) << "a pointer at the edge near (" << ex << ", " << ey
                           << ") toward objective " << i + 1;
    }
    // Every objective on: no pointer is left toward them (only toward the open goal, off screen).
    for (size_t i = 0; i < level->n_objectives; ++i) {
        level_objective_set_active(&level->objectives[i]);
    }
    harness::frame();
    harness::frame();
    const Vec2 goal = rect_center(&level->goal.bbox);
    const Vec2 goal_screen = game_state_camera_transform(&g.state, &goal);
    const bool goal_off = goal_screen.x < -40.0f || goal_screen.x > SCREEN_WIDTH + 40.0f ||
                          goal_screen.y < -200.0f || goal_screen.y > SCREEN_HEIGHT + 200.0f;
    // In the band along the edges where the pointers are.
    int pointers = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const bool band = x < 18 || x >= SCREEN_WIDTH - 18 || y < 18 || y >= SCREEN_HEIGHT - 18;
            pointers += band && pointer_colour(shown_at(x, y)) ? 1 : 0;
        }
    }
    if (goal_off) {
        EXPECT_GT(pointers, 6) << "a pointer toward the open goal";
        EXPECT_LT(pointers, 80) << "one pointer only";
    } else {
        EXPECT_EQ(pointers, 0);
    }
    EXPECT_GT(off_screen, 0) << "level 6 has objectives off screen at its start";
    to_menu();
}

// A ghost of the test's own making under the objectives' counter, wherever the camera is: its
// panel hides it; beside the panel it shows.
TEST(ExtrasLoop, TheHudsWordsSitOnPanelsOfTheirOwn) {
    harness::Game& g = game();
    harness::frame();
    enter(1);
    GhostRun* best = &g.clock.save->levels[0].best_run;
    const auto ghost_under_counter = [&]() {
        // The counter's panel spans x 420 to 474, y 6 to 30 or so: the sprite goes over its
        // left part and beyond it.
        const Vec2 origin = {g.state.camera_focus.x - g.state.camera_half_extension.x,
                             g.state.camera_focus.y - g.state.camera_half_extension.y};
        GhostSample samples[2] = {
            {0.0f, Vec2{origin.x + 418.0f, origin.y + 2.0f}, (u8_t)SPRITE_ID_PLAYER_JUMP, 0},
            {1000.0f, Vec2{origin.x + 418.0f, origin.y + 2.0f}, (u8_t)SPRITE_ID_PLAYER_JUMP, 0}};
        GhostRun run = {2, 2, samples};
        ASSERT_TRUE(ghost_run_copy(best, &run));
    };
    ghost_under_counter();
    harness::frame();
    ghost_under_counter();
    harness::frame();
    const Level* level = g.state.level;
    const std::string counter = "0/" + std::to_string(level->n_objectives);
    const int width = extras_text_width(counter.c_str(), 2);
    const int x0 = SCREEN_WIDTH - 10 - width - 4;
    const int x1 = SCREEN_WIDTH - 10 + 4;
    int beside = 0;
    for (int y = 6; y < 30; ++y) {
        for (int x = 410; x < SCREEN_WIDTH; ++x) {
            const Color c = shown_at(x, y);
            if (x >= x0 && x < x1) {
                ASSERT_TRUE(white(c) || (c.red == 26 && c.green == 20 && c.blue == 46))
                    << "the counter's panel at (" << x << ", " << y << ") lets the ghost through";
            } else {
                beside += blue_tinted(c) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(beside, 5) << "the ghost is there, beside the panel";
    EXPECT_TRUE(shows_text_at(SCREEN_WIDTH - 10 - width, 10, counter, 2));

    // The pause: its words on a panel of their own, nothing of the level through it.
    harness::frame(0, START);
    harness::frame();
    ASSERT_TRUE(g.state.paused);
    for (int y = 58; y < 194; ++y) {
        for (int x = 150; x < 330; ++x) {
            const Color c = shown_at(x, y);
            ASSERT_TRUE(white(c) || (c.red == 11 && c.green == 1 && c.blue == 25))
                << "the pause's panel at (" << x << ", " << y << ")";
        }
    }
    best->n_samples = 0;
    to_menu();
}

} // namespace

// zelto-runfinder: plays input scripts on the shipped levels in-process and searches for runs
// that finish them.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <math.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "level/level_meta.h"
#include "states/menu_state.h"
#include "tools/common/tool_files.h"
#include "tools/picture/level_picture.h"
#include "tools/runfinder/measure.h"
#include "tools/runfinder/run_policy.h"
#include "tools/runfinder/run_search.h"
#include "tools/runfinder/run_sim.h"
#include "utils/float_exact.h"

// The defaults named here are plain text. The ratio 1.5, for one, repeats the starting value of
// within in runfinder_policy, so the two must be changed together.
static const char* runfinder_usage =
    "usage: zelto-runfinder trace LEVEL SCRIPT [--every K] [--hide-buried] [--png OUT.png]\n"
    "                             [--scale N | --scale 1/N] [--disc DIR]\n"
    "       zelto-runfinder check LEVEL SCRIPT [--hide-buried] [--disc DIR]\n"
    "       zelto-runfinder search LEVEL OUT [--prefix SCRIPT] [--beam B] [--step K]\n"
    "                              [--max-steps N] [--cell PX] [--waypoint X,Y[,R]]...\n"
    "                              [--moves M,M,...] [--quiet] [--disc DIR]\n"
    "       zelto-runfinder measure [--write GUIDE.md | --check GUIDE.md] [--disc DIR]\n"
    "       zelto-runfinder policy [--require LEVEL,...] [--within RATIO] [--jump-frames N]\n"
    "                              [--runs DIR] [--disc DIR]\n"
    "\n"
    "Scripts run from the game's first frame (the menu included), as tests/runs/ holds them.\n"
    "trace prints the player's state at every frame of level play; check says whether the run\n"
    "finishes the level and what time it stores; search extends PREFIX (by default just the\n"
    "menu frames that enter LEVEL) until the goal is reached, appends the wind-down and writes\n"
    "the whole script to OUT, then checks it as check does. The search leaves out the walls\n"
    "buried in solid ground; --hide-buried plays a run that way too. RUNFINDER_EXACT=1 makes\n"
    "trace print positions and velocities exactly. trace --png draws the level (as\n"
    "zelto-level preview does) with the body's path over it, coloured by speed: blue at rest,\n"
    "then cyan, green, yellow, and red from 450 px/s on. measure plays small levels made for\n"
    "each question and prints the table of what a level maker needs to know (jumps, gaps,\n"
    "steps, the hook's reach, the attack radius, ephemeral walls); --write puts it into the\n"
    "guide between its markers, --check fails when the guide's table differs. policy plays\n"
    "every level as a plain player does (RIGHT held and never pressed again, a jump when a\n"
    "wall is N frames of running ahead (20 unless given; 1: only against it) and at every\n"
    "edge, CROSS held while it rises over a wall and to the landing off an edge) and prints\n"
    "its times against the pars; it fails when a level of --require is not finished within\n"
    "RATIO times its par (1.5 unless given: a bronze medal); --runs writes its runs there as\n"
    "LevelN.txt.\n";

// Holds the arguments of trace, check and search; measure and policy read their own.
struct RunfinderArgs {
    std::string command;
    // From 1 to 14 once runfinder_parse has succeeded; used less one as an index into the menu's
    // buttons.
    int level = 0;
    // The script to play for trace and check, but the file to write for search.
    std::string path;
    // search: the script to extend, its menu frames included; empty starts from the plain menu
    // frames.
    std::string prefix;
    std::string disc = ZELTO_DEFAULT_DISC;
    int every = 1;
    bool hide_buried = false; // trace and check: play as the search does, without buried walls
    std::string png;          // trace: the picture of the run's path; empty: none
    int png_scale = 1;        // as zelto-level preview's --scale: N, or -N for 1/N
    // Has no starting values here; runfinder_parse fills it with run_search_options_init before it
    // reads any option.
    RunSearchOptions search;
    std::string command_line; // as given, for the header of a found run
};

static RunSim runfinder_sim; // one game per process, never moved

// Returns false in every case, so that a caller can report and fail in one statement.
// runfinder_policy ignores the result and returns a status of its own.
static bool runfinder_fail(const std::string& message) {
    fprintf(stderr, "zelto-runfinder: %s\n", message.c_str());
    return false;
}

// Empty parts in the middle are kept, so "1,,2" gives three; a separator at the very end adds
// none, and empty text gives an empty list.
static std::vector<std::string> runfinder_split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

// The whole text must be a number: "12x" is refused, though *value has already been set to 12.
// What strtod takes is accepted, "1e3" included, so ranges are left to the callers.
static bool runfinder_number(const std::string& text, double* value) {
    char* end = nullptr;
    *value = strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0';
}

// The most frames a run played or searched here may have: over four and a half hours of play
// at 60 frames a second, far beyond any level's run, and few enough to play in seconds.
static const uint32_t runfinder_max_frames = 1000000;

// The options that count something, each with its bounds: from 1 to most.
typedef struct RunfinderCount_st {
    // Matched exactly against the argument, dashes included.
    const char* option;
    int most;
    // True refuses fractions; only --cell takes them.
    bool whole;
    // Explains the number in the message for a refused value.
    const char* what;
} RunfinderCount;

static const RunfinderCount runfinder_counts[] = {
    {"--every", (int)runfinder_max_frames, true, "frames between the lines printed"},
    {"--beam", 10000, true, "continuations kept after each step"},
    {"--step", 3600, true, "frames of one move"},
    {"--max-steps", 100000, true, "moves of the search"},
    {"--cell", 100000, false, "pixels"},
};

// Returns null for an option that is not in the table, which runfinder_parse then reports as
// unknown.
static const RunfinderCount* runfinder_count(const std::string& option) {
    for (const RunfinderCount& count : runfinder_counts) {
        if (option == count.option) {
            return &count;
        }
    }
    return nullptr;
}

// Reads the three fixed words (command, LEVEL, path) and then the options in any order, a later
// one replacing an earlier one except for --waypoint, which adds up. On false the message has
// already been printed. The command's name is not checked here but in main.
static bool runfinder_parse(int argc, char** argv, RunfinderArgs* args) {
    run_search_options_init(&args->search);
    args->search.verbose = true;
    // The move names are listed only here, so running the tool without arguments is the way to see
    // them.
    if (argc < 4) {
        std::string moves;
        for (const std::string& m : run_search_move_names()) {
            moves += (moves.empty() ? "" : " ") + m;
        }
        return runfinder_fail("missing arguments\n" + std::string(runfinder_usage) +
                              "\nMoves (each one step of K frames; R L U D X: RIGHT LEFT UP DOWN "
                              "CROSS held,\n* a fresh press, shootNN: aim NN degrees above the "
                              "right and shoot):\n" +
                              moves);
    }
    args->command = argv[1];
    for (int i = 1; i < argc; ++i) {
        // Joined with single spaces and without the program's name; runfinder_search writes it
        // into the first line of the script it finds.
        args->command_line += std::string(i > 1 ? " " : "") + argv[i];
    }
    double level = 0.0;
    if (!runfinder_number(argv[2], &level) || level < 1 || level > 14 ||
        !float_equal(level, (double)(int)level)) {
        return runfinder_fail(std::string("LEVEL must be 1 to 14, got '") + argv[2] + "'");
    }
    args->level = (int)level;
    args->path = argv[3];
    for (int i = 4; i < argc; ++i) {
        const std::string opt = argv[i];
        // The two options without a value are taken before the check for one; otherwise a --quiet
        // at the end of the command would be refused.
        if (opt == "--quiet") {
            args->search.verbose = false;
            continue;
        }
        if (opt == "--hide-buried") {
            args->hide_buried = true;
            continue;
        }
        if (i + 1 >= argc) return runfinder_fail("option " + opt + " needs a value");
        // Steps over the value too, so the loop does not read it as the next option.
        const std::string value = argv[++i];
        double number = 0.0;
        // Tried on each value, but only the counted options below look at the outcome; a path that
        // is no number does no harm.
        const bool numeric = runfinder_number(value, &number);
        if (opt == "--disc") {
            args->disc = value;
        } else if (opt == "--png" && args->command == "trace") {
            // With another command the test fails and --png ends up as an unknown option; --scale
            // goes the same way.
            args->png = value;
        } else if (opt == "--scale" && args->command == "trace") {
            if (!level_picture_parse_scale(value, &args->png_scale)) {
                return runfinder_fail("--scale wants N or 1/N, N from 1 to 16, got '" + value +
                                      "'");
            }
        } else if (opt == "--prefix") {
            args->prefix = value;
        } else if (opt == "--moves") {
            args->search.moves = runfinder_split(value, ',');
        } else if (opt == "--waypoint") {
            const std::vector<std::string> parts = runfinder_split(value, ',');
            // The radius stays at 16 pixels when only X,Y is given: "100,250" makes the point
            // (100, 250) with radius 16.
            double x = 0.0, y = 0.0, r = 16.0;
            if ((parts.size() != 2 && parts.size() != 3) || !runfinder_number(parts[0], &x) ||
                !runfinder_number(parts[1], &y) ||
                (parts.size() == 3 && !runfinder_number(parts[2], &r))) {
                return runfinder_fail("--waypoint wants X,Y or X,Y,R, got '" + value + "'");
            }
            // The order on the command line is the order in which the run must pass the points.
            args->search.waypoints.push_back(RunWaypoint{{(float)x, (float)y}, (float)r});
        } else if (const RunfinderCount* count = runfinder_count(opt)) {
            // Written as a negated range so that a NaN, for which each comparison is false, is
            // refused as well.
            if (!numeric || !(number >= 1.0 && number <= (double)count->most) ||
                (count->whole && !float_equal(number, floor(number)))) {
                return runfinder_fail(opt + " wants " + (count->whole ? "a whole" : "a") +
                                      " number from 1 to " + std::to_string(count->most) + " (" +
                                      count->what + "), got '" + value + "'");
            }
            // The last branch takes whatever is left, which is --cell; a new entry in
            // runfinder_counts needs a branch of its own, or its number would land in the cell
            // size.
            if (opt == "--every") {
                args->every = (int)number;
            } else if (opt == "--beam") {
                args->search.beam_width = (int)number;
            } else if (opt == "--step") {
                args->search.step_frames = (int)number;
            } else if (opt == "--max-steps") {
                args->search.max_steps = (int)number;
            } else {
                args->search.cell = (float)number;
            }
        } else {
            return runfinder_fail("unknown option " + opt + "\n" + runfinder_usage);
        }
    }
    // Two values can each be within bounds and still be too much together: 3600 frames times
    // 100000 steps is 360000000. The product is checked after the loop, when both are final.
    const int64_t search_frames =
        (int64_t)args->search.step_frames * (int64_t)args->search.max_steps;
    if (search_frames > (int64_t)runfinder_max_frames) {
        return runfinder_fail("--step " + std::to_string(args->search.step_frames) +
                              " times --max-steps " + std::to_string(args->search.max_steps) +
                              " is a run of " + std::to_string(search_frames) +
                              " frames, more than the " + std::to_string(runfinder_max_frames) +
                              " a run may have");
    }
    return true;
}

// *frames is replaced as a whole on success and left alone on failure.
static bool runfinder_load(const std::string& path, std::vector<InputScriptFrame>* frames) {
    InputScript script = {{}, 0};
    std::string error;
    if (!input_script_load(path.c_str(), &script, &error)) return runfinder_fail(error);
    // Checked before the script is spread out to one entry per frame, since a single short line
    // can stand for a great many frames.
    if (script.frame_count > runfinder_max_frames) {
        return runfinder_fail(path + ": " + std::to_string(script.frame_count) +
                              " frames, more than the " + std::to_string(runfinder_max_frames) +
                              " a run may have here");
    }
    *frames = run_sim_script_frames(&script);
    return true;
}

// Indexed by the player's jump_state; the mask with 3 where it is used keeps the index within
// these four names.
static const char* const jump_names[] = {"ground", "glide", "air", "dive"};

static void runfinder_print_state(const RunSim* sim) {
    const Player* p = sim->game.player;
    const Level* level = sim->game.level;
    // Exact values when the state must be compared bit for bit.
    const bool exact = getenv("RUNFINDER_EXACT") != nullptr;
    // Both formats take the same five values, so one argument list serves either. Nine significant
    // digits are enough to tell any two different floats apart.
    printf(exact ? "%6llu %.9g  pos %.9g %.9g  vel %.9g %.9g"
                 : "%6llu %8.4f  pos %8.2f %8.2f  vel %8.2f %8.2f",
           (unsigned long long)sim->frame, (double)level->level_clock.current_time,
           (double)p->entity.position.x, (double)p->entity.position.y, (double)p->entity.velocity.x,
           (double)p->entity.velocity.y);
    printf("  cap %7.2f %7.2f  %-6s%s on %d/%zu%s%s\n", (double)p->inertia.current_velocity.x,
           (double)p->inertia.current_velocity.y, jump_names[p->jump_state & 3],
           p->hook.fixed ? " hook" : "", run_sim_objectives_on(sim), level->n_objectives,
           level->goal.active ? " open" : "", p->goal_reached ? " GOAL" : "");
    if (run_sim_body_in_solid(sim)) {
        printf("       the body has slipped into a wall\n");
    };
}

// Plays a whole script; reports the frame of the goal, the clock and the stored time.
static bool runfinder_play(const RunfinderArgs& args, bool trace) {
    std::string refused;
    // Asked before the game is started, so that a refused picture path is reported at once and not
    // after the whole run.
    if (!args.png.empty() && !tool_output_allowed(args.png, {args.path}, &refused)) {
        return runfinder_fail(args.png + ": " + refused);
    }
    std::vector<InputScriptFrame> frames;
    if (!runfinder_load(args.path, &frames)) return false;
    run_sim_start(&runfinder_sim, args.disc.c_str());
    // 0 means not reached yet. Frames count from 1, so no real goal frame can be 0.
    uint64_t goal_frame = 0;
    float goal_time = 0.0f;
    bool hidden = false;
    std::vector<LevelPathPoint> path;
    // Starts true so that the first point opens a stroke of the path; after a reset it is set
    // again, which keeps the jump back to the spawn from being drawn as movement.
    bool begun_again = true;
    for (const InputScriptFrame& f : frames) {
        run_sim_frame(&runfinder_sim, &f);
        const GameState* g = &runfinder_sim.game;
        // goal_frame is set further down in the same pass, so the point of the goal frame itself
        // still joins the path and those of the wind-down do not.
        if (g->state_id == GAME_STATE_LEVEL && g->level != nullptr && !g->level_failed &&
            goal_frame == 0) {
            if (g->skip_frame && float_is_zero(g->level->level_clock.current_time)) {
                begun_again = true; // a reset's frame: the body is back at the spawn
            } else if (!g->skip_frame) {
                const Vec2 v = g->player->entity.velocity;
                path.push_back(LevelPathPoint{run_sim_body_centre(&runfinder_sim),
                                              sqrtf(v.x * v.x + v.y * v.y), begun_again});
                begun_again = false;
            }
        }
        // Done once, after the first frame in which the level is there; hidden stops the walls
        // from being sorted again on each later frame.
        if (args.hide_buried && !hidden && g->state_id == GAME_STATE_LEVEL && g->level != nullptr &&
            !g->level_failed) {
            run_sim_hide_buried_walls(&runfinder_sim);
            hidden = true;
        }
        if (g->state_id == GAME_STATE_LEVEL && g->level != nullptr && !g->skip_frame) {
            // The goal frame is printed whether or not it is a multiple: with --every 10 and the
            // goal at frame 137, the last lines are those of 130 and 137.
            if (trace &&
                (runfinder_sim.frame % (uint64_t)args.every == 0 || g->player->goal_reached)) {
                // Must come before goal_frame is set below, or the line for the goal would be
                // lost.
                if (goal_frame == 0) runfinder_print_state(&runfinder_sim);
            }
            // Only the first frame counts, as goal_reached can stay true during the wind-down; the
            // clock is read in that same frame.
            if (g->player->goal_reached && goal_frame == 0) {
                goal_frame = runfinder_sim.frame;
                goal_time = g->level->level_clock.current_time;
            }
        }
    }
    const GameState* g = &runfinder_sim.game;
    if (!args.png.empty()) {
        if (g->level == nullptr || g->level_failed) {
            return runfinder_fail("level " + std::to_string(args.level) +
                                  " was never played: no picture");
        }
        LevelPicture picture;
        std::string error;
        if (!level_picture_draw(g->level, args.png_scale, &picture, &error)) {
            return runfinder_fail(error);
        }
        level_picture_draw_path(&picture, path);
        level_picture_scale(&picture, args.png_scale);
        if (!level_picture_write_png(picture, args.png, {args.path}, &error)) {
            return runfinder_fail(error);
        }
    }
    // Levels count from 1 and the menu's buttons from 0.
    const float stored = g->buttons_data[args.level - 1].level_target_time;
    // Fails for trace as for check, so a run that falls short ends the tool with status 1 even
    // when its picture was written.
    if (goal_frame == 0) {
        printf("%s: the goal is not reached in %zu frames\n", args.path.c_str(), frames.size());
        return false;
    }
    printf("%s: goal at frame %llu, clock %.9g s; %s; stored target %.9g s\n", args.path.c_str(),
           (unsigned long long)goal_frame, (double)goal_time,
           g->state_id == GAME_STATE_MENU ? "back in the menu" : "not back in the menu",
           (double)stored);
    // Reaching the goal is not enough: the run must also go on until the menu is back and has
    // stored exactly the goal's clock. A script that stops at the goal frame therefore fails.
    return g->state_id == GAME_STATE_MENU && float_equal(stored, goal_time);
}

// Plays the prefix, searches on from the state it leaves, writes prefix, find and wind-down as one
// script, and then turns the process into a check of that script. It returns only when something
// fails.
static bool runfinder_search(const RunfinderArgs& args) {
    std::string error;
    // Before the search, which can take minutes: OUT must be a place for the run.
    if (!tool_output_allowed(args.path, {args.prefix}, &error)) {
        return runfinder_fail(args.path + ": " + error);
    }
    // The default, replaced entirely by a given prefix, which must therefore bring its own way
    // through the menu.
    std::vector<InputScriptFrame> prefix = run_sim_menu_frames(args.level);
    if (!args.prefix.empty() && !runfinder_load(args.prefix, &prefix)) return false;
    run_sim_start(&runfinder_sim, args.disc.c_str());
    for (const InputScriptFrame& f : prefix) {
        run_sim_frame(&runfinder_sim, &f);
        // The state is tested first because the player is looked at only in level play. A prefix
        // past the goal would leave nothing to search for.
        if (runfinder_sim.game.state_id == GAME_STATE_LEVEL &&
            runfinder_sim.game.player->goal_reached) {
            return runfinder_fail("the prefix already reaches the goal");
        }
    }
    if (runfinder_sim.game.level_failed) return runfinder_fail("the level file was refused");
    // After the prefix and before the search: the prefix is played against all the walls, and the
    // search then works with one fixed set of them.
    const size_t hidden = run_sim_hide_buried_walls(&runfinder_sim);
    if (args.search.verbose) {
        fprintf(stderr, "%zu buried walls left out of the search\n", hidden);
    }
    std::vector<InputScriptFrame> found;
    if (!run_search(&runfinder_sim, &args.search, &found, &error)) return runfinder_fail(error);
    // found holds only the frames after the prefix, so the prefix is put in front to make a script
    // that runs from the game's first frame.
    std::vector<InputScriptFrame> script = prefix;
    script.insert(script.end(), found.begin(), found.end());
    // The wind-down lasts 91 frames of play; the menu then stores the time at its next update.
    script.insert(script.end(), 93, InputScriptFrame{0, 0});
    // Written beside the target and renamed into place: OUT is the old file or the whole run.
    const std::string text = "# Level " + std::to_string(args.level) +
                             ", found by: zelto-runfinder " + args.command_line + "\n" +
                             run_sim_script_text(script);
    if (!tool_output_write(args.path, {args.prefix}, text.data(), text.size(), &error)) {
        return runfinder_fail(args.path + ": " + error);
    }
    printf("%s: %zu frames written\n", args.path.c_str(), script.size());
    // The search played a level without its buried walls; the run is played again, whole, in a
    // fresh game of its own.
    fflush(stdout);
    const std::string level = std::to_string(args.level);
    // No --hide-buried is passed, so the check meets all the walls that the search left out. A
    // relative path still holds, as the working directory survives execv.
    const char* argv[] = {"zelto-runfinder", "check",           level.c_str(), args.path.c_str(),
                          "--disc",          args.disc.c_str(), nullptr};
    // On success this does not return: the check takes over the process, and its exit status
    // becomes that of the search. The output is flushed beforehand because text still buffered
    // would be lost with the old image.
    execv("/proc/self/exe", const_cast<char**>(argv));
    return runfinder_fail("cannot run the check of the run found");
}

static bool runfinder_read(const std::string& path, std::string* text) {
    // Read as binary, so that the guide is compared and written back byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return runfinder_fail("cannot read " + path + ": " + strerror(errno));
    }
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

// measure [--write FILE | --check FILE] [--disc DIR]
static bool runfinder_measure(int argc, char** argv) {
    std::string disc = ZELTO_DEFAULT_DISC;
    std::string write;
    std::string check;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        // Each option of measure takes a value, so one that stands last is refused along with the
        // unknown ones.
        if (i + 1 >= argc || (opt != "--write" && opt != "--check" && opt != "--disc")) {
            return runfinder_fail("measure takes --write GUIDE.md, --check GUIDE.md or --disc DIR, "
                                  "got '" +
                                  opt + "'\n" + runfinder_usage);
        }
        (opt == "--write" ? write : opt == "--check" ? check : disc) = argv[++i];
    }
    if (!write.empty() && !check.empty()) {
        return runfinder_fail("measure takes --write or --check, not both");
    }
    // The guide is read, and its markers found, before the measuring begins.
    const std::string path = write.empty() ? check : write;
    std::string document;
    std::string updated;
    std::string error;
    // A trial with an empty table, only to learn whether the table can be placed; its result is
    // overwritten once the real table is there.
    if (!path.empty() &&
        (!runfinder_read(path, &document) || !measure_put_table(document, "", &updated, &error))) {
        // runfinder_read prints its own message and leaves error empty, while measure_put_table
        // leaves its message in error; the test keeps a failed read from being reported twice.
        return error.empty() ? false : runfinder_fail(path + ": " + error);
    }
    run_sim_start(&runfinder_sim, disc.c_str());
    const std::string table = measure_table(&runfinder_sim);
    // With neither --write nor --check the table goes to standard output and no file is touched.
    if (path.empty()) {
        fputs(table.c_str(), stdout);
        return true;
    }
    measure_put_table(document, table, &updated, &error);
    if (!check.empty()) {
        if (updated == document) {
            return true;
        }
        // The first line that differs, to say what changed.
        std::istringstream was(document.substr(document.find(measure_begin_marker)));
        std::istringstream now(updated.substr(updated.find(measure_begin_marker)));
        std::string a, b;
        // Stops at the first pair of lines that differ and leaves them in a and b for the message.
        while (std::getline(was, a) && std::getline(now, b) && a == b) {}
        return runfinder_fail(path + ": the measured table is out of date: it says\n  " + a +
                              "\nwhere the game now measures\n  " + b +
                              "\nremake it with: zelto-runfinder measure --write " + path);
    }
    if (!tool_output_write(path, {}, updated.data(), updated.size(), &error)) {
        return runfinder_fail(path + ": " + error);
    }
    return true;
}

// What the plain player did on one level, sent from the process that played it.
struct PolicyOutcome {
    bool played; // the level was entered
    RunPolicyResult result;
    float par; // the level's par time; LEVEL_META_NO_PAR when it has none
};

// Starts the game, so it can run only once in a process; runfinder_policy calls it in a new child
// for each level.
static PolicyOutcome runfinder_policy_level(int level, int wall_frames, const std::string& disc,
                                            const std::string& runs) {
    // What is sent back when the level cannot be entered: not played, not finished, no par.
    PolicyOutcome out = {false, {false, 0.0f, 0, {0.0f, 0.0f}}, LEVEL_META_NO_PAR};
    LevelMeta meta;
    const std::string meta_path =
        disc + "/resources/levels/Level" + std::to_string(level) + ".meta";
    // A level without a readable meta file keeps LEVEL_META_NO_PAR and is played all the same.
    if (level_meta_load(&meta, meta_path.c_str())) out.par = meta.par_time;
    run_sim_start(&runfinder_sim, disc.c_str());
    for (const InputScriptFrame& f : run_sim_menu_frames(level)) {
        run_sim_frame(&runfinder_sim, &f);
    }
    const GameState* g = &runfinder_sim.game;
    if (g->state_id != GAME_STATE_LEVEL || g->level == nullptr || g->level_failed) return out;
    out.played = true;
    // Begins with the menu frames just played, so that the script written below can run from the
    // game's first frame.
    std::vector<InputScriptFrame> frames = run_sim_menu_frames(level);
    out.result = run_policy_play(&runfinder_sim, wall_frames, &frames);
    if (!runs.empty()) {
        // The plain player's run as a script, to trace or picture: tests/runs/ form.
        frames.insert(frames.end(), 93, InputScriptFrame{0, 0});
        const std::string path = runs + "/Level" + std::to_string(level) + ".txt";
        const std::string text = "# Level " + std::to_string(level) +
                                 ", the plain player of zelto-runfinder policy\n" +
                                 run_sim_script_text(frames);
        std::string error;
        if (!tool_output_write(path, {}, text.data(), text.size(), &error)) {
            // A script that cannot be written is reported, but the outcome of the play still goes
            // back to the table.
            runfinder_fail(path + ": " + error);
        }
    }
    return out;
}

// policy [--require LEVEL,...] [--within RATIO] [--jump-frames N] [--runs DIR] [--disc DIR]
// Status 0 when every level of --require is within; 1 when one is not; 2 for a bad argument.
static int runfinder_policy(int argc, char** argv) {
    std::string disc = ZELTO_DEFAULT_DISC;
    std::string runs;
    int wall_frames = run_policy_wall_frames;
    std::vector<int> required;
    double within = 1.5;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        // Both an unknown name and a missing value end here, so the code below can take the next
        // argument without a check.
        if (i + 1 >= argc || (opt != "--require" && opt != "--within" && opt != "--disc" &&
                              opt != "--runs" && opt != "--jump-frames")) {
            runfinder_fail("policy takes --require LEVEL,..., --within RATIO, --jump-frames N, "
                           "--runs DIR or --disc DIR, got '" +
                           opt + "'\n" + runfinder_usage);
            return 2;
        }
        const std::string value = argv[++i];
        if (opt == "--disc") {
            disc = value;
        } else if (opt == "--runs") {
            runs = value;
        } else if (opt == "--jump-frames") {
            double frames = 0.0;
            // The negated form refuses a NaN too, before the value is converted to an int.
            if (!runfinder_number(value, &frames) || !(frames >= 1.0) ||
                frames > (double)run_policy_most_wall_frames ||
                !float_equal(frames, floor(frames))) {
                runfinder_fail("--jump-frames wants a whole number from 1 to " +
                               std::to_string(run_policy_most_wall_frames) +
                               " (frames of running before the wall), got '" + value + "'");
                return 2;
            }
            wall_frames = (int)frames;
        } else if (opt == "--within") {
            if (!runfinder_number(value, &within) || !(within >= 1.0 && within <= 100.0)) {
                runfinder_fail("--within wants a ratio from 1 to 100, got '" + value + "'");
                return 2;
            }
        } else {
            // The remaining option is --require. Its levels add up when it is given more than
            // once, and a level named twice changes nothing, as the list is only searched.
            for (const std::string& part : runfinder_split(value, ',')) {
                double level = 0.0;
                if (!runfinder_number(part, &level) || level < 1 || level > 14 ||
                    !float_equal(level, (double)(int)level)) {
                    runfinder_fail("--require wants levels 1 to 14, got '" + part + "'");
                    return 2;
                }
                required.push_back((int)level);
            }
        }
    }
    bool ok = true;
    printf("| Level | Plain player | Par | Of par |\n|---|---|---|---|\n");
    for (int level = 1; level <= 14; ++level) {
        // The game is one per process: each level is played in a child of its own.
        int fds[2];
        if (pipe(fds) != 0) {
            runfinder_fail(std::string("pipe: ") + strerror(errno));
            return 1;
        }
        // Emptied before the fork, so that the child does not inherit a copy of table lines it
        // could print a second time.
        fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            runfinder_fail(std::string("fork: ") + strerror(errno));
            return 1;
        }
        if (child == 0) {
            // The child only writes and the parent only reads, so each closes the end it does not
            // use.
            close(fds[0]);
            const PolicyOutcome out = runfinder_policy_level(level, wall_frames, disc, runs);
            // Sent as raw bytes, which works because both processes are the same program and
            // PolicyOutcome holds plain values; a string or pointer in it would mean nothing to
            // the parent.
            const ssize_t n = write(fds[1], &out, sizeof out);
            // Ends the child here, without destructors and without going on into the parent's
            // loop. A short write becomes status 1.
            _exit(n == (ssize_t)sizeof out ? 0 : 1);
        }
        // Needed for the loop below to end: while the parent kept its own write end open, read
        // would wait for ever on a child that died without writing.
        close(fds[1]);
        PolicyOutcome out;
        size_t got = 0;
        // A read may bring only part of the struct, so the pieces are gathered. An interrupted
        // read is tried again; the end of the pipe or an error leaves got too small.
        while (got < sizeof out) {
            const ssize_t n = read(fds[0], (char*)&out + got, sizeof out - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += (size_t)n;
        }
        close(fds[0]);
        int status = 0;
        // Collects the child so that no finished process is left behind, trying again when a
        // signal interrupts the wait.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        // The outcome is used only when it came whole and the child ended with status 0. Otherwise
        // the command stops at this level and the rest are not played.
        if (got != sizeof out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            runfinder_fail("the process playing level " + std::to_string(level) +
                           " ended abnormally");
            return 1;
        }
        // The par is a divisor below, so only one above zero counts.
        const bool has_par = out.par > 0.0f;
        char par[32] = "none";
        if (has_par) snprintf(par, sizeof par, "%.3f s", (double)out.par);
        char line[160];
        // Each form of the row fills the same four columns, leaving the last one empty when there
        // is no ratio to give.
        if (!out.played) {
            snprintf(line, sizeof line, "| %d | the level was not entered | %s | |", level, par);
        } else if (!out.result.finished) {
            snprintf(line, sizeof line,
                     "| %d | does not finish in %d s (%d objective%s on, at last near %.0f, %.0f) "
                     "| %s | |",
                     level, run_policy_max_frames / 60, out.result.objectives,
                     out.result.objectives == 1 ? "" : "s", (double)out.result.last_centre.x,
                     (double)out.result.last_centre.y, par);
        } else if (has_par) {
            // A time of 12 s against a par of 10 s shows as 120 %.
            snprintf(line, sizeof line, "| %d | %.3f s | %s | %.0f %% |", level,
                     (double)out.result.goal_time, par,
                     100.0 * (double)out.result.goal_time / (double)out.par);
        } else {
            snprintf(line, sizeof line, "| %d | %.3f s | %s | |", level,
                     (double)out.result.goal_time, par);
        }
        printf("%s\n", line);
        // Other levels appear in the table but do not affect the status.
        if (std::find(required.begin(), required.end(), level) != required.end()) {
            // Compared as the medals are: the time against the par times the ratio, in floats.
            if (!out.played || !out.result.finished || !has_par ||
                !(out.result.goal_time <= out.par * (float)within)) {
                // Goes to standard error, so the table on standard output stays whole when it is
                // sent to a file.
                fprintf(stderr,
                        "zelto-runfinder: level %d: the plain player must finish within %.3g "
                        "times the par\n",
                        level, within);
                // Noted and not returned at once, so that the table is still finished for the
                // remaining levels.
                ok = false;
            }
        }
    }
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    // measure and policy are picked out before runfinder_parse, which insists on a LEVEL and a
    // path that they do not take.
    if (argc >= 2 && std::string(argv[1]) == "measure") {
        const bool ok = runfinder_measure(argc, argv);
        fflush(stdout);
        // _exit does not flush the output, hence the flush before it.
        _exit(ok ? 0 : 1);
    }
    if (argc >= 2 && std::string(argv[1]) == "policy") {
        const int status = runfinder_policy(argc, argv);
        fflush(stdout);
        // Passes on the three-way status: 0, 1 for a failure, 2 for a bad argument.
        _exit(status);
    }
    RunfinderArgs args;
    // A plain return will do here, as the game has not been started yet.
    if (!runfinder_parse(argc, argv, &args)) return 2;
    bool ok = false;
    if (args.command == "trace") {
        // trace and check are the same play; the flag only adds the line per frame, so both report
        // and judge the run alike.
        ok = runfinder_play(args, true);
    } else if (args.command == "check") {
        ok = runfinder_play(args, false);
    } else if (args.command == "search") {
        // Comes back only on failure, because a search that succeeds has handed the process over
        // to the check.
        ok = runfinder_search(args);
    } else {
        runfinder_fail("unknown command '" + args.command + "'\n" + runfinder_usage);
        return 2;
    }
    // The game's threads are still about: end without running destructors.
    fflush(stdout);
    _exit(ok ? 0 : 1);
}

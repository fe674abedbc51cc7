// A map played straight from its file: `zelto-level play` and ZELTO_MAP, headless. Saving the
// map shows the new map within a second, a map that no longer compiles keeps the last good one,
// a failed check starts nothing, --at moves the start, and a scripted check plays a map exactly
// as the game plays the level built from it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace programs;
using Clock = std::chrono::steady_clock;

const std::string tool = ZELTO_LEVEL_TOOL;
// The game with the tools' map play, which `zelto-level play --headless` runs: beside the tool.
const std::string map_headless = fs::path(tool).parent_path() / "zelto-map-headless";

std::string work_dir(const std::string& name) {
    return work_dir_in("map_play", name);
}

// A room that holds the player in, the spawn above its floor, an objective and the goal; and
// whatever else is given.
std::string room_map(const std::string& more = "", const std::string& spawn = "100, 250") {
    const size_t comma = spawn.find(',');
    return R"({"type": "map", "orientation": "orthogonal", "tilewidth": 16, "tileheight": 16,
  "layers": [{"type": "objectgroup", "name": "level", "objects": [
    {"id": 1, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 640, "y": 0}, {"x": 640, "y": 320}, {"x": 0, "y": 320}],
     "properties": [{"name": "solid_inside", "type": "bool", "value": true}]},
    {"id": 2, "type": "spawn", "point": true, "x": )" +
           spawn.substr(0, comma) + ", \"y\": " + spawn.substr(comma + 1) + R"(},
    {"id": 3, "type": "objective", "point": true, "x": 300, "y": 320},
    {"id": 4, "type": "goal", "x": 560, "y": 260, "width": 32, "height": 60})" +
           (more.empty() ? "" : ",\n    " + more) + "]}]}\n";
}

// A block in the air beside the spawn, in view from the first frame.
const std::string new_wall =
    R"({"id": 5, "x": 0, "y": 0, "polygon": [{"x": 140, "y": 260}, {"x": 200, "y": 260}, {"x": 200, "y": 290}, {"x": 140, "y": 290}]})";

// Saved as most editors save: a new file renamed over the old one.
void save_by_rename(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".saving";
    std::ofstream(temporary) << text;
    fs::rename(temporary, path);
}

// Waits until the output holds `what` (after `from`); its position, or npos after two minutes.
size_t wait_for(const std::string& output, const std::string& what, size_t from = 0) {
    size_t at = std::string::npos;
    wait_until([&] { return (at = read_text(output).find(what, from)) != std::string::npos; });
    return at;
}

// The hashes of the first `frames` frames of a fresh headless play of the map.
std::vector<std::string> fresh_frames(const std::string& dir, const std::string& map,
                                      unsigned frames, const std::vector<std::string>& more = {}) {
    const std::string hashes = dir + "/fresh.txt";
    fs::remove(hashes);
    std::vector<std::string> args = {"play", "--headless"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(map);
    const ProgramRun run = run_program(
        tool, {"ZELTO_FRAMES=" + std::to_string(frames), "ZELTO_FRAME_HASHES=" + hashes}, dir,
        args);
    EXPECT_EQ(run.status, 0) << run.output;
    return frame_hash_lines(hashes);
}

TEST(MapPlay, SavingTheMapShowsTheNewMapWithinASecondAndABrokenOneChangesNothing) {
    const std::string dir = work_dir("reload");
    const std::string map = dir + "/Room.tmj";
    const std::string hashes = dir + "/hashes.txt";
    const std::string output = dir + "/output.txt";
    std::ofstream(map) << room_map();
    const pid_t game =
        start_program(tool, {"ZELTO_FRAME_HASHES=" + hashes}, output, {"play", "--headless", map});
    ASSERT_NE(wait_for(output, map + ": playing; it is loaded again whenever it is saved"),
              std::string::npos)
        << read_text(output);
    ASSERT_TRUE(wait_for_frames(hashes, 10)) << read_text(output);

    // Written in place with an error: reported, and the map plays on as it was.
    std::ofstream(map) << room_map(
        R"({"id": 12, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 9, "y": 0}]})");
    const size_t refused = wait_for(output, map + ": not loaded again; the last good map plays on");
    ASSERT_NE(refused, std::string::npos) << read_text(output);
    EXPECT_NE(read_text(output).find(map + ": object 12: polygon has 2 points, needs at least 3\n"),
              std::string::npos)
        << read_text(output);

    // Saved with a new wall: loaded again within a second.
    const std::string with_wall = room_map(new_wall);
    save_by_rename(map, with_wall);
    const Clock::time_point saved = Clock::now();
    const std::string loaded = map + ": loaded again after frame ";
    const size_t at = wait_for(output, loaded, refused);
    const double seconds = std::chrono::duration<double>(Clock::now() - saved).count();
    ASSERT_NE(at, std::string::npos) << read_text(output);
    EXPECT_LT(seconds, 1.0) << "the save was seen after " << seconds << " s";
    const unsigned reload_frame =
        (unsigned)std::stoul(read_text(output).substr(at + loaded.size()));
    ASSERT_TRUE(wait_for_frames(hashes, reload_frame + 12)) << read_text(output);
    kill(game, SIGTERM);
    const ProgramRun run = finish_program(game, output);
    EXPECT_EQ(run.status, 0) << run.output;

    // From the frame after the reload on, the frames are those of the new map played afresh,
    // whose wall the old map's frames do not show.
    const std::string fresh_map = dir + "/Fresh.tmj";
    std::ofstream(fresh_map) << with_wall;
    const std::vector<std::string> fresh = fresh_frames(dir, fresh_map, 12);
    std::ofstream(fresh_map) << room_map();
    const std::vector<std::string> old = fresh_frames(dir, fresh_map, reload_frame);
    const std::vector<std::string> played = frame_hash_lines(hashes);
    ASSERT_EQ(fresh.size(), 12u);
    ASSERT_EQ(old.size(), reload_frame);
    ASSERT_GE(played.size(), reload_frame + 11);
    for (unsigned k = 1; k < 12; ++k) {
        EXPECT_EQ(played[reload_frame + k - 1], fresh[k])
            << "frame " << reload_frame + k << " (frame " << k + 1 << " of the new map)";
    }
    EXPECT_NE(fresh[2], old[2]) << "the new wall is drawn in the map's first frame of play";
    // Up to the reload, the broken save included, the first map played on undisturbed.
    for (unsigned k = 0; k < reload_frame; ++k) {
        ASSERT_EQ(played[k], old[k]) << "frame " << k + 1 << ", before the reload";
    }
}

// The map named by a symbolic link in another folder (a level maker's link to the map they
// draw): saving the file it leads to, in place or by a rename in its own folder, loads it again.
TEST(MapPlay, AMapReachedByALinkIsLoadedAgainWhenItsFileIsSaved) {
    const std::string dir = work_dir("link");
    const std::string maps = dir + "/maps";
    const std::string play_dir = dir + "/play";
    fs::create_directories(maps);
    fs::create_directories(play_dir);
    const std::string map = maps + "/Room.tmj";
    const std::string link = play_dir + "/Linked.tmj";
    std::ofstream(map) << room_map();
    fs::remove(link);
    fs::create_symlink("../maps/Room.tmj", link); // relative to the link's folder
    const std::string hashes = dir + "/hashes.txt";
    const std::string output = dir + "/output.txt";
    const pid_t game =
        start_program(tool, {"ZELTO_FRAME_HASHES=" + hashes}, output, {"play", "--headless", link});
    ASSERT_NE(wait_for(output, link + ": playing; it is loaded again whenever it is saved"),
              std::string::npos)
        << read_text(output);
    ASSERT_TRUE(wait_for_frames(hashes, 10)) << read_text(output);
    const std::string loaded = link + ": loaded again after frame ";

    // In place, through its own name in its own folder.
    std::ofstream(map) << room_map(new_wall);
    const size_t first = wait_for(output, loaded);
    EXPECT_NE(first, std::string::npos) << "a save in place was not seen: " << read_text(output);

    // By a rename in the map's folder.
    save_by_rename(map, room_map());
    const size_t second =
        first == std::string::npos ? std::string::npos : wait_for(output, loaded, first + 1);
    EXPECT_NE(second, std::string::npos) << "a save by rename was not seen: " << read_text(output);

    kill(game, SIGTERM);
    const ProgramRun run = finish_program(game, output);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
}

TEST(MapPlay, AFailedCheckStartsNothing) {
    const std::string dir = work_dir("refused");
    const std::string hashes = dir + "/hashes.txt";
    const std::string empty = dir + "/Empty.tmj";
    std::ofstream(empty) << R"({"type": "map", "orientation": "orthogonal", "layers": []})";
    const std::string buried = dir + "/Buried.tmj";
    std::ofstream(buried) << room_map(
        R"({"id": 5, "x": 0, "y": 0, "polygon": [{"x": 80, "y": 240}, {"x": 140, "y": 240}, {"x": 140, "y": 300}, {"x": 80, "y": 300}]})");
    const std::string good = dir + "/Good.tmj";
    std::ofstream(good) << room_map();
    const std::string broken = dir + "/Broken.tmj";
    std::ofstream(broken) << "{,";
    const std::string no_spawn = empty + ": no spawn: add a point object of type 'spawn'\n" +
                                 empty + ": no goal: add a rectangle object of type 'goal'\n";
    struct Case {
        std::string what;
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> settings;
        int status;
        std::string output; // exactly, or (ending in "...") its beginning
    };
    std::vector<Case> cases = {
        {"no spawn, no goal", tool, {"play", "--headless", empty}, {}, 1, no_spawn},
        {"in the window too, before it opens",
         tool,
         {"play", "--window", empty},
         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
         1,
         no_spawn},
        {"the spawn in a wall",
         tool,
         {"play", "--headless", buried},
         {},
         1,
         buried + ": object 2: the spawn is inside object 5\n"},
        {"--at in a wall",
         tool,
         {"play", "--headless", "--at", "100,330", good},
         {},
         1,
         good + ": the spawn given at 100,330: the spawn is outside object 1, which holds the "
                "player in\n"},
        {"--at not a point",
         tool,
         {"play", "--headless", "--at", "100", good},
         {},
         2,
         "zelto-level: --at must be X,Y, two numbers of the map's pixels, got '100'\n"},
        {"both ways at once",
         tool,
         {"play", "--headless", "--window", good},
         {},
         2,
         "zelto-level: play takes --headless or --window, not both\n"},
        {"no map", tool, {"play", "--headless"}, {}, 2, "usage: zelto-level..."},
        {"a missing map",
         tool,
         {"play", dir + "/Missing.tmj"},
         {},
         1,
         dir + "/Missing.tmj: cannot read: No such file or directory\n"},
        {"ZELTO_MAP, the shipped game: refused, naming the tool",
         ZELTO_HEADLESS_PROGRAM,
         {},
         {"ZELTO_MAP=" + good},
         2,
         "zelto-headless: ZELTO_MAP: this program plays the disc's levels only; play a map with "
         "zelto-level play MAP (or zelto-map, zelto-map-headless)\n"},
        {"ZELTO_MAP, the tools' game itself",
         map_headless,
         {},
         {"ZELTO_MAP=" + empty},
         2,
         no_spawn + "zelto-map-headless: ZELTO_MAP: " + empty +
             " does not play; nothing was started\n"},
        {"ZELTO_MAP_AT not a point",
         map_headless,
         {},
         {"ZELTO_MAP=" + good, "ZELTO_MAP_AT=1,2,3"},
         2,
         "zelto-map-headless: ZELTO_MAP_AT must be X,Y, two numbers of the map's pixels, got "
         "'1,2,3'\n"},
        {"ZELTO_MAP of a device without end",
         map_headless,
         {},
         {"ZELTO_MAP=/dev/zero"},
         2,
         "/dev/zero: is larger than 64 MiB, the most a map may hold\nzelto-map-headless: "
         "ZELTO_MAP: "
         "/dev/zero does not play; nothing was started\n"},
        {"ZELTO_MAP of a folder",
         map_headless,
         {},
         {"ZELTO_MAP=" + dir},
         2,
         dir + ": is a folder, not a file\nzelto-map-headless: ZELTO_MAP: " + dir +
             " does not play; nothing was started\n"},
        {"a JSON error: that error alone",
         tool,
         {"play", "--headless", broken},
         {},
         1,
         broken + ":1: not a Tiled JSON map: parse error..."},
        {"a replay of a map",
         map_headless,
         {},
         {"ZELTO_MAP=" + good, "ZELTO_RECORD=" + dir + "/run.replay"},
         2,
         "zelto-map-headless: ZELTO_MAP cannot be combined with ZELTO_RECORD\n"},
    };
    if (!std::string(ZELTO_SDL_PROGRAM).empty()) {
        cases.push_back({"ZELTO_MAP, the shipped window: refused before it opens",
                         ZELTO_SDL_PROGRAM,
                         {},
                         {"ZELTO_MAP=" + good, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                         2,
                         "zelto: ZELTO_MAP: this program plays the disc's levels only; play a map "
                         "with zelto-level play MAP (or zelto-map, zelto-map-headless)\n"});
    }
    for (const Case& c : cases) {
        std::vector<std::string> settings = c.settings;
        // A case let through by mistake ends after two frames, and leaves its hashes.
        settings.push_back("ZELTO_FRAMES=2");
        settings.push_back("ZELTO_FRAME_HASHES=" + hashes);
        const ProgramRun run = run_program(c.program, settings, dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output;
        if (c.output.size() > 3 && c.output.compare(c.output.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(run.output.rfind(c.output.substr(0, c.output.size() - 3), 0), 0u)
                << c.what << ": expected the output to begin '" << c.output << "', got '"
                << run.output << "'";
        } else {
            EXPECT_EQ(run.output, c.output) << c.what;
        }
        EXPECT_FALSE(fs::exists(hashes)) << c.what << ": no frame may run";
        EXPECT_FALSE(fs::exists(dir + "/run.replay.part")) << c.what << ": nothing recorded";
    }
    // A file that is no map: its one error, without the spawn and goal it cannot have.
    const ProgramRun run = run_program(tool, {}, dir, {"play", "--headless", broken});
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

TEST(MapPlay, AtStartsTheBodyThereAsASpawnThereWould) {
    const std::string dir = work_dir("at");
    const std::string map = dir + "/Room.tmj";
    std::ofstream(map) << room_map();
    const std::vector<std::string> at = fresh_frames(dir, map, 20, {"--at", "300.5,200"});
    std::ofstream(map) << room_map("", "300.5, 200");
    const std::vector<std::string> spawned = fresh_frames(dir, map, 20);
    std::ofstream(map) << room_map();
    const std::vector<std::string> plain = fresh_frames(dir, map, 20);
    ASSERT_EQ(at.size(), 20u);
    EXPECT_EQ(at, spawned);
    EXPECT_NE(at[5], plain[5]) << "--at moved nothing";
}

// The committed run of level 1 without its menu frame, played on the level's map: the frames
// of play are the game's own, shifted by that frame, and the run ends at the par time; then the
// map begins again instead of the menu.
TEST(MapPlay, AScriptedCheckPlaysTheMapAsTheGamePlaysItsLevel) {
    const std::string dir = work_dir("scripted");
    const std::string run_path = std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level1.txt";
    const std::string map = std::string(ZELTO_SOURCE_DIR) + "/assets/levels/Level1.tmj";
    std::ifstream in(run_path);
    std::string line;
    std::string script;
    int frames = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const int count = std::stoi(line);
        // The menu's frame, which chose the level: the second of the run.
        if (frames == 1) {
            ASSERT_EQ(line, "1 CROSS!") << "the run's second frame chooses level 1";
        } else {
            script += line + "\n";
        }
        frames += count;
    }
    script += "30 -\n"; // after the wind-down: the map again, not the menu
    std::ofstream(dir + "/map_run.txt") << script;

    const ProgramRun menu =
        run_headless({"ZELTO_INPUT=" + run_path, "ZELTO_FRAME_HASHES=" + dir + "/menu.txt"}, dir);
    ASSERT_EQ(menu.status, 0) << menu.output;
    // Headless because ZELTO_INPUT is set.
    const ProgramRun played = run_program(
        tool, {"ZELTO_INPUT=" + dir + "/map_run.txt", "ZELTO_FRAME_HASHES=" + dir + "/map.txt"},
        dir, {"play", map});
    ASSERT_EQ(played.status, 0) << played.output;
    EXPECT_NE(played.output.find(map + ": goal reached in 0:06.750; the map begins again\n"),
              std::string::npos)
        << played.output;

    const std::vector<std::string> by_menu = frame_hash_lines(dir + "/menu.txt");
    const std::vector<std::string> by_map = frame_hash_lines(dir + "/map.txt");
    ASSERT_EQ(by_menu.size(), (size_t)frames);
    ASSERT_EQ(by_map.size(), (size_t)frames - 1 + 30);
    // Every frame is the same until the menu's run goes back to the menu, which it then shows
    // to its end; the map's run shows the restart's undrawn frame there, as white as the first.
    size_t same = 1;
    while (same + 1 < by_menu.size() && by_map[same] == by_menu[same + 1]) {
        ++same;
    }
    ASSERT_GT(same, by_menu.size() - 10)
        << "the frames part at frame " << same + 1 << " of the map's run, before the goal";
    for (size_t k = same + 1; k < by_menu.size(); ++k) {
        EXPECT_EQ(by_menu[k], by_menu.back()) << "frame " << k + 1 << " of the menu's run";
    }
    EXPECT_EQ(by_map[same], by_map[0]) << "the restart's frame";
    for (size_t k = same + 1; k < by_map.size(); ++k) {
        EXPECT_NE(by_map[k], by_menu.back())
            << "frame " << k + 1 << " of the map's run is the menu";
        EXPECT_NE(by_map[k], by_map[0]) << "frame " << k + 1 << " of the map's run is undrawn";
    }
}

} // namespace

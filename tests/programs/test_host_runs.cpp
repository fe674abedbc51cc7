// Whole runs of zelto-headless and zelto: how many frames a run shows, what a capture holds,
// how input scripts and quit signals reach the game, and that bad settings stop a run before
// its first frame.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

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

// A folder of its own for each test, emptied first.
std::string work_dir(const std::string& name) {
    return work_dir_in("host_runs", name);
}

// The frames' hashes of a ZELTO_FRAME_HASHES file: the lines after its first, which says the
// file's version.
std::vector<std::string> hash_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    if (std::getline(file, line)) {
        EXPECT_EQ(line, "zelto-frame-hashes 2") << path << ": the first line";
    }
    while (std::getline(file, line)) {
        EXPECT_EQ(line.size(), 16u) << "hash line " << lines.size() + 1 << ": '" << line << "'";
        EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), std::string::npos)
            << "hash line " << lines.size() + 1 << ": '" << line << "'";
        lines.push_back(line);
    }
    return lines;
}

struct Picture {
    bool read;
    std::string error;
    unsigned width;
    unsigned height;
    std::vector<unsigned char> rgba;
};

Picture read_png(const std::string& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return Picture{false, image.message, 0, 0, {}};
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        return Picture{false, image.message, 0, 0, {}};
    }
    return Picture{true, "", image.width, image.height, rgba};
}

// "" for a 480 x 272 picture of opaque white, else what is wrong with it.
std::string white_picture_fault(const std::string& path) {
    const Picture picture = read_png(path);
    if (!picture.read) {
        return "cannot read " + path + ": " + picture.error;
    }
    if (picture.width != 480 || picture.height != 272) {
        return "expected 480 x 272, got " + std::to_string(picture.width) + " x " +
               std::to_string(picture.height);
    }
    for (size_t i = 0; i < picture.rgba.size(); ++i) {
        if (picture.rgba[i] != 255) {
            const size_t pixel = i / 4;
            return "expected opaque white, got channel " + std::to_string(i % 4) + " = " +
                   std::to_string(picture.rgba[i]) + " at (" + std::to_string(pixel % 480) + ", " +
                   std::to_string(pixel / 480) + ")";
        }
    }
    return "";
}

TEST(HeadlessRun, FiveFramesThenExitZero) {
    const std::string dir = work_dir("five_frames");
    const ProgramRun run =
        run_headless({"ZELTO_FRAMES=5", "ZELTO_FRAME_HASHES=" + dir + "/hashes.txt"}, dir);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(hash_lines(dir + "/hashes.txt").size(), 5u);
}

TEST(HeadlessRun, ExitRequestedMidFrameStillShowsThatFrame) {
    // The request is raised while frame N reads the pad, before it updates and draws: frame N
    // still finishes and is shown, and no frame after it starts.
    for (const unsigned frames : {1u, 2u, 7u}) {
        const std::string dir = work_dir("mid_frame_" + std::to_string(frames));
        const ProgramRun run = run_headless(
            {"ZELTO_FRAMES=" + std::to_string(frames), "ZELTO_FRAME_HASHES=" + dir + "/hashes.txt"},
            dir);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(hash_lines(dir + "/hashes.txt").size(), frames)
            << "ZELTO_FRAMES=" << frames << ": frames shown";
    }
}

TEST(HeadlessRun, CapturesOfTheFirstFramesAreOpaqueWhite) {
    // Frame 1 is the loading state's, which draws nothing. With an empty disc frame 2, the
    // menu's, is white too: its buttons' sprites could not be loaded.
    const std::string dir = work_dir("capture_white");
    fs::create_directories(dir + "/empty_disc");
    const ProgramRun run =
        run_headless({"ZELTO_UMD0=" + dir + "/empty_disc", "ZELTO_FRAMES=3",
                      "ZELTO_CAPTURE=" + dir + "/pictures", "ZELTO_CAPTURE_FRAMES=2,1"},
                     dir);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(white_picture_fault(dir + "/pictures/frame_000001.png"), "");
    EXPECT_EQ(white_picture_fault(dir + "/pictures/frame_000002.png"), "");
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir + "/pictures")) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"frame_000001.png", "frame_000002.png"}))
        << "only the frames asked for, and nothing half-written";
}

TEST(HeadlessRun, CapturesMakeTheFoldersAboveTheirFolder) {
    const std::string dir = work_dir("capture_parents");
    const std::string pictures = dir + "/shots/of/level1";
    const ProgramRun run = run_headless(
        {"ZELTO_FRAMES=2", "ZELTO_CAPTURE=" + pictures + "/", "ZELTO_CAPTURE_FRAMES=1"}, dir);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(white_picture_fault(pictures + "/frame_000001.png"), "");

    // A file in the way of a folder above is named, and nothing is made below it.
    std::ofstream(dir + "/file") << "not a folder\n";
    const ProgramRun blocked = run_headless(
        {"ZELTO_FRAMES=2", "ZELTO_CAPTURE=" + dir + "/file/below", "ZELTO_CAPTURE_FRAMES=1"}, dir);
    EXPECT_EQ(blocked.status, 2) << blocked.output;
    const std::string message =
        "ZELTO_CAPTURE: cannot make the folder '" + dir + "/file': not a folder";
    EXPECT_NE(blocked.output.find(message), std::string::npos)
        << "expected the message '" << message << "', got '" << blocked.output << "'";
}

TEST(HeadlessRun, SameInputSameFrames) {
    const std::string dir = work_dir("deterministic");
    std::ofstream(dir + "/input.txt") << "2 -\n3 RIGHT\n1 CROSS!\n4 -\n";
    std::vector<std::string> hashes[2];
    for (int i = 0; i < 2; ++i) {
        const std::string file = dir + "/hashes" + std::to_string(i) + ".txt";
        const ProgramRun run =
            run_headless({"ZELTO_INPUT=" + dir + "/input.txt", "ZELTO_FRAME_HASHES=" + file}, dir);
        ASSERT_EQ(run.status, 0) << run.output;
        hashes[i] = hash_lines(file);
    }
    EXPECT_EQ(hashes[0].size(), 10u) << "a scripted run ends with its script";
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(HeadlessRun, ScriptedPressReachesTheMenu) {
    if (!ZELTO_DISC_VARIANT || !fs::exists(std::string(ZELTO_BINARY_DIR) +
                                           "/disc/resources/sprites/MenuButton_On.sprite")) {
        GTEST_SKIP() << "needs the built disc with the menu's sprites";
    }
    // Right, pressed in frame 3, moves the menu's highlight: frames 1 and 2 are the same as
    // without it, frame 3 differs.
    const std::string dir = work_dir("scripted_press");
    std::ofstream(dir + "/still.txt") << "4 -\n";
    std::ofstream(dir + "/right.txt") << "2 -\n1 RIGHT\n1 -\n";
    std::vector<std::string> hashes[2];
    const char* scripts[2] = {"still", "right"};
    for (int i = 0; i < 2; ++i) {
        const std::string file = dir + "/" + scripts[i] + "_hashes.txt";
        const ProgramRun run = run_headless(
            {"ZELTO_INPUT=" + dir + "/" + scripts[i] + ".txt", "ZELTO_FRAME_HASHES=" + file}, dir);
        ASSERT_EQ(run.status, 0) << run.output;
        hashes[i] = hash_lines(file);
        ASSERT_EQ(hashes[i].size(), 4u) << scripts[i];
    }
    EXPECT_EQ(hashes[0][0], hashes[1][0]);
    EXPECT_EQ(hashes[0][1], hashes[1][1]);
    EXPECT_NE(hashes[0][2], hashes[1][2]) << "right pressed in frame 3 shows in frame 3";
}

// Level 6's committed run up to its first hook shot, then UP held: with the rope reeled in to
// its shortest the speed ran away, the body left the level and its drawing wrote outside the
// screen buffer (status 139). The game must play the script to its end.
TEST(HeadlessRun, ReelingTheRopeAllTheWayInOnLevel6PlaysToTheEnd) {
    const std::string script =
        std::string(ZELTO_SOURCE_DIR) + "/tests/data/scripts/level6-reel-in.txt";
    const std::string dir = work_dir("level6_reel_in");
    const ProgramRun run =
        run_headless({"ZELTO_INPUT=" + script, "ZELTO_FRAME_HASHES=" + dir + "/hashes.txt"}, dir);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(hash_lines(dir + "/hashes.txt").size(), 413u) << "every frame of the script shown";
}

TEST(HeadlessRun, BadSettingsStopBeforeTheFirstFrame) {
    struct Case {
        std::vector<std::string> settings;
        std::string script; // written to input.txt when not empty
        std::string message;
    };
    const std::string dir = work_dir("bad_settings");
    const std::string input = dir + "/input.txt";
    const Case cases[] = {
        {{"ZELTO_INPUT=" + input},
         "30 RIGHT\n1 RIGHT+CROSS\n2 FOO\n",
         input + ":3: unknown button 'FOO'"},
        {{"ZELTO_INPUT=" + input},
         "# wait\n\nten -\n",
         input + ":3: frame count must be a whole number from 1 to 4294967295, got 'ten'"},
        {{"ZELTO_INPUT=" + dir + "/missing.txt"},
         "",
         dir + "/missing.txt: cannot open: No such file or directory"},
        {{"ZELTO_FRAMES=abc"},
         "",
         "ZELTO_FRAMES must be a whole number from 1 to 4294967295, got 'abc'"},
        {{"ZELTO_FRAMES=0"},
         "",
         "ZELTO_FRAMES must be a whole number from 1 to 4294967295, got '0'"},
        {{"ZELTO_FRAMES=-5"}, "", "got '-5'"},
        {{"ZELTO_CLOCK_START=4294967296"},
         "",
         "ZELTO_CLOCK_START must be a whole number from 0 to 4294967295, got '4294967296'"},
        {{"ZELTO_CAPTURE=" + dir + "/pictures"}, "", "ZELTO_CAPTURE needs ZELTO_CAPTURE_FRAMES"},
        {{"ZELTO_CAPTURE_FRAMES=2"}, "", "ZELTO_CAPTURE_FRAMES needs ZELTO_CAPTURE"},
        {{"ZELTO_CAPTURE=" + dir + "/pictures", "ZELTO_CAPTURE_FRAMES=2,,3"},
         "",
         "ZELTO_CAPTURE_FRAMES must be frame numbers from 1, separated by commas, e.g. 3,10; "
         "got '2,,3'"},
        {{"ZELTO_CAPTURE=" + dir + "/pictures", "ZELTO_CAPTURE_FRAMES=0"}, "", "got '0'"},
        {{"ZELTO_CAPTURE=" + input, "ZELTO_CAPTURE_FRAMES=1"},
         "1 -\n",
         "ZELTO_CAPTURE: cannot make the folder '" + input + "': not a folder"},
        {{"ZELTO_FRAMES=1", "ZELTO_FRAME_HASHES=" + dir + "/no/such/folder/h.txt"},
         "",
         "ZELTO_FRAME_HASHES: cannot write '" + dir + "/no/such/folder/h.txt'"},
        {{"ZELTO_EXTRAS=yes"}, "", "ZELTO_EXTRAS must be 0 or 1, got 'yes'"},
        {{"ZELTO_EXTRAS=01"}, "", "ZELTO_EXTRAS must be 0 or 1, got '01'"},
        {{"ZELTO_GHOST=2"}, "", "ZELTO_GHOST must be 0 or 1, got '2'"},
    };
    for (const Case& c : cases) {
        if (!c.script.empty()) {
            std::ofstream(input) << c.script;
        }
        std::vector<std::string> settings = c.settings;
        settings.push_back("ZELTO_FRAME_HASHES=" + dir + "/hashes.txt");
        if (c.settings.back().rfind("ZELTO_FRAME_HASHES=", 0) == 0) {
            settings.pop_back();
        }
        fs::remove(dir + "/hashes.txt");
        const ProgramRun run = run_headless(settings, dir);
        EXPECT_EQ(run.status, 2) << c.message << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << "expected the message '" << c.message << "', got '" << run.output << "'";
        EXPECT_FALSE(fs::exists(dir + "/hashes.txt")) << c.message << ": no frame may run";
        EXPECT_FALSE(fs::exists(dir + "/pictures")) << c.message << ": nothing made";
    }
}

void expect_quit_signal_ends_run(const std::string& program, int signal_number,
                                 const std::vector<std::string>& settings,
                                 const std::string& name) {
    const std::string dir = work_dir(name);
    const std::string hashes = dir + "/hashes.txt";
    std::vector<std::string> all = settings;
    all.push_back("ZELTO_FRAME_HASHES=" + hashes);
    const std::string output = dir + "/output.txt";
    const pid_t pid = start_program(program, all, output);
    ASSERT_GT(pid, 0);
    const bool running = wait_for_frames(hashes, 3);
    kill(pid, signal_number);
    const ProgramRun run = finish_program(pid, output);
    ASSERT_TRUE(running) << "the run never showed 3 frames: " << run.output;
    EXPECT_EQ(run.status, 0) << "signal " << signal_number << ": " << run.output;
    // Every frame that started was finished and shown: the file holds whole lines only.
    const std::string text = read_text(hashes);
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << "a half-written last line";
    EXPECT_GE(hash_lines(hashes).size(), 3u);
}

TEST(HeadlessRun, TerminationSignalEndsTheRunWithStatusZero) {
    expect_quit_signal_ends_run(ZELTO_HEADLESS_PROGRAM, SIGTERM, {}, "sigterm");
}

TEST(HeadlessRun, InterruptSignalEndsTheRunWithStatusZero) {
    expect_quit_signal_ends_run(ZELTO_HEADLESS_PROGRAM, SIGINT, {}, "sigint");
}

bool have_sdl_program() {
    return std::string(ZELTO_SDL_PROGRAM).size() > 0;
}

const std::vector<std::string> sdl_dummy = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

TEST(SdlRun, TenFramesUnderDummyDriversThenExitZero) {
    if (!have_sdl_program()) {
        GTEST_SKIP() << "built without the SDL backend";
    }
    const std::string dir = work_dir("sdl_ten_frames");
    std::vector<std::string> settings = sdl_dummy;
    settings.push_back("ZELTO_FRAMES=10");
    settings.push_back("ZELTO_FRAME_HASHES=" + dir + "/hashes.txt");
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = run_program(ZELTO_SDL_PROGRAM, settings, dir);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(hash_lines(dir + "/hashes.txt").size(), 10u);
    // Paced by the 60 Hz blank: ten frames cannot take less than nine blank periods.
    EXPECT_GE(seconds, 9.0 / 60.0) << "ten frames took " << seconds << " s";
}

TEST(SdlRun, ScriptedRunAndBadSettings) {
    if (!have_sdl_program()) {
        GTEST_SKIP() << "built without the SDL backend";
    }
    const std::string dir = work_dir("sdl_settings");
    std::ofstream(dir + "/input.txt") << "1 -\n1 nope\n";
    struct Case {
        std::string setting;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"ZELTO_INPUT=" + dir + "/input.txt", 2, dir + "/input.txt:2: unknown button 'nope'"},
        {"ZELTO_SCALE=0", 2, "ZELTO_SCALE must be a whole number from 1 to 16, got '0'"},
        {"ZELTO_SCALE=x", 2, "ZELTO_SCALE must be a whole number from 1 to 16, got 'x'"},
        {"ZELTO_FULLSCREEN=yes", 2, "ZELTO_FULLSCREEN must be 0 or 1, got 'yes'"},
        {"ZELTO_CLOCK=Steady", 2, "ZELTO_CLOCK must be steady or wall, got 'Steady'"},
        {"ZELTO_CLOCK=headless", 2, "ZELTO_CLOCK must be steady or wall, got 'headless'"},
        {"ZELTO_SCALE=3", 0, ""},
        {"ZELTO_FULLSCREEN=1", 0, ""},
        {"ZELTO_CLOCK=steady", 0, ""},
        {"ZELTO_CLOCK=wall", 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> settings = sdl_dummy;
        settings.push_back("ZELTO_FRAMES=3");
        settings.push_back(c.setting);
        const ProgramRun run = run_program(ZELTO_SDL_PROGRAM, settings, dir);
        EXPECT_EQ(run.status, c.status) << c.setting << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << "expected the message '" << c.message << "', got '" << run.output << "'";
    }
}

// Without a display SDL would pick a driver that shows nothing, and the game would run unseen
// for good: zelto says what is missing and stops. Asked for by name, a driver without a picture
// is taken (the tests' SDL_VIDEODRIVER=dummy).
TEST(SdlRun, WithoutADisplayItSaysSoAndStops) {
    if (!have_sdl_program()) {
        GTEST_SKIP() << "built without the SDL backend";
    }
    const std::string dir = work_dir("sdl_no_display");
    fs::create_directories(dir + "/runtime");
    const std::vector<std::string> no_display = {"DISPLAY=",
                                                 "WAYLAND_DISPLAY=",
                                                 "XDG_RUNTIME_DIR=" + dir + "/runtime",
                                                 "SDL_VIDEODRIVER=",
                                                 "SDL_AUDIODRIVER=dummy",
                                                 "ZELTO_FRAMES=3",
                                                 "ZELTO_FRAME_HASHES=" + dir + "/hashes.txt"};
    const ProgramRun run = run_program(ZELTO_SDL_PROGRAM, no_display, dir);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("zelto: no display (is DISPLAY or WAYLAND_DISPLAY set?); "
                              "zelto-headless runs without one\n"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(dir + "/hashes.txt") && !hash_lines(dir + "/hashes.txt").empty())
        << "no frame may run";

    std::vector<std::string> asked = no_display;
    asked.push_back("SDL_VIDEODRIVER=dummy");
    const ProgramRun dummy = run_program(ZELTO_SDL_PROGRAM, asked, dir);
    EXPECT_EQ(dummy.status, 0) << dummy.output;
}

TEST(SdlRun, TerminationSignalEndsTheRunWithStatusZero) {
    if (!have_sdl_program()) {
        GTEST_SKIP() << "built without the SDL backend";
    }
    expect_quit_signal_ends_run(ZELTO_SDL_PROGRAM, SIGTERM, sdl_dummy, "sdl_sigterm");
}

// What a link or a file at a path is, for the messages: "a link to <target>", "a file", ...
std::string what_is_at(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) {
        return "nothing";
    }
    if (fs::is_symlink(status)) {
        return "a link to " + fs::read_symlink(path).string();
    }
    return fs::is_regular_file(status) ? "a file" : "something else";
}

// A link planted where a run writes, at the temporary name or the output's own, is replaced by
// the run's file and never followed: the file it points to is left as it was, and one it
// points to that does not exist is not made. A file left at a temporary name by a killed run
// is replaced the same way.
TEST(OutputFiles, WhatIsPlantedAtAnOutputsNameIsReplacedNotFollowed) {
    struct Case {
        std::string what;
        std::vector<std::string> settings; // "@" stands for the case's folder
        std::string planted;               // under the case's folder
        std::string output;                // the output the run must leave, under the folder
    };
    const std::vector<std::string> record = {"ZELTO_FRAMES=3", "ZELTO_RECORD=@/run.replay"};
    const std::vector<std::string> hashes = {"ZELTO_FRAMES=3", "ZELTO_FRAME_HASHES=@/hashes.txt"};
    const std::vector<std::string> audio = {"ZELTO_FRAMES=3", "ZELTO_AUDIO_LOG=@/audio.log"};
    const std::vector<std::string> capture = {"ZELTO_FRAMES=3", "ZELTO_CAPTURE=@/pictures",
                                              "ZELTO_CAPTURE_FRAMES=2"};
    const Case cases[] = {
        {"the recording's FILE.part", record, "run.replay.part", "run.replay"},
        {"the replay's own name", record, "run.replay", "run.replay"},
        {"the frame hashes", hashes, "hashes.txt", "hashes.txt"},
        {"the audio log", audio, "audio.log", "audio.log"},
        {"a capture's temporary name", capture, "pictures/frame_000002.png.part",
         "pictures/frame_000002.png"},
        {"a capture's own name", capture, "pictures/frame_000002.png", "pictures/frame_000002.png"},
    };
    enum Plant {
        LINK,
        DANGLING_LINK,
        HARD_LINK,
        STALE_FILE
    };
    const struct {
        Plant plant;
        const char* name;
    } plants[] = {{LINK, "link"},
                  {DANGLING_LINK, "dangling link"},
                  {HARD_LINK, "hard link"},
                  {STALE_FILE, "stale file"}};
    const std::string victim_text = "someone's notes\n";
    for (const Case& c : cases) {
        for (const auto& p : plants) {
            const std::string label = c.what + ", " + p.name;
            const std::string dir = work_dir("planted/" + label);
            fs::create_directories(dir + "/pictures");
            const std::string victim = dir + "/victim.txt";
            const std::string missing = dir + "/not_there.txt";
            const std::string planted = dir + "/" + c.planted;
            std::ofstream(victim) << victim_text;
            switch (p.plant) {
            case LINK:
                fs::create_symlink(victim, planted);
                break;
            case DANGLING_LINK:
                fs::create_symlink(missing, planted);
                break;
            case HARD_LINK:
                fs::create_hard_link(victim, planted);
                break;
            case STALE_FILE:
                std::ofstream(planted) << "half a run\n";
                break;
            }
            std::vector<std::string> settings;
            for (std::string setting : c.settings) {
                const size_t at = setting.find('@');
                if (at != std::string::npos) {
                    setting.replace(at, 1, dir);
                }
                settings.push_back(setting);
            }
            const ProgramRun run = run_headless(settings, dir);
            EXPECT_EQ(run.status, 0) << label << ": " << run.output;
            EXPECT_EQ(read_text(victim), victim_text) << label << ": the planted link's target";
            EXPECT_FALSE(fs::exists(missing)) << label << ": the dangling link's target was made";
            const std::string output = dir + "/" + c.output;
            EXPECT_EQ(what_is_at(output), "a file") << label << ": " << c.output;
            if (c.planted != c.output) {
                EXPECT_EQ(what_is_at(planted), "nothing") << label << ": " << c.planted;
            }
            const std::string text = read_text(output);
            EXPECT_EQ(text.find("half a run"), std::string::npos) << label << ": " << text;
        }
    }
}

// Outputs that stream somewhere: a device or the program's own standard output takes the lines
// as they come, and a full disk (/dev/full) ends the run with the reason, never with status 0.
TEST(OutputFiles, DevicesTakeTheLinesAndAFullDiskIsAnError) {
    const std::string dir = work_dir("devices");
    const std::string level_run = std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level1.txt";
    const struct {
        std::vector<std::string> settings;
        int status;
        std::string message;
    } cases[] = {
        {{"ZELTO_FRAMES=3", "ZELTO_FRAME_HASHES=/dev/null"}, 0, ""},
        {{"ZELTO_FRAMES=3", "ZELTO_AUDIO_LOG=/dev/null"}, 0, ""},
        // A replay too: written into the device as it is recorded, nothing made beside it.
        {{"ZELTO_FRAMES=3", "ZELTO_RECORD=/dev/null"}, 0, "replay recorded: 3 frames"},
        {{"ZELTO_FRAMES=3", "ZELTO_RECORD=/dev/full"},
         1,
         "ZELTO_RECORD: cannot write '/dev/full': No space left on device"},
        // The file's first line is written when it opens: refused before the first frame.
        {{"ZELTO_FRAMES=3", "ZELTO_FRAME_HASHES=/dev/full"},
         2,
         "ZELTO_FRAME_HASHES: cannot write '/dev/full': No space left on device"},
        // The first objective switched on plays a chime: its line cannot be written.
        {{"ZELTO_INPUT=" + level_run, "ZELTO_AUDIO_LOG=/dev/full"},
         1,
         "ZELTO_AUDIO_LOG: cannot write '/dev/full': No space left on device"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_headless(c.settings, dir);
        EXPECT_EQ(run.status, c.status) << c.settings.back() << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << c.settings.back() << ": expected '" << c.message << "', got '" << run.output << "'";
    }

    // Standard output is the file the run's output goes to: the hashes go there too (the file's
    // first line, then one a frame), after anything the program said.
    const ProgramRun run = run_headless({"ZELTO_FRAMES=3", "ZELTO_FRAME_HASHES=/dev/stdout"}, dir);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(fs::symlink_status("/dev/stdout").type(), fs::file_type::symlink)
        << "/dev/stdout was replaced";
    size_t lines = 0;
    for (size_t at = 0; (at = run.output.find('\n', at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 4u) << run.output;

    // So does a replay: the whole replay, then the line that says it was recorded; it plays back.
    const ProgramRun recorded = run_headless({"ZELTO_FRAMES=3", "ZELTO_RECORD=/dev/stdout"}, dir);
    EXPECT_EQ(recorded.status, 0) << recorded.output;
    const std::string recorded_line = "zelto-headless: replay recorded: 3 frames\n";
    ASSERT_GT(recorded.output.size(), recorded_line.size()) << recorded.output;
    EXPECT_EQ(recorded.output.substr(recorded.output.size() - recorded_line.size()), recorded_line);
    write_text(dir + "/from_stdout.replay",
               recorded.output.substr(0, recorded.output.size() - recorded_line.size()));
    const ProgramRun played = run_headless({"ZELTO_REPLAY=" + dir + "/from_stdout.replay"}, dir);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(played.output.find("replay verified: 3 frames"), std::string::npos) << played.output;
    for (const char* device : {"/dev/null.part", "/dev/stdout.part"}) {
        EXPECT_FALSE(fs::exists(device)) << device;
    }
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character) << "/dev/null replaced";
}

} // namespace

// Run replays: each committed run recorded by zelto-headless (ZELTO_RECORD_RUN) and verified
// again in this process, quick and full; the rules table; faults planted in the game as it
// plays a run, each caught by the state hash; hostile run replays; the zelto-verify program;
// the best run kept beside the save.
#include <gtest/gtest.h>

#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <xxhash.h>

#include "graphics/paint.h"
#include "level/level.h"
#include "player/player.h"
#include "run_program.h"
#include "verify/run_replay.h"
#include "verify/verify.h"

// Every allocation of this test program, counted (glibc's allocator underneath), to show that
// a run's frames allocate nothing. The sanitizers bring their own allocator: counted in the
// plain builds only.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define RUN_ALLOCATIONS_COUNTED 1
static std::atomic<long> allocations{0};
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void* malloc(size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
#endif

namespace {

const std::string disc_levels = std::string(ZELTO_DISC_DIR) + "/resources/levels";
const std::string verify_program = std::string(ZELTO_BINARY_DIR) + "/zelto-verify";

std::string committed_run_script(int level) {
    return std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level" + std::to_string(level) + ".txt";
}

void start_verifier(void) {
    static bool started = false;
    if (!started) {
        verify_start(ZELTO_DISC_DIR);
        std::string error;
        ASSERT_TRUE(verify_add_levels(disc_levels.c_str(), &error)) << error;
        started = true;
    }
}

// Level n's committed run played by zelto-headless, its run replay's text; the frames' hashes
// of the whole session in *hashes when asked.
std::string record_committed_run(int level, std::vector<std::string>* hashes = nullptr) {
    // A folder of this test's own: the tests run side by side.
    const std::string dir = programs::work_dir_in(
        "run_replays",
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_record_" +
            std::to_string(level));
    const std::string run = dir + "/run.run";
    const programs::ProgramRun played =
        programs::run_headless({"ZELTO_INPUT=" + committed_run_script(level),
                                "ZELTO_RECORD_RUN=" + run, "ZELTO_FRAME_HASHES=" + dir + "/h"},
                               dir);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(played.output.find("run recorded: "), std::string::npos) << played.output;
    if (hashes != nullptr) {
        *hashes = programs::frame_hash_lines(dir + "/h");
    }
    return programs::read_text(run);
}

RunReplay parse(const std::string& text) {
    RunReplay run;
    std::string error;
    EXPECT_TRUE(run_replay_parse(text.data(), text.size(), &run, &error)) << error;
    return run;
}

VerifyResult verify(const RunReplay& run, VerifyMode mode, const VerifyHooks* hooks = nullptr,
                    double cpu_limit = 10.0) {
    VerifyResult result;
    verify_run(&run, mode, cpu_limit, &result, hooks);
    return result;
}

VerifyResult verify_text(const std::string& text, VerifyMode mode, double cpu_limit = 10.0) {
    RunReplay run;
    std::string error;
    VerifyResult result{};
    if (!run_replay_parse(text.data(), text.size(), &run, &error)) {
        result.verdict = "malformed: " + error;
        return result;
    }
    verify_run(&run, mode, cpu_limit, &result);
    return result;
}

std::string hex16(uint64_t v) {
    char text[20];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
    return text;
}

} // namespace

// Every committed run, recorded by the program and verified here, quick and full, in one
// process and in another order than recorded (the game is reset between runs); its pictures
// are the console's very frames, the session's frame hashes from the level's entry on.
TEST(RunReplays, EachCommittedRunVerifiesQuickAndFull) {
    start_verifier();
    for (int level : {14, 3, 1, 7, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13}) {
        SCOPED_TRACE("Level " + std::to_string(level));
        std::vector<std::string> hashes;
        const RunReplay run = parse(record_committed_run(level, &hashes));
        ASSERT_EQ(run.rules, (uint32_t)RUN_RULES_VERSION);
        ASSERT_TRUE(run.pictures);
        ASSERT_GT(run.frames.size(), 100u);
        // The run's pictures are a stretch of the session's frames: the level's frames up to
        // its goal.
        std::vector<std::string> pictures;
        for (const RunFrame& f : run.frames) pictures.push_back(hex16(f.picture));
        const auto at = std::search(hashes.begin(), hashes.end(), pictures.begin(), pictures.end());
        EXPECT_NE(at, hashes.end()) << "the run's pictures are not the session's frames";
        for (VerifyMode mode : {VERIFY_QUICK, VERIFY_FULL}) {
            const VerifyResult r = verify(run, mode);
            EXPECT_EQ(r.verdict, "verified");
            EXPECT_TRUE(r.finished);
            EXPECT_EQ(r.frames, run.frames.size());
            EXPECT_EQ(r.pictures_checked, mode == VERIFY_FULL);
            EXPECT_GT(r.time, 4.0f);
        }
    }
}

// tests/data/run_rules.txt holds, for the rules version it names, each committed run's last state
// hash and the hash of its pictures. A change that alters any of them must raise
// RUN_RULES_VERSION (in include/verify/run_replay.h) and write the table again; this fails
// when the hashes change while the version does not.
TEST(RunReplays, RulesVersionNamesTheCommittedRunsHashes) {
    const std::string table =
        programs::read_text(std::string(ZELTO_SOURCE_DIR) + "/tests/data/run_rules.txt");
    std::istringstream lines(table);
    std::string line;
    uint32_t version = 0;
    std::string computed = "rules " + std::to_string(RUN_RULES_VERSION) + "\n";
    std::map<std::string, std::string> rows;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("rules ", 0) == 0) {
            version = (uint32_t)std::stoul(line.substr(6));
            continue;
        }
        rows[line.substr(0, line.find(' '))] = line;
    }
    for (int level = 1; level <= 14; ++level) {
        const RunReplay run = parse(record_committed_run(level));
        std::vector<uint64_t> pictures;
        for (const RunFrame& f : run.frames) pictures.push_back(f.picture);
        const std::string name = "Level" + std::to_string(level);
        const std::string row = name + " " + std::to_string(run.frames.size()) + " " +
                                hex16(run.frames.back().state) + " " +
                                hex16(XXH3_64bits(pictures.data(), pictures.size() * 8));
        computed += row + "\n";
        if (version == RUN_RULES_VERSION) {
            EXPECT_EQ(rows[name], row)
                << name << "'s run plays differently under rules " << version
                << ": raise RUN_RULES_VERSION and write tests/data/run_rules.txt again";
        }
    }
    EXPECT_EQ(version, (uint32_t)RUN_RULES_VERSION)
        << "the rules version changed: write tests/data/run_rules.txt again with\n"
        << computed;
    if (::testing::Test::HasFailure()) {
        printf("tests/data/run_rules.txt for this build:\n%s", computed.c_str());
    }
}

namespace {

struct Fault {
    const char* name;
    // How the fault is planted: in the run replay's text, or in the game as it plays.
    std::function<void(RunReplay*)> edit;
    void (*after_load)(GameState*, void*);
    void (*before_frame)(GameState*, uint32_t, void*);
    void (*before_show)(void*);
    const char* quick; // the quick verdict's start
    const char* full;  // the full verdict's start
};

// The frame at which the in-game faults strike: well into the run.
const uint32_t fault_frame = 200;

void move_wall(GameState* game, void*) {
    // The first wall's first corner, a pixel down.
    game->level->colliders[0].vertices[0].y += 1.0f;
}

void move_objective(GameState* game, void*) {
    game->level->objectives[0].position.x += 1.0f;
}

void heavier_body(GameState* game, uint32_t, void*) {
    // The body's mass, a constant of the physics, one unit in the last place heavier at every
    // frame: a changed constant, planted in the game's state as it plays.
    game->player->entity.mass = nextafterf(game->player->entity.mass, INFINITY);
}

void one_ulp(GameState* game, uint32_t frame, void*) {
    // One result of the physics one unit in the last place off, once.
    if (frame == fault_frame) {
        Vec2* p = &game->player->entity.position;
        p->x = nextafterf(p->x, INFINITY);
    }
}

void paint_one_pixel(void*) {
    // One pixel of every drawn frame painted over after the game's drawing: the painting alone
    // changes.
    static const Color red = {255, 0, 0, 255};
    paint_span(480 * 100 + 240, 1, &red);
}

} // namespace

// Faults planted against a committed run: each is caught by the state hash, so the quick
// check already fails; only a change to the painting alone passes the quick check and fails
// the full one.
TEST(RunReplays, PlantedFaultsAreCaughtByTheStateHash) {
    start_verifier();
    const RunReplay run = parse(record_committed_run(5));
    ASSERT_GT(run.frames.size(), fault_frame);
    const Fault faults[] = {
        {"a changed input at one frame",
         [](RunReplay* r) {
             RunFrame* f = &r->frames[fault_frame - 1];
             f->press ^= 0x4000; // CROSS
             f->make = f->press & ~r->frames[fault_frame - 2].press;
             f->broke = r->frames[fault_frame - 2].press & ~f->press;
             // The pad then goes back to what the run held.
             RunFrame* next = &r->frames[fault_frame];
             next->make = next->press & ~f->press;
             next->broke = f->press & ~next->press;
         },
         nullptr, nullptr, nullptr, "differs at frame 200", "differs at frame 200"},
        {"a changed level wall", nullptr, move_wall, nullptr, nullptr, "differs at frame 1",
         "differs at frame 1"},
        {"a changed objective", nullptr, move_objective, nullptr, nullptr, "differs at frame 1",
         "differs at frame 1"},
        // The first frame sets the body again (the level's reset): the constant tells from the
        // second.
        {"a changed physics constant (the body's mass, in play)", nullptr, nullptr, heavier_body,
         nullptr, "differs at frame 2", "differs at frame 2"},
        {"a one-ulp change in a math result (the body's x at frame 200)", nullptr, nullptr, one_ulp,
         nullptr, "differs at frame 200", "differs at frame 200"},
        {"a changed target shown dimmed", [](RunReplay* r) { r->target = 9.0f; }, nullptr, nullptr,
         nullptr, "differs at frame 1", "differs at frame 1"},
        {"a changed clock step at one frame",
         [](RunReplay* r) { r->frames[fault_frame - 1].step += 1; }, nullptr, nullptr, nullptr,
         "differs at frame 200", "differs at frame 200"},
        // The first frame, the level's reset, draws nothing but the clear.
        {"the painting alone (a pixel painted over)", nullptr, nullptr, nullptr, paint_one_pixel,
         "verified", "differs at frame 1"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        RunReplay planted = run;
        if (fault.edit) fault.edit(&planted);
        const VerifyHooks hooks{fault.after_load, fault.before_frame, nullptr, fault.before_show};
        const VerifyResult quick = verify(planted, VERIFY_QUICK, &hooks);
        EXPECT_EQ(quick.verdict.rfind(fault.quick, 0), 0u) << quick.verdict;
        const VerifyResult full = verify(planted, VERIFY_FULL, &hooks);
        EXPECT_EQ(full.verdict.rfind(fault.full, 0), 0u) << full.verdict;
    }
    // And the run itself, after all of them: the game is reset for each run.
    EXPECT_EQ(verify(run, VERIFY_FULL).verdict, "verified");
}

// Run replays a board must refuse, each with its reason.
TEST(RunReplays, HostileRunsGetTheirVerdicts) {
    start_verifier();
    const std::string text = record_committed_run(11);
    const RunReplay run = parse(text);
    const size_t first_frame = text.find("\n16667 ") + 1;
    const size_t end_line = text.rfind("end ");
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    // A run that stops short of its goal: its last 30 frames gone, its end line true to that.
    std::string short_run = text.substr(0, end_line);
    for (int i = 0; i < 30; ++i) {
        short_run.erase(short_run.rfind('\n', short_run.size() - 2) + 1);
    }
    short_run += "end " + std::to_string(run.frames.size() - 30) + "\n";
    // More frames than a run replay holds.
    std::string huge = text.substr(0, first_frame);
    for (uint32_t i = 0; i <= RUN_REPLAY_MAX_FRAMES; ++i) {
        huge += "16667 0/0/0 0000000000000000 0000000000000000\n";
    }
    huge += "end 108001\n";
    // Goes on after the goal: the last frame twice.
    std::string past_goal = text.substr(0, end_line);
    const size_t last = past_goal.rfind('\n', past_goal.size() - 2) + 1;
    past_goal += past_goal.substr(last) + "end " + std::to_string(run.frames.size() + 1) + "\n";
    const std::string level_line = text.substr(text.find("level "), 71);
    std::string other_level = level_line;
    other_level[6] = other_level[6] == '0' ? '1' : '0';
    const std::string impossible_latch = [&] {
        std::string t = text;
        const size_t at = t.find(' ', first_frame) + 1;
        return t.replace(at, t.find(' ', at) - at, "8000/0/0"); // made, but neither down nor up
    }();
    struct Row {
        const char* name;
        std::string text;
        double cpu_limit;
        const char* verdict; // its start
    };
    const Row rows[] = {
        {"the run itself", text, 10.0, "verified"},
        {"a frame count past the frames",
         replace("end " + std::to_string(run.frames.size()), "end 4294967295"), 10.0,
         "malformed: "},
        {"a count beyond 32 bits",
         replace("end " + std::to_string(run.frames.size()), "end 99999999999"), 10.0,
         "malformed: "},
        {"more than 108000 frames", huge, 10.0, "malformed: "},
        {"a huge clock step", replace("\n16667 ", "\n4294967295 "), 10.0, "differs at frame 1"},
        {"cut before its end line", text.substr(0, end_line), 10.0, "malformed: "},
        {"cut in its last line", text.substr(0, text.size() - 2), 10.0, "malformed: "},
        {"cut in a frame", text.substr(0, first_frame + 200), 10.0, "malformed: "},
        {"cut in its header", text.substr(0, 40), 10.0, "malformed: "},
        {"empty", "", 10.0, "malformed: "},
        {"never finishes", short_run, 10.0, "did not finish"},
        {"goes on past its goal", past_goal, 10.0, "differs at frame"},
        {"a level that is not the named one", replace(level_line, other_level), 10.0,
         "level not found"},
        {"two levels in one run", replace(level_line, level_line + "\n" + other_level), 10.0,
         "malformed: line 5: a run replay plays one level"},
        {"other rules", replace("rules 1\n", "rules 2\n"), 10.0, "other rules"},
        {"the desktop's clock", replace("start clock headless", "start clock wall"), 10.0,
         "not steady"},
        {"a latch no pad gives", impossible_latch, 10.0, "differs at frame 1"},
        {"a NUL in a frame", replace("\n16667 0/", std::string("\n16667 \0/", 9)), 10.0,
         "malformed: "},
        {"over its processor time", text, 1e-9, "cpu limit"},
        {"another format", replace("zelto-run 1", "zelto-run 2"), 10.0, "malformed: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (VerifyMode mode : {VERIFY_QUICK, VERIFY_FULL}) {
            const VerifyResult r = verify_text(row.text, mode, row.cpu_limit);
            EXPECT_EQ(r.verdict.rfind(row.verdict, 0), 0u) << r.verdict;
            EXPECT_EQ(r.finished, std::string(row.verdict) == "verified" ||
                                      std::string(row.verdict) == "not steady");
        }
    }
}

// The program: arguments and standard input, a level found by content in a folder of its own,
// one JSON line per run, status 1 when one is not verified.
TEST(RunReplays, VerifierProgramPrintsOneJsonLinePerRun) {
    const std::string dir = programs::work_dir_in("run_replays", "program");
    programs::write_text(dir + "/two.run", record_committed_run(2));
    programs::write_text(dir + "/nine.run", record_committed_run(9));
    programs::write_text(dir + "/cut.run", record_committed_run(9).substr(0, 300));
    // Level 9 alone, under another name, in a folder of its own.
    std::filesystem::create_directories(dir + "/shared");
    std::filesystem::copy_file(disc_levels + "/Level9.level", dir + "/shared/mine.level");
    std::filesystem::copy_file(disc_levels + "/Level9.meta", dir + "/shared/mine.meta");
    programs::write_text(dir + "/list.txt", dir + "/nine.run\n" + dir + "/two.run\n");
    const programs::ProgramRun run = programs::run_program(
        "/bin/sh", {}, dir,
        {"-c", "'" + verify_program + "' --full --levels '" + dir + "/shared' '" + dir +
                   "/cut.run' - < '" + dir + "/list.txt'"});
    EXPECT_EQ(run.status, 1) << run.output;
    std::istringstream lines(run.output);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 3u) << run.output;
    EXPECT_NE(got[0].find("\"verdict\":\"malformed: "), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("/nine.run\",\"level\":\""), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("\"rules\":1,\"verdict\":\"verified\",\"time\":\"0:"), std::string::npos)
        << got[1];
    EXPECT_NE(got[1].find("\"pictures\":true"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("\"verdict\":\"level not found\""), std::string::npos) << got[2];
    // Every line is one object, its strings closed.
    for (const std::string& line : got) {
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0);
    }
    // The disc's levels by default; all verified: status 0.
    const programs::ProgramRun quick =
        programs::run_program(verify_program, {}, dir, {dir + "/two.run", dir + "/nine.run"});
    EXPECT_EQ(quick.status, 0) << quick.output;
    EXPECT_EQ(std::count(quick.output.begin(), quick.output.end(), '\n'), 2) << quick.output;
    const programs::ProgramRun bad =
        programs::run_program(verify_program, {}, dir, {"--cpu-limit", "x", dir + "/two.run"});
    EXPECT_EQ(bad.status, 2) << bad.output;
}

// The long-lived program's requests on standard input: a level file added between runs (a run
// before it does not find its level, one after it does), a missing level file said on standard
// error with no line of its own, and a run's ghost, which is the very ghost the game's save keeps
// of that run, in either mode.
TEST(RunReplays, VerifierProgramTakesLevelsAndGivesGhostsOnItsInput) {
    const std::string dir = programs::work_dir_in("run_replays", "program_requests");
    std::filesystem::create_directories(dir + "/ms0");
    std::filesystem::create_directories(dir + "/none");
    std::filesystem::create_directories(dir + "/shared");
    const std::string run = dir + "/six.run";
    const programs::ProgramRun played =
        programs::run_headless({"ZELTO_INPUT=" + committed_run_script(6), "ZELTO_RECORD_RUN=" + run,
                                "ZELTO_MS0=" + dir + "/ms0"},
                               dir);
    ASSERT_EQ(played.status, 0) << played.output;
    // The save's ghost file: its heading lines, then a sample a line.
    std::istringstream saved(programs::read_text(dir + "/ms0/PSP/SAVEDATA/ZELTO/level06-1.ghost"));
    std::string saved_ghost;
    for (std::string line; std::getline(saved, line);) {
        if (line.empty() || line.find(',') == std::string::npos) continue;
        saved_ghost += (saved_ghost.empty() ? "" : " ") + line;
    }
    ASSERT_FALSE(saved_ghost.empty());
    std::filesystem::copy_file(disc_levels + "/Level6.level", dir + "/shared/mine.level");
    std::filesystem::copy_file(disc_levels + "/Level6.meta", dir + "/shared/mine.meta");
    programs::write_text(dir + "/requests.txt",
                         run + "\n" + "level " + dir + "/shared/missing.level\n" + "level " + dir +
                             "/shared/mine.level\n" + "--ghost " + run + "\n" + run + "\n" +
                             "--full --ghost " + run + "\n" + "--ghost " + dir + "/nothing.run\n");
    const programs::ProgramRun verified =
        programs::run_program("/bin/sh", {}, dir,
                              {"-c", "'" + verify_program + "' --levels '" + dir + "/none' < '" +
                                         dir + "/requests.txt' 2> '" + dir + "/errors.txt'"});
    EXPECT_EQ(verified.status, 1) << verified.output;
    std::istringstream lines(verified.output);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 5u) << verified.output;
    EXPECT_NE(got[0].find("\"verdict\":\"level not found\""), std::string::npos) << got[0];
    EXPECT_EQ(got[0].find("\"ghost\""), std::string::npos) << got[0];
    const std::string ghost = "\"ghost\":\"" + saved_ghost + "\"}";
    for (size_t i : {1u, 3u}) {
        EXPECT_NE(got[i].find("\"verdict\":\"verified\""), std::string::npos) << got[i];
        EXPECT_NE(got[i].find(ghost), std::string::npos) << got[i].substr(0, 400);
    }
    EXPECT_NE(got[3].find("\"pictures\":true"), std::string::npos) << got[3].substr(0, 400);
    EXPECT_NE(got[2].find("\"verdict\":\"verified\""), std::string::npos) << got[2];
    EXPECT_EQ(got[2].find("\"ghost\""), std::string::npos) << got[2];
    EXPECT_NE(got[4].find("\"verdict\":\"malformed: "), std::string::npos) << got[4];
    EXPECT_NE(got[4].find("\"ghost\":\"\"}"), std::string::npos) << got[4];
    const std::string errors = programs::read_text(dir + "/errors.txt");
    EXPECT_NE(errors.find("zelto-verify: level " + dir + "/shared/missing.level: "),
              std::string::npos)
        << errors;
}

// The game keeps its best run's run replay beside the save; a session replay of either version,
// played back, records the same run again.
TEST(RunReplays, BestRunKeptBesideTheSaveAndFromSessionReplays) {
    start_verifier();
    const std::string dir = programs::work_dir_in("run_replays", "save");
    std::filesystem::create_directories(dir + "/ms0");
    for (const char* version : {"1", "2"}) {
        SCOPED_TRACE(std::string("session replay version ") + version);
        const std::string session = dir + "/session" + version + ".replay";
        const programs::ProgramRun played = programs::run_headless(
            {"ZELTO_INPUT=" + committed_run_script(6), "ZELTO_RECORD=" + session,
             std::string("ZELTO_RECORD_VERSION=") + version},
            dir);
        ASSERT_EQ(played.status, 0) << played.output;
        const std::string again = dir + "/again" + version + ".run";
        const programs::ProgramRun back =
            programs::run_headless({"ZELTO_REPLAY=" + session, "ZELTO_RECORD_RUN=" + again}, dir);
        ASSERT_EQ(back.status, 0) << back.output;
        EXPECT_NE(back.output.find("replay verified"), std::string::npos) << back.output;
        EXPECT_EQ(verify(parse(programs::read_text(again)), VERIFY_FULL).verdict, "verified");
    }
    const programs::ProgramRun kept = programs::run_headless(
        {"ZELTO_INPUT=" + committed_run_script(6), "ZELTO_MS0=" + dir + "/ms0"}, dir);
    ASSERT_EQ(kept.status, 0) << kept.output;
    const std::string saved = dir + "/ms0/PSP/SAVEDATA/ZELTO/level06-1.run";
    ASSERT_TRUE(std::filesystem::exists(saved)) << kept.output;
    const RunReplay best = parse(programs::read_text(saved));
    EXPECT_EQ(verify(best, VERIFY_FULL).verdict, "verified");
    // The same run as recorded without a save: the run alone, nothing of the save in it.
    EXPECT_EQ(programs::read_text(saved), programs::read_text(dir + "/again2.run"));
}

// A long-lived verifier: a run's frames allocate nothing (a run and its first half allocate
// alike), and the heap stays flat over 1,400 runs in one process.
TEST(RunReplays, NoFrameAllocatesAndTheHeapStaysFlat) {
#if !defined(RUN_ALLOCATIONS_COUNTED)
    GTEST_SKIP() << "allocations are counted with glibc's allocator, without the sanitizers";
#else
    start_verifier();
    const RunReplay whole = parse(record_committed_run(13));
    RunReplay half = whole;
    half.frames.resize(whole.frames.size() / 2);
    VerifyResult result;
    for (VerifyMode mode : {VERIFY_QUICK, VERIFY_FULL}) {
        verify_run(&whole, mode, 10.0, &result); // the first run of a kind may size buffers
        long before = allocations.load();
        verify_run(&whole, mode, 10.0, &result);
        const long whole_allocations = allocations.load() - before;
        EXPECT_EQ(result.verdict, "verified");
        before = allocations.load();
        verify_run(&half, mode, 10.0, &result);
        const long half_allocations = allocations.load() - before;
        EXPECT_EQ(result.verdict, "did not finish");
        EXPECT_EQ(whole_allocations, half_allocations)
            << whole.frames.size() << " frames against " << half.frames.size();
    }
    std::vector<RunReplay> runs;
    for (int level = 1; level <= 14; ++level) runs.push_back(parse(record_committed_run(level)));
    for (const RunReplay& run : runs) verify_run(&run, VERIFY_QUICK, 10.0, &result);
    const size_t heap_before = mallinfo2().uordblks;
    for (int round = 0; round < 100; ++round) {
        for (const RunReplay& run : runs) {
            verify_run(&run, VERIFY_QUICK, 10.0, &result);
            ASSERT_EQ(result.verdict, "verified");
        }
    }
    const size_t heap_after = mallinfo2().uordblks;
    EXPECT_LE(heap_after, heap_before + 64 * 1024) << "the heap grew over 1,400 runs";
#endif
}

// The window records run replays too: on its steady clock a run verifies, pictures and all with
// the extras off and by its states with them on; on the desktop's clock (ZELTO_CLOCK=wall) it
// still plays back, and is not steady. Under SDL's dummy drivers, in real time.
TEST(RunReplays, TheWindowsRunsVerifyUnlessOnTheDesktopsClock) {
    if (std::string(ZELTO_SDL_PROGRAM).empty()) {
        GTEST_SKIP() << "a build without the window";
    }
    start_verifier();
    const std::string dir = programs::work_dir_in("run_replays", "window");
    struct Row {
        const char* name;
        std::vector<std::string> settings;
        bool pictures;
        const char* verdict;
    };
    const Row rows[] = {
        {"steady, the extras off", {"ZELTO_EXTRAS=0"}, true, "verified"},
        {"steady, the extras on", {"ZELTO_EXTRAS=1"}, false, "verified"},
        {"the desktop's clock", {"ZELTO_CLOCK=wall", "ZELTO_EXTRAS=0"}, true, "not steady"},
    };
    // The window plays on once the script has ended: it is ended a frame after it.
    uint64_t script_frames = 0;
    std::istringstream script(programs::read_text(committed_run_script(1)));
    for (std::string line; std::getline(script, line);) {
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') script_frames += std::stoull(line);
    }
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string run = dir + "/" + std::to_string(index++) + ".run";
        std::vector<std::string> settings = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                             "ZELTO_INPUT=" + committed_run_script(1),
                                             "ZELTO_RECORD_RUN=" + run,
                                             "ZELTO_FRAMES=" + std::to_string(script_frames + 1)};
        settings.insert(settings.end(), row.settings.begin(), row.settings.end());
        const programs::ProgramRun played = programs::run_program(ZELTO_SDL_PROGRAM, settings, dir);
        ASSERT_EQ(played.status, 0) << played.output;
        // A window that fell behind on a loaded machine (beside a build, say) jumped its clock,
        // and says so. A jump inside the run makes it rightly not steady, and may make the
        // script miss the goal; one in the menu or on the end screen leaves the run's own frames
        // steady.
        const bool jumped = played.output.find("the clock jumps") != std::string::npos;
        if (!std::filesystem::exists(run)) {
            // The desktop's clock, or a clock that jumped, may miss the goal: nothing to verify.
            ASSERT_TRUE(std::string(row.verdict) == "not steady" || jumped) << played.output;
            continue;
        }
        const RunReplay replay = parse(programs::read_text(run));
        EXPECT_EQ(replay.pictures, row.pictures);
        uint32_t first_unsteady = 0;
        const bool jumped_in_run = jumped && !run_replay_steady(&replay, &first_unsteady);
        for (VerifyMode mode : {VERIFY_QUICK, VERIFY_FULL}) {
            EXPECT_EQ(verify(replay, mode).verdict, jumped_in_run ? "not steady" : row.verdict)
                << played.output;
        }
    }
}

// The window against a real board: zelto-board serve and zelto-board verify on loopback, their
// SQLite store in a folder of the test's, the window under SDL's dummy drivers driven by the
// committed runs' input scripts. A run finished is posted, verified and shown; a run finished
// while the board is down waits on the memory stick and goes once the board is back, once; the
// board's top run's ghost is fetched, kept and raced; with the extras off, a board changes no
// frame.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/board_files.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(fd, (sockaddr*)&address, sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, (sockaddr*)&address, &size);
    close(fd);
    return ntohs(address.sin_port);
}

struct Answer {
    long status = 0;
    std::string body;
};

size_t keep_body(char* data, size_t size, size_t count, void* user) {
    ((std::string*)user)->append(data, size * count);
    return size * count;
}

Answer http(const std::string& method, const std::string& url, const std::string& body = "") {
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    struct curl_slist* headers = nullptr;
    if (method == "POST") {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

// zelto-board serve and verify on a free port of loopback, over one SQLite store.
class BoardService {
  public:
    explicit BoardService(const std::string& dir) : dir_(dir), port_(free_port()) {}
    ~BoardService() { stop(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // True once the service answers.
    bool start() {
        const std::string store = "sqlite:" + dir_ + "/board.sqlite";
        const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir_ + "/data"};
        serve_ = programs::start_program(
            ZELTO_BOARD_PROGRAM, env, dir_ + "/serve.txt",
            {"serve", "--store", store, "--listen", "127.0.0.1:" + std::to_string(port_)});
        verify_ = programs::start_program(ZELTO_BOARD_PROGRAM, env, dir_ + "/verify.txt",
                                          {"verify", "--store", store, "--verifiers", "1"});
        for (int i = 0; i < 200; ++i) {
            if (http("GET", url() + "/v1/boards/" + std::string(64, '0') + "/1").status != 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stop() {
        for (pid_t* pid : {&serve_, &verify_}) {
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                int status = 0;
                waitpid(*pid, &status, 0);
                *pid = -1;
            }
        }
    }

    std::string output() const {
        return programs::read_text(dir_ + "/serve.txt") + programs::read_text(dir_ + "/verify.txt");
    }

    // The board's entries, once it holds at least count of them (or after some seconds).
    nlohmann::json board(const std::string& name, size_t count) const {
        nlohmann::json json;
        for (int i = 0; i < 300; ++i) {
            const Answer answer = http("GET", url() + "/v1/boards/" + name);
            json = nlohmann::json::parse(answer.body, nullptr, false);
            if (answer.status == 200 && json.is_object() && json["entries"].size() >= count) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return json;
    }

  private:
    std::string dir_;
    int port_;
    pid_t serve_ = -1;
    pid_t verify_ = -1;
};

std::string committed_script(int level) {
    return programs::read_text(std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level" +
                               std::to_string(level) + ".txt");
}

int script_frames(const std::string& script) {
    int frames = 0;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') frames += std::stoi(line);
    }
    return frames;
}

std::string stick_folder(const std::string& ms0) {
    return ms0 + "/PSP/SAVEDATA/ZELTO";
}

// The level's board, as the game's files name it.
std::string level_board(int level) {
    const std::string base =
        std::string(ZELTO_DISC_DIR) + "/resources/levels/Level" + std::to_string(level);
    return board_level_hash_hex(programs::read_text(base + ".level"),
                                programs::read_text(base + ".meta")) +
           "/1";
}

// The window on the script, its memory stick at ms0, with the settings given; the script's
// frames and a frame more.
programs::ProgramRun play_window(const std::string& dir, const std::string& ms0,
                                 const std::string& script,
                                 const std::vector<std::string>& settings) {
    const std::string path = dir + "/script-" + std::to_string(script.size()) + ".txt";
    programs::write_text(path, script);
    std::vector<std::string> all = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                    "ZELTO_MS0=" + ms0, "ZELTO_INPUT=" + path,
                                    "ZELTO_FRAMES=" + std::to_string(script_frames(script) + 1)};
    all.insert(all.end(), settings.begin(), settings.end());
    fs::create_directories(ms0);
    return programs::run_program(ZELTO_SDL_PROGRAM, all, dir);
}

std::vector<BoardPosted> posted_runs(const std::string& ms0) {
    std::vector<BoardPosted> runs;
    std::string error;
    const std::string text = programs::read_text(stick_folder(ms0) + "/" BOARD_POSTED_FILE);
    if (!text.empty()) {
        EXPECT_TRUE(board_posted_parse(text, &runs, &error)) << error;
    }
    return runs;
}

std::string public_key_of(const std::string& ms0) {
    BoardKey key = {};
    std::string error;
    EXPECT_TRUE(board_key_load(stick_folder(ms0) + "/" BOARD_KEY_FILE, false, &key, &error))
        << error;
    return board_hex(key.public_key, sizeof key.public_key);
}

// The level's committed run with idle frames in the menu after it (the board verifies the run
// meanwhile and the window asks it how it went).
std::string run_then_wait(int level, int idle_frames) {
    return committed_script(level) + std::to_string(idle_frames) + " -\n";
}

class BoardWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string(ZELTO_SDL_PROGRAM).empty()) {
            GTEST_SKIP() << "a build without the window";
        }
        curl_global_init(CURL_GLOBAL_NOTHING);
        ASSERT_EQ(sodium_init() < 0, false);
        dir_ = programs::work_dir_in(
            "board_window", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ms0_ = dir_ + "/ms0";
    }
    std::string dir_;
    std::string ms0_;
};

TEST_F(BoardWindow, AFinishedRunIsPostedVerifiedAndShownInTheMenu) {
    BoardService service(dir_);
    ASSERT_TRUE(service.start()) << service.output();
    const std::vector<std::string> settings = {"ZELTO_BOARD=" + service.url(), "ZELTO_BOARD_POST=1",
                                               "ZELTO_BOARD_NAME=ana", "ZELTO_EXTRAS=1"};
    const std::string script = run_then_wait(1, 240);
    std::vector<std::string> captured = settings;
    captured.push_back("ZELTO_CAPTURE=" + dir_);
    captured.push_back("ZELTO_CAPTURE_FRAMES=" + std::to_string(script_frames(script)));
    const programs::ProgramRun played = play_window(dir_, ms0_, script, captured);
    ASSERT_EQ(played.status, 0) << played.output;
    const std::string board = level_board(1);
    const nlohmann::json shown = service.board(board, 1);
    ASSERT_EQ(shown["entries"].size(), 1u) << shown.dump() << service.output();
    EXPECT_EQ(shown["entries"][0]["name"], "ana");
    EXPECT_EQ(shown["entries"][0]["key"], public_key_of(ms0_));
    // The window keeps what the board said: verified (asked again in a short second visit,
    // should the verifier have taken longer than the first one's wait).
    std::vector<BoardPosted> runs = posted_runs(ms0_);
    if (runs.size() == 1 && runs[0].status == BOARD_RUN_PENDING) {
        ASSERT_EQ(play_window(dir_, ms0_, "1 -\n240 -\n", settings).status, 0);
        runs = posted_runs(ms0_);
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].board, board);
    EXPECT_EQ(runs[0].status, BOARD_RUN_VERIFIED) << runs[0].reason;
    EXPECT_EQ(runs[0].time_hex, shown["entries"][0]["time"]);
    EXPECT_TRUE(board_queue_list(stick_folder(ms0_) + "/" BOARD_QUEUE_FOLDER).empty());
    // A slower or equal run is not posted again: the same run finished once more.
    ASSERT_EQ(play_window(dir_, ms0_, run_then_wait(1, 60), settings).status, 0);
    EXPECT_EQ(posted_runs(ms0_).size(), 1u);

    // Another machine takes the key file and is the same player; a key that is none is refused.
    const std::string key = stick_folder(ms0_) + "/" BOARD_KEY_FILE;
    const std::string other = dir_ + "/other-ms0";
    std::vector<std::string> moved = settings;
    moved.push_back("ZELTO_BOARD_KEY=" + key);
    ASSERT_EQ(play_window(dir_, other, "1 -\n30 -\n", moved).status, 0);
    EXPECT_EQ(public_key_of(other), public_key_of(ms0_));
    struct stat info = {};
    ASSERT_EQ(stat((stick_folder(other) + "/" BOARD_KEY_FILE).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    programs::write_text(dir_ + "/not-a.key", "zelto-board-key 1 nope\n");
    std::vector<std::string> bad = settings;
    bad.push_back("ZELTO_BOARD_KEY=" + dir_ + "/not-a.key");
    const programs::ProgramRun refused = play_window(dir_, other, "1 -\n", bad);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("ZELTO_BOARD_KEY: " + dir_ + "/not-a.key"), std::string::npos)
        << refused.output;
    EXPECT_EQ(public_key_of(other), public_key_of(ms0_)) << "the key kept as it was";
}

TEST_F(BoardWindow, ARunFinishedWhileTheBoardIsDownWaitsAndGoesOnceWhenItIsBack) {
    BoardService service(dir_);
    const std::vector<std::string> settings = {"ZELTO_BOARD=" + service.url(), "ZELTO_BOARD_POST=1",
                                               "ZELTO_EXTRAS=1"};
    const programs::ProgramRun down = play_window(dir_, ms0_, run_then_wait(1, 30), settings);
    ASSERT_EQ(down.status, 0) << down.output;
    EXPECT_NE(down.output.find("runs wait on the memory stick"), std::string::npos) << down.output;
    const std::string queue = stick_folder(ms0_) + "/" BOARD_QUEUE_FOLDER;
    const std::vector<std::string> queued = board_queue_list(queue);
    ASSERT_EQ(queued.size(), 1u) << "the run waits on the stick";
    const std::string kept = programs::read_text(queue + "/" + queued[0]);
    EXPECT_TRUE(posted_runs(ms0_).empty());

    ASSERT_TRUE(service.start()) << service.output();
    const programs::ProgramRun back = play_window(dir_, ms0_, "1 -\n240 -\n", settings);
    ASSERT_EQ(back.status, 0) << back.output;
    EXPECT_TRUE(board_queue_list(queue).empty()) << back.output;
    const nlohmann::json shown = service.board(level_board(1), 1);
    ASSERT_EQ(shown["entries"].size(), 1u) << shown.dump();
    ASSERT_EQ(posted_runs(ms0_).size(), 1u);

    // The same request found in the queue again (its answer lost, say): the board holds the run
    // already, which counts as sent; it is neither posted twice nor taken as refused.
    programs::write_text(queue + "/" + queued[0], kept);
    ASSERT_EQ(play_window(dir_, ms0_, "1 -\n120 -\n", settings).status, 0);
    EXPECT_TRUE(board_queue_list(queue).empty());
    const std::vector<BoardPosted> runs = posted_runs(ms0_);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, BOARD_RUN_VERIFIED) << runs[0].reason;
    EXPECT_EQ(service.board(level_board(1), 1)["total"], 1);
}

// The committed run of level 1 posted by another player, from a window of their own; the
// board's entry once it is verified.
nlohmann::json post_as(const BoardService& service, const std::string& dir,
                       const std::string& name) {
    const std::string ms0 = dir + "/" + name + "-ms0";
    const programs::ProgramRun played =
        play_window(dir, ms0, run_then_wait(1, 30),
                    {"ZELTO_BOARD=" + service.url(), "ZELTO_BOARD_POST=1",
                     "ZELTO_BOARD_NAME=" + name, "ZELTO_EXTRAS=1"});
    EXPECT_EQ(played.status, 0) << played.output;
    return service.board(level_board(1), 1);
}

TEST_F(BoardWindow, TheTopRunsGhostIsFetchedOnceKeptAndRaced) {
    BoardService service(dir_);
    ASSERT_TRUE(service.start()) << service.output();
    const nlohmann::json board = post_as(service, dir_, "bob");
    ASSERT_EQ(board["entries"].size(), 1u) << board.dump() << service.output();
    const std::string top_run = board["entries"][0]["run"].is_string()
                                    ? board["entries"][0]["run"].get<std::string>()
                                    : std::to_string(board["entries"][0]["run"].get<long long>());
    // In the menu until the board and its top run's ghost are in; SQUARE once: from the par
    // run's ghost (there is no best yet) to the board's top run's. Then level 1 is raced.
    const std::string menu = "1 -\n180 -\n1 SQUARE!\n30 -\n";
    // The run without its loading frame (its first line of frames), which the menu's stands for.
    std::string run;
    bool first = true;
    std::istringstream lines(committed_script(1));
    for (std::string line; std::getline(lines, line);) {
        if (first && !line.empty() && line[0] >= '0' && line[0] <= '9') {
            first = false;
            continue;
        }
        run += line + "\n";
    }
    const int menu_frame = script_frames(menu);
    const int race_frame = menu_frame + 150;
    const programs::ProgramRun played = play_window(
        dir_, ms0_, menu + run,
        {"ZELTO_BOARD=" + service.url(), "ZELTO_BOARD_NAME=ana", "ZELTO_EXTRAS=1",
         "ZELTO_CAPTURE=" + dir_,
         "ZELTO_CAPTURE_FRAMES=" + std::to_string(menu_frame) + "," + std::to_string(race_frame)});
    ASSERT_EQ(played.status, 0) << played.output;
    std::string name = level_board(1);
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string ghost = stick_folder(ms0_) + "/" BOARD_GHOSTS_FOLDER "/" + name + ".ghost";
    const std::string kept = programs::read_text(ghost);
    ASSERT_EQ(kept.rfind("zelto-board-ghost 1\nrun " + top_run + "\n", 0), 0u)
        << kept.substr(0, 80);
    EXPECT_GT(kept.size(), 1000u) << "the run's samples";
    EXPECT_TRUE(fs::exists(dir_ + "/frame_" +
                           std::string(6 - std::to_string(race_frame).size(), '0') +
                           std::to_string(race_frame) + ".png"));
    // Fetched once: a second visit keeps the file it has.
    const auto written = fs::last_write_time(ghost);
    ASSERT_EQ(
        play_window(dir_, ms0_, "1 -\n200 -\n", {"ZELTO_BOARD=" + service.url(), "ZELTO_EXTRAS=1"})
            .status,
        0);
    EXPECT_EQ(fs::last_write_time(ghost), written);
    EXPECT_EQ(programs::read_text(ghost), kept);
}

TEST_F(BoardWindow, WithTheExtrasOffABoardChangesNoFrame) {
    BoardService service(dir_);
    ASSERT_TRUE(service.start()) << service.output();
    const std::string script = std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level1.txt";
    const programs::ProgramRun headless = programs::run_headless(
        {"ZELTO_INPUT=" + script, "ZELTO_FRAME_HASHES=" + dir_ + "/headless.hashes",
         "ZELTO_EXTRAS=0"},
        dir_);
    ASSERT_EQ(headless.status, 0) << headless.output;
    const programs::ProgramRun window =
        play_window(dir_, ms0_, committed_script(1),
                    {"ZELTO_FRAME_HASHES=" + dir_ + "/window.hashes", "ZELTO_EXTRAS=0",
                     "ZELTO_BOARD=" + service.url(), "ZELTO_BOARD_POST=1"});
    ASSERT_EQ(window.status, 0) << window.output;
    // The board was there, and took the run.
    EXPECT_EQ(service.board(level_board(1), 1)["entries"].size(), 1u) << window.output;
    if (window.output.find("the clock jumps") != std::string::npos) {
        GTEST_SKIP() << "the window fell behind on a loaded machine: its frames are its own";
    }
    const std::vector<std::string> expected = programs::frame_hash_lines(dir_ + "/headless.hashes");
    std::vector<std::string> got = programs::frame_hash_lines(dir_ + "/window.hashes");
    ASSERT_GE(got.size(), expected.size());
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
}

TEST_F(BoardWindow, AMapPlayedFromItsFileIsPostedToItsOwnBoardWithItsLevel) {
    if (std::string(ZELTO_LEVEL_TOOL).empty()) {
        GTEST_SKIP() << "a build without the level tools";
    }
    BoardService service(dir_);
    ASSERT_TRUE(service.start()) << service.output();
    // Level 1's map under another name: another level by content, which its run still finishes.
    nlohmann::json map = nlohmann::json::parse(
        programs::read_text(std::string(ZELTO_SOURCE_DIR) + "/assets/levels/Level1.tmj"));
    for (nlohmann::json& property : map["properties"]) {
        if (property["name"] == "name") {
            property["value"] = "Shared steps";
        }
    }
    const std::string map_path = dir_ + "/Shared.tmj";
    programs::write_text(map_path, map.dump());
    // The run without the menu's frame that chose level 1 (its second), then a while on the map.
    std::string script;
    int frames = 0;
    std::istringstream lines(committed_script(1));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (frames != 1) script += line + "\n";
        frames += std::stoi(line);
    }
    script += "120 -\n";
    programs::write_text(dir_ + "/map_run.txt", script);
    const programs::ProgramRun played = programs::run_program(
        ZELTO_LEVEL_TOOL,
        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZELTO_MS0=" + ms0_,
         "ZELTO_INPUT=" + dir_ + "/map_run.txt",
         "ZELTO_FRAMES=" + std::to_string(script_frames(script) + 1), "ZELTO_EXTRAS=1",
         "ZELTO_BOARD=" + service.url(), "ZELTO_BOARD_POST=1", "ZELTO_BOARD_NAME=maker"},
        dir_, {"play", "--window", map_path});
    ASSERT_EQ(played.status, 0) << played.output;
    ASSERT_NE(played.output.find("goal reached"), std::string::npos) << played.output;
    const std::vector<BoardPosted> runs = posted_runs(ms0_);
    ASSERT_EQ(runs.size(), 1u) << played.output;
    const std::string board = runs[0].board;
    EXPECT_NE(board, level_board(1)) << "the map's own board, not level 1's";
    const Answer level = http("GET", service.url() + "/v1/levels/" + board.substr(0, 64));
    ASSERT_EQ(level.status, 200) << level.body;
    EXPECT_EQ(nlohmann::json::parse(level.body)["hash"], board.substr(0, 64));
    EXPECT_EQ(service.board(board, 1)["entries"].size(), 1u);
    EXPECT_EQ(service.board(level_board(1), 0)["total"], 0);
}

TEST_F(BoardWindow, ARunTheVerifierRefusesIsShownRejectedWithItsReason) {
    BoardService service(dir_);
    ASSERT_TRUE(service.start()) << service.output();
    // The committed run of level 1 with one frame's state changed, signed with the player's own
    // key and left in the queue, as a window would have left it.
    const std::string run_path = dir_ + "/level1.run";
    ASSERT_EQ(programs::run_headless(
                  {"ZELTO_INPUT=" + std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level1.txt",
                   "ZELTO_RECORD_RUN=" + run_path, "ZELTO_EXTRAS=0"},
                  dir_)
                  .status,
              0);
    std::string replay = programs::read_text(run_path);
    const size_t frames = replay.find("\n", replay.find("start player")) + 1;
    size_t line = frames;
    for (int i = 0; i < 100; ++i) line = replay.find('\n', line) + 1;
    const size_t state = replay.find(' ', replay.find(' ', line) + 1) + 1;
    replay[state] = replay[state] == '0' ? '1' : '0';
    const std::string stick = stick_folder(ms0_);
    fs::create_directories(stick + "/" BOARD_QUEUE_FOLDER);
    BoardKey key = {};
    std::string error;
    ASSERT_TRUE(board_key_load(stick + "/" BOARD_KEY_FILE, true, &key, &error)) << error;
    BoardQueued queued;
    queued.board = level_board(1);
    queued.time_hex = board_time_hex(6.75f);
    queued.nonce = board_nonce();
    queued.key = board_hex(key.public_key, sizeof key.public_key);
    queued.signature =
        board_sign(key, board_run_message(board_blake2b_hex(replay.data(), replay.size()),
                                          queued.board, queued.time_hex, queued.nonce));
    queued.replay = replay;
    programs::write_text(stick + "/" BOARD_QUEUE_FOLDER "/" + board_queued_name(1, queued.nonce),
                         board_queued_format(queued));
    // And ahead of it a queued file cut short, which is set aside and holds up nothing.
    const std::string cut = board_queued_name(0, std::string(32, 'c'));
    const std::string whole = board_queued_format(queued);
    programs::write_text(stick + "/" BOARD_QUEUE_FOLDER "/" + cut,
                         whole.substr(0, whole.size() / 2));
    const programs::ProgramRun played =
        play_window(dir_, ms0_, "1 -\n240 -\n",
                    {"ZELTO_BOARD=" + service.url(), "ZELTO_BOARD_POST=1", "ZELTO_EXTRAS=1"});
    ASSERT_EQ(played.status, 0) << played.output;
    const std::vector<BoardPosted> runs = posted_runs(ms0_);
    ASSERT_EQ(runs.size(), 1u) << played.output;
    EXPECT_EQ(runs[0].status, BOARD_RUN_REJECTED) << service.output();
    EXPECT_FALSE(runs[0].reason.empty());
    EXPECT_TRUE(fs::exists(stick + "/" BOARD_QUEUE_FOLDER "/" + cut + ".bad")) << played.output;
    EXPECT_TRUE(board_queue_list(stick + "/" BOARD_QUEUE_FOLDER).empty());
    EXPECT_EQ(service.board(level_board(1), 0)["total"], 0);
}

TEST_F(BoardWindow, TheMenuAsksOnceAndNothingIsSentBeforeYes) {
    BoardService service(dir_);
    ASSERT_TRUE(service.start()) << service.output();
    struct Row {
        const char* answer; // the press that answers the menu's question
        const char* kept;   // the settings' post line afterwards
        size_t entries;     // on the board
    };
    const Row rows[] = {{"CIRCLE", "post no", 0}, {"CROSS", "post yes", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        const std::string ms0 = dir_ + "/" + row.answer + "-ms0";
        // The run finished, the question in the menu for a while, the answer, then time to send.
        const std::string script = run_then_wait(1, 30) + "1 " + row.answer + "!\n" + "180 -\n";
        const programs::ProgramRun played =
            play_window(dir_, ms0, script,
                        {"ZELTO_BOARD=" + service.url(), "ZELTO_BOARD_NAME=ana", "ZELTO_EXTRAS=1"});
        ASSERT_EQ(played.status, 0) << played.output;
        const std::string settings =
            programs::read_text(stick_folder(ms0) + "/" BOARD_SETTINGS_FILE);
        EXPECT_NE(settings.find(std::string(row.kept) + "\n"), std::string::npos) << settings;
        EXPECT_EQ(service.board(level_board(1), row.entries)["entries"].size(), row.entries);
        // No key is made, and nothing queued, for a player who said no.
        EXPECT_EQ(fs::exists(stick_folder(ms0) + "/" BOARD_KEY_FILE), row.entries > 0);
        EXPECT_TRUE(board_queue_list(stick_folder(ms0) + "/" BOARD_QUEUE_FOLDER).empty());
    }
}

} // namespace

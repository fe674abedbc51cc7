// The verifier workers (zelto-board verify) and the audit, on a store in memory and on each
// driver's (test_stores.h): the committed runs verified by a pool of real zelto-verify
// processes, each run's verdict for its board; verifiers killed in the middle of a job, once
// and always; a stop that gives the job in hand back; the confinement of a verifier process;
// the audit of every entry.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <string>
#include <thread>
#include <vector>

#include "board/store/store.h"
#include "board/verifier/verifier_pool.h"
#include "memory_store.h"
#include "run_program.h"
#include "test_stores.h"

namespace {

const std::string verify_program = std::string(ZELTO_BINARY_DIR) + "/zelto-verify";
const std::string disc_levels = std::string(ZELTO_DISC_DIR) + "/resources/levels";

std::string test_name(void) {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::string folder_for(const std::string& what) {
    std::string name = test_name() + "_" + what;
    std::replace(name.begin(), name.end(), '/', '_');
    return programs::work_dir_in("board_verifier", name);
}

std::string blake2b_hex(const std::string& bytes) {
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, (const unsigned char*)bytes.data(), bytes.size(), nullptr,
                       0);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

struct Recorded {
    int level = 0;
    std::string replay;
    std::string level_hash;
    uint32_t time_bits = 0; // as the verifier finds it
};

// The committed runs of the levels, recorded by zelto-headless (ZELTO_RECORD_RUN), each time
// found by zelto-verify.
std::vector<Recorded> committed_runs(const std::vector<int>& levels) {
    const std::string dir = folder_for("record");
    std::vector<Recorded> runs;
    std::string list;
    for (int level : levels) {
        const std::string file = dir + "/" + std::to_string(level) + ".run";
        const programs::ProgramRun played =
            programs::run_headless({"ZELTO_INPUT=" + std::string(ZELTO_SOURCE_DIR) +
                                        "/tests/runs/Level" + std::to_string(level) + ".txt",
                                    "ZELTO_RECORD_RUN=" + file},
                                   dir);
        EXPECT_EQ(played.status, 0) << played.output;
        Recorded run;
        run.level = level;
        run.replay = programs::read_text(file);
        const size_t at = run.replay.find("\nlevel ");
        EXPECT_NE(at, std::string::npos);
        run.level_hash = run.replay.substr(at + 7, 64);
        runs.push_back(run);
        list += file + "\n";
    }
    programs::write_text(dir + "/list.txt", list);
    const programs::ProgramRun timed = programs::run_program(
        "/bin/sh", {}, dir, {"-c", "'" + verify_program + "' < '" + dir + "/list.txt'"});
    std::istringstream lines(timed.output);
    for (Recorded& run : runs) {
        std::string line;
        std::getline(lines, line);
        const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(answer.is_object() && answer["time_bits"].is_string()) << timed.output;
        if (answer.is_object() && answer["time_bits"].is_string()) {
            run.time_bits =
                (uint32_t)std::stoul(answer["time_bits"].get<std::string>(), nullptr, 16);
        }
    }
    return runs;
}

board::Submission submission(const std::string& replay, const board::BoardKey& board,
                             uint32_t time_bits) {
    static int serial = 0;
    ++serial;
    char nonce[40];
    snprintf(nonce, sizeof nonce, "%032x", serial);
    board::Submission s;
    s.id = blake2b_hex(replay);
    s.key = blake2b_hex("player " + std::to_string(serial));
    s.board = board;
    s.time_bits = time_bits;
    s.nonce = nonce;
    s.signature = std::string(128, '0');
    s.replay = replay;
    s.address = "127.0.0.1";
    return s;
}

board::Submission submission(const Recorded& run) {
    return submission(run.replay, board::BoardKey{run.level_hash, 1}, run.time_bits);
}

// A run replay with one frame's field changed: the state hash (which=3) or the picture hash
// (which=4) of the frame given.
std::string with_frame_changed(const std::string& replay, size_t frame, int which) {
    size_t at = replay.find("\n16667 ");
    for (size_t i = 1; i < frame; ++i) at = replay.find('\n', at + 1);
    std::string changed = replay;
    size_t field = at + 1;
    for (int i = 1; i < which; ++i) field = changed.find(' ', field) + 1;
    changed[field] = changed[field] == '0' ? '1' : '0';
    return changed;
}

pid_t verifier_pid(const std::string& verifier) {
    return (pid_t)std::stol(verifier.substr(verifier.rfind('/') + 1));
}

bool wait_until(const std::function<bool()>& done, int64_t ms) {
    const int64_t until = board_test::clock_ms() + ms;
    while (!done()) {
        if (board_test::clock_ms() > until) return false;
        usleep(5000);
    }
    return true;
}

// The store the workers share, its kind the test's parameter, with the claims and verdicts
// seen through the workers' views of it.
class VerifierPool : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        dir_ = folder_for("store");
        if (GetParam() == "memory") {
            memory_ = std::make_shared<board_test::MemoryStore>();
            store_ = memory_;
        } else {
            std::string why;
            store_ = open_test_store(GetParam(), "verifier_" + test_name(), &where_, &why);
            if (store_ == nullptr) GTEST_SKIP() << why;
        }
        ASSERT_EQ(pipe2(stop_, O_NONBLOCK), 0);
    }
    void TearDown() override {
        stop_pool();
        if (stop_[0] >= 0) {
            close(stop_[0]);
            close(stop_[1]);
        }
    }

    board::StoreOpener opener() {
        return [this]() -> std::unique_ptr<board::Store> {
            std::shared_ptr<board::Store> inner = store_;
            if (!where_.empty()) inner = board::open_store(where_);
            return std::make_unique<board_test::SharedStore>(
                inner,
                [this](const board::Job& job, const std::string& verifier) {
                    {
                        std::lock_guard<std::mutex> hold(mutex_);
                        claims_[job.id].push_back(verifier);
                        lease_verifier_[job.lease] = verifier;
                    }
                    if (on_claim_) on_claim_(job, verifier);
                },
                [this](const board::Job& job, const board::Verdict&) {
                    std::lock_guard<std::mutex> hold(mutex_);
                    finishers_[job.id].push_back(lease_verifier_[job.lease]);
                });
        };
    }

    board::PoolOptions options(int verifiers, int64_t lease_ms) {
        board::PoolOptions o;
        o.verifiers = verifiers;
        o.lease_ms = lease_ms;
        o.cpu_limit = 5.0;
        o.program = verify_program;
        o.idle_ms = 5;
        return o;
    }
    void start_pool(const board::PoolOptions& o) {
        pool_ = std::thread(
            [this, o] { pool_status_ = board::run_verifier_pool(o, opener(), stop_[0]); });
    }
    void stop_pool() {
        if (!pool_.joinable()) return;
        ASSERT_EQ(write(stop_[1], "s", 1), 1);
        pool_.join();
        // The stop read back: the next pool of the test starts.
        char bytes[16];
        ASSERT_GT(read(stop_[0], bytes, sizeof bytes), 0);
    }
    // Submits, lets the pool drain the queue, and stops it.
    void drain(const std::vector<board::Submission>& runs, const board::PoolOptions& o) {
        for (const board::Submission& s : runs) {
            ASSERT_EQ(store_->submit(s), board::SubmitOutcome::accepted);
        }
        start_pool(o);
        EXPECT_TRUE(wait_until([&] { return store_->pending() == 0; }, 60000))
            << store_->pending() << " runs still pending";
        stop_pool();
        EXPECT_EQ(pool_status_, 0);
    }
    board::RunStatus status(const std::string& id) {
        const std::optional<board::RunStatus> s = store_->run(id);
        EXPECT_TRUE(s.has_value()) << id;
        return s.value_or(board::RunStatus{});
    }
    std::vector<std::string> finishers(const std::string& id) {
        std::lock_guard<std::mutex> hold(mutex_);
        return finishers_[id];
    }
    std::vector<std::string> claims(const std::string& id) {
        std::lock_guard<std::mutex> hold(mutex_);
        return claims_[id];
    }

    std::string dir_, where_;
    std::shared_ptr<board_test::MemoryStore> memory_;
    std::shared_ptr<board::Store> store_;
    int stop_[2] = {-1, -1};
    std::thread pool_;
    int pool_status_ = -1;
    std::function<void(const board::Job&, const std::string&)> on_claim_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> claims_, finishers_;
    std::map<std::string, std::string> lease_verifier_;
};

// A disc like the built one whose levels' folder lacks some levels: the verifiers started with
// it as umd0: know those only when the store shares them.
class DiscWithout {
  public:
    DiscWithout(const std::string& dir, const std::vector<int>& missing) {
        namespace fs = std::filesystem;
        const fs::path disc = fs::path(dir) / "disc";
        fs::create_directories(disc / "resources" / "levels");
        for (const auto& entry : fs::directory_iterator(fs::path(ZELTO_DISC_DIR) / "resources")) {
            if (entry.path().filename() != "levels") {
                fs::create_symlink(entry.path(), disc / "resources" / entry.path().filename());
            }
        }
        for (const auto& entry : fs::directory_iterator(disc_levels)) {
            bool keep = true;
            for (int level : missing) {
                keep = keep && entry.path().stem() != "Level" + std::to_string(level);
            }
            if (keep) fs::copy(entry.path(), disc / "resources" / "levels");
        }
        const char* was = getenv("ZELTO_UMD0");
        had_ = was != nullptr;
        if (had_) was_ = was;
        setenv("ZELTO_UMD0", disc.c_str(), 1);
    }
    ~DiscWithout() {
        if (had_) {
            setenv("ZELTO_UMD0", was_.c_str(), 1);
        } else {
            unsetenv("ZELTO_UMD0");
        }
    }

  private:
    bool had_ = false;
    std::string was_;
};

} // namespace

// The fourteen committed runs verified by a pool of three, each on its board with its time and
// its ghost; Level 9 is a shared level the verifiers learn from the store (their disc lacks it).
// Beside them, runs each board must reject, with the reason it gives.
TEST_P(VerifierPool, CommittedRunsVerifyAndOthersGetTheirReasons) {
    std::vector<Recorded> runs = committed_runs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    ASSERT_EQ(runs.size(), 14u);
    const DiscWithout disc(dir_, {9, 10});
    const std::string level9 = programs::read_text(disc_levels + "/Level9.level");
    const std::string meta9 = programs::read_text(disc_levels + "/Level9.meta");
    ASSERT_TRUE(store_->put_level(board::Level{runs[8].level_hash, level9, meta9}));
    std::vector<board::Submission> submitted;
    for (const Recorded& run : runs) {
        if (run.level != 10) submitted.push_back(submission(run));
    }
    struct Rejected {
        const char* name;
        board::Submission run;
        const char* reason;
    };
    // Each of these run replays is a byte apart from the others (the build that recorded it says
    // another word): a run of the same bytes is held once.
    const Recorded& five = runs[4];
    auto built = [&](const char* word) {
        std::string replay = five.replay;
        return replay.insert(replay.find("\nstart clock"), std::string(" ") + word);
    };
    const board::BoardKey board5{five.level_hash, 1};
    const Rejected rejected[] = {
        {"a time claimed one bit off", submission(built("a"), board5, five.time_bits ^ 1u),
         "the time is not the run's"},
        {"a frame's state changed",
         submission(with_frame_changed(five.replay, 200, 3), board5, five.time_bits),
         "differs at frame 200"},
        {"on the board of other rules",
         submission(built("c"), {five.level_hash, 2}, five.time_bits), "other rules"},
        {"on another level's board",
         submission(built("b"), {runs[5].level_hash, 1}, five.time_bits),
         "the run is of another level"},
        {"a level neither on the disc nor shared", submission(runs[9]), "level not found"},
        {"not a run replay", submission("zelto-run 1\nrules 1\n", board5, five.time_bits),
         "malformed: "},
    };
    for (const Rejected& r : rejected) submitted.push_back(r.run);
    // Each verifier process runs confined: its seccomp filter in place, no new privileges.
    std::atomic<int> unconfined{0};
    on_claim_ = [&](const board::Job&, const std::string& verifier) {
        const std::string proc =
            programs::read_text("/proc/" + std::to_string(verifier_pid(verifier)) + "/status");
        if (proc.find("Seccomp:\t2") == std::string::npos ||
            proc.find("NoNewPrivs:\t1") == std::string::npos) {
            ++unconfined;
        }
    };
    drain(submitted, options(3, 5000));
    EXPECT_EQ(unconfined.load(), 0);
    for (size_t i = 0; i < 13; ++i) {
        const board::Submission& s = submitted[i];
        SCOPED_TRACE("the committed run of " + s.board.level.substr(0, 8));
        const board::RunStatus st = status(s.id);
        EXPECT_EQ(st.state, board::RunState::verified) << st.reason;
        EXPECT_EQ(st.reason, "verified");
        EXPECT_EQ(st.time_bits, s.time_bits);
        EXPECT_EQ(finishers(s.id).size(), 1u);
        const board::BoardPage page = store_->top(s.board, 0, 10);
        ASSERT_EQ(page.total, 1);
        EXPECT_EQ(page.entries[0].run, s.id);
        const std::optional<std::string> ghost = store_->ghost(s.id);
        ASSERT_TRUE(ghost.has_value());
        EXPECT_EQ(ghost->rfind("0,", 0), 0u) << ghost->substr(0, 80);
        EXPECT_GT(std::count(ghost->begin(), ghost->end(), ' '), 100);
    }
    for (size_t i = 0; i < sizeof rejected / sizeof rejected[0]; ++i) {
        SCOPED_TRACE(rejected[i].name);
        const board::RunStatus st = status(rejected[i].run.id);
        EXPECT_EQ(st.state, board::RunState::rejected);
        EXPECT_EQ(st.reason.rfind(rejected[i].reason, 0), 0u) << st.reason;
        EXPECT_EQ(finishers(rejected[i].run.id).size(), 1u);
    }
    // Nothing but the committed runs is on a board.
    EXPECT_EQ(store_->entries().size(), 13u);
}

// A verifier killed with SIGKILL while its job is in hand: that job is not finished by its
// worker; once its lease runs out another verifier process takes it, and it is verified once.
TEST_P(VerifierPool, JobOfAKilledVerifierIsVerifiedOnceByAnother) {
    const std::vector<Recorded> runs = committed_runs({3, 6, 8});
    std::vector<board::Submission> submitted;
    for (const Recorded& run : runs) submitted.push_back(submission(run));
    const std::string target = submitted[1].id;
    std::string killed;
    on_claim_ = [&](const board::Job& job, const std::string& verifier) {
        if (job.id == target && killed.empty()) {
            killed = verifier;
            kill(verifier_pid(verifier), SIGKILL);
        }
    };
    // Each worker claims when its process is idle: the job claimed is the one a process is
    // killed with.
    board::PoolOptions o = options(2, 300);
    o.claim_ahead = false;
    drain(submitted, o);
    ASSERT_FALSE(killed.empty());
    for (const board::Submission& s : submitted) {
        EXPECT_EQ(status(s.id).state, board::RunState::verified) << status(s.id).reason;
    }
    const std::vector<std::string> done = finishers(target);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0], killed);
    EXPECT_NE(verifier_pid(done[0]), verifier_pid(killed));
    EXPECT_EQ(claims(target).size(), 2u);
    EXPECT_EQ(status(target).attempts, 2);
}

// A verifier killed while playing a job, its worker having claimed the next one ahead: the job
// it played goes back by its lease, the one claimed ahead goes to the fresh process; each is
// verified once, and no job is lost.
TEST_P(VerifierPool, KilledWithTheNextJobClaimedAheadLosesNeither) {
    const std::vector<Recorded> runs = committed_runs({1, 2, 3, 4, 5, 6});
    std::vector<board::Submission> submitted;
    for (const Recorded& run : runs) submitted.push_back(submission(run));
    std::atomic<int> claimed{0};
    std::string ahead; // the job claimed ahead, when the process was killed
    on_claim_ = [&](const board::Job& job, const std::string& verifier) {
        // The fourth claim comes while the third job plays: its process is killed then.
        if (++claimed == 4) {
            ahead = job.id;
            kill(verifier_pid(verifier), SIGKILL);
        }
    };
    drain(submitted, options(1, 400));
    ASSERT_FALSE(ahead.empty());
    for (const board::Submission& s : submitted) {
        EXPECT_EQ(status(s.id).state, board::RunState::verified) << status(s.id).reason;
        EXPECT_EQ(finishers(s.id).size(), 1u);
    }
    // The job claimed ahead was not played by the killed process: claimed once.
    // The kill lands while a job plays, or just after its answer (the job claimed ahead then
    // dies with the process): either way one more claim, and nothing verified twice.
    EXPECT_EQ(claimed.load(), 7);
}

// A job whose every verifier dies: three attempts, then the store rejects it; the rest of the
// queue is verified meanwhile, and the workers keep going with fresh processes.
TEST_P(VerifierPool, JobThatAlwaysKillsItsVerifierIsRejectedAfterThree) {
    const std::vector<Recorded> runs = committed_runs({2, 4});
    std::vector<board::Submission> submitted;
    for (const Recorded& run : runs) submitted.push_back(submission(run));
    const std::string poison = submitted[0].id;
    on_claim_ = [&](const board::Job& job, const std::string& verifier) {
        if (job.id == poison) kill(verifier_pid(verifier), SIGKILL);
    };
    board::PoolOptions o = options(2, 200);
    o.claim_ahead = false;
    drain(submitted, o);
    const board::RunStatus st = status(poison);
    EXPECT_EQ(st.state, board::RunState::rejected);
    EXPECT_EQ(st.reason, "the verifier failed 3 times");
    EXPECT_EQ(claims(poison).size(), 3u);
    EXPECT_TRUE(finishers(poison).empty());
    EXPECT_EQ(status(submitted[1].id).state, board::RunState::verified);
}

// Verifier programs that misbehave with the job in hand, each a script answering the worker's
// first request as zelto-verify does: one that hangs is ended by the job's wall-clock limit, one
// that answers what is not a verdict and one that exits are replaced; their job is left to its
// lease each time, and the store rejects it after three.
TEST_P(VerifierPool, MisbehavingVerifiersLeaveTheirJobToItsLease) {
    const std::vector<Recorded> runs = committed_runs({8});
    struct Row {
        const char* name;
        const char* then; // what the script does with the job's request
    };
    const Row rows[] = {
        {"hangs", "exec sleep 60"},
        {"answers what is not a verdict", "echo '{\"file\":1}'"},
        {"exits", "exit 3"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string script = dir_ + "/verifier" + std::to_string(index++) + ".sh";
        programs::write_text(script, std::string("#!/bin/sh\nread request\n") +
                                         "echo '{\"verdict\":\"malformed: empty\",\"rules\":0}'\n" +
                                         "read request\n" + row.then + "\nexec sleep 60\n");
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        std::string replay = runs[0].replay;
        replay.insert(replay.find("\nstart clock"), std::string(" ") + std::to_string(index));
        const board::Submission s = submission(replay, {runs[0].level_hash, 1}, runs[0].time_bits);
        board::PoolOptions o = options(1, 200);
        o.program = script;
        o.watchdog_ms = 150;
        drain({s}, o);
        EXPECT_EQ(status(s.id).state, board::RunState::rejected);
        EXPECT_EQ(status(s.id).reason, "the verifier failed 3 times");
        EXPECT_EQ(claims(s.id).size(), 3u);
    }
}

// A verifier process used up to its processor budget is replaced by a fresh one before its
// next job: here after every job, each verified by a process of its own.
TEST_P(VerifierPool, VerifiersAreReplacedBeforeTheirProcessorLimit) {
    const std::vector<Recorded> runs = committed_runs({1, 2, 3, 4});
    std::vector<board::Submission> submitted;
    for (const Recorded& run : runs) submitted.push_back(submission(run));
    board::PoolOptions o = options(1, 5000);
    o.recycle_cpu_seconds = 0.0;
    o.claim_ahead = false; // each job claimed under the name of the process that plays it
    drain(submitted, o);
    std::set<pid_t> processes;
    for (const board::Submission& s : submitted) {
        EXPECT_EQ(status(s.id).state, board::RunState::verified);
        ASSERT_EQ(finishers(s.id).size(), 1u);
        processes.insert(verifier_pid(finishers(s.id)[0]));
    }
    EXPECT_EQ(processes.size(), submitted.size());
}

// Stopping (SIGTERM's path) while a job is in hand gives it back at once: still pending, its
// lease free for the next verifier though the lease was long, its attempt counted.
TEST_P(VerifierPool, StopGivesTheJobInHandBack) {
    const std::vector<Recorded> runs = committed_runs({7});
    const board::Submission s = submission(runs[0]);
    ASSERT_EQ(store_->submit(s), board::SubmitOutcome::accepted);
    on_claim_ = [&](const board::Job&, const std::string&) {
        ASSERT_EQ(write(stop_[1], "s", 1), 1);
    };
    start_pool(options(1, 600000));
    pool_.join();
    EXPECT_EQ(pool_status_, 0);
    EXPECT_EQ(status(s.id).state, board::RunState::pending);
    EXPECT_EQ(status(s.id).attempts, 1);
    const std::optional<board::Job> again = store_->claim("the next", 1000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, s.id);
    EXPECT_EQ(again->attempt, 2);
}

// The audit verifies every entry again in full mode: a run whose pictures were changed passes
// the queue's quick check and is caught there; an entry's replay changed in the store is
// caught by its hash.
TEST_P(VerifierPool, AuditCatchesWhatTheQuickCheckCannot) {
    const std::vector<Recorded> runs = committed_runs({1, 11});
    const board::Submission one = submission(runs[0]);
    const Recorded& eleven = runs[1];
    const board::Submission painted = submission(with_frame_changed(eleven.replay, 100, 4),
                                                 {eleven.level_hash, 1}, eleven.time_bits);
    drain({one, painted}, options(1, 5000));
    ASSERT_EQ(status(one.id).state, board::RunState::verified);
    ASSERT_EQ(status(painted.id).state, board::RunState::verified) << status(painted.id).reason;
    auto audit = [&](int* failed) {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        board::AuditOptions o;
        o.program = verify_program;
        o.out = out;
        *failed = board::audit_store(*store_, o);
        fclose(out);
        const std::string result(text, size);
        free(text);
        return result;
    };
    int failed = -1;
    std::string report = audit(&failed);
    EXPECT_EQ(failed, 1) << report;
    EXPECT_NE(report.find("run " + one.id + ": verified\n"), std::string::npos) << report;
    EXPECT_NE(report.find("run " + painted.id + ": differs at frame 100\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("audit: 2 entries, 1 verified, 1 not\n"), std::string::npos) << report;
    if (memory_) {
        memory_->change_replay(one.id, with_frame_changed(runs[0].replay, 50, 3));
        report = audit(&failed);
        EXPECT_EQ(failed, 2) << report;
        EXPECT_NE(report.find("run " + one.id + ": its run replay is not the run's"),
                  std::string::npos)
            << report;
    } else {
        // The command, on the same store: status 1 when an entry does not verify.
        const std::string out = dir_ + "/audit";
        std::filesystem::create_directories(out);
        const programs::ProgramRun run = programs::run_program(
            std::string(ZELTO_BINARY_DIR) + "/zelto-board", {}, out, {"audit", "--store", where_});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("audit: 2 entries, 1 verified, 1 not\n"), std::string::npos)
            << run.output;
    }
}

// The command: zelto-board verify drains the queue of a store it opens itself, and SIGTERM
// ends it cleanly (status 0, its verifier processes gone with it); a bad option is one line and
// status 2.
TEST_P(VerifierPool, CommandDrainsTheQueueAndStopsOnSigterm) {
    if (where_.empty()) GTEST_SKIP() << "a store in memory is the test's own";
    const std::vector<Recorded> runs = committed_runs({12, 13});
    for (const Recorded& run : runs) {
        ASSERT_EQ(store_->submit(submission(run)), board::SubmitOutcome::accepted);
    }
    const std::string program = std::string(ZELTO_BINARY_DIR) + "/zelto-board";
    const std::string out = dir_ + "/command.txt";
    const pid_t pid = programs::start_program(
        program, {}, out, {"verify", "--store", where_, "--verifiers", "2", "--lease-ms", "2000"});
    EXPECT_TRUE(wait_until([&] { return store_->pending() == 0; }, 30000))
        << programs::read_text(out);
    for (const Recorded& run : runs) {
        EXPECT_EQ(status(submission(run).id).state, board::RunState::verified);
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const programs::ProgramRun ended = programs::finish_program(pid, out);
    EXPECT_EQ(ended.status, 0) << ended.output;
    const programs::ProgramRun bad =
        programs::run_program(program, {}, dir_, {"verify", "--store", where_, "--verifiers", "0"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.output, "zelto-board verify: --verifiers: '0' is out of range or not a number\n");
}

static std::vector<std::string> pool_store_kinds() {
    std::vector<std::string> kinds = {"memory"};
    for (const std::string& kind : test_store_kinds()) kinds.push_back(kind);
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Pools, VerifierPool, ::testing::ValuesIn(pool_store_kinds()),
                         [](const ::testing::TestParamInfo<std::string>& kind) {
                             return kind.param;
                         });

// A verifier process's confinement, tried in a process of the test's own: no socket of any
// kind, nothing connected, no file written, no more files open than its limit, no more memory
// than its own (where the build's sanitizers leave address space to limit); and another
// architecture's system call ends it.
TEST(VerifierConfinement, NoNetworkNoFilesNoMemoryBeyondItsLimits) {
    const std::string dir = programs::work_dir_in("board_verifier", "confinement");
    struct Check {
        const char* name;
        bool (*holds)(const std::string& dir);
    };
    static const Check checks[] = {
        {"socket() fails with EPERM",
         [](const std::string&) { return socket(AF_INET, SOCK_STREAM, 0) < 0 && errno == EPERM; }},
        {"a local socket too",
         [](const std::string&) { return socket(AF_UNIX, SOCK_STREAM, 0) < 0 && errno == EPERM; }},
        {"socketpair() fails with EPERM",
         [](const std::string&) {
             int pair[2];
             return socketpair(AF_UNIX, SOCK_STREAM, 0, pair) < 0 && errno == EPERM;
         }},
        {"connect() fails with EPERM",
         [](const std::string&) {
             struct sockaddr_un where = {};
             where.sun_family = AF_UNIX;
             return connect(0, (const struct sockaddr*)&where, sizeof where) < 0 && errno == EPERM;
         }},
        {"other calls pass: a file is read",
         [](const std::string&) {
             const int fd = open("/dev/null", O_RDONLY);
             return fd >= 0 && close(fd) == 0;
         }},
        {"no byte written to a file",
         [](const std::string& d) {
             signal(SIGXFSZ, SIG_IGN);
             const int fd = open((d + "/written").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             return fd >= 0 && write(fd, "x", 1) < 0 && errno == EFBIG;
         }},
        {"at most 64 files open",
         [](const std::string&) {
             for (int i = 0; i < 100; ++i) {
                 if (open("/dev/null", O_RDONLY) < 0) return errno == EMFILE;
             }
             return false;
         }},
        {"no more memory than 256 MiB",
         [](const std::string&) {
             if (!board::address_space_limit_usable()) return true;
             // Kept where the compiler must store it: an allocation only tested for null
             // may be left out.
             static void* volatile block = nullptr;
             block = malloc((size_t)512 << 20);
             return block == nullptr;
         }},
    };
    // As the pool gives them: no address space limit where the sanitizers need theirs.
    board::ChildLimits limits;
    if (!board::address_space_limit_usable()) limits.memory_bytes = 0;
    for (const Check& check : checks) {
        SCOPED_TRACE(check.name);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!board::confine_verifier_process(limits)) _exit(3);
            _exit(check.holds(dir) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_NE(WEXITSTATUS(status), 3) << "not confined: " << strerror(errno);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
#if defined(__x86_64__)
    // getpid through the 32-bit entry: another architecture's numbering.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!board::confine_verifier_process(limits)) _exit(3);
        long result = 20;
        __asm__ volatile("int $0x80" : "+a"(result) : : "memory");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << status;
#endif
}

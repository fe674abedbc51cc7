// PostgreSQL failing under the store on purpose: the server restarted while verifiers in
// several threads and processes drain the queue and runs keep coming, and a connection cut
// (pg_terminate_backend) in the middle of a verdict's transaction.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <pqxx/pqxx>
#include <set>
#include <thread>

#include "board/store/drivers.h"
#include "pg_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using PgFaults = PgDatabaseTest;

std::string hex64(int n) {
    char digits[65] = {};
    snprintf(digits, sizeof digits, "%064x", n);
    return digits;
}

// Run n, of a key of its own.
board::Submission submission(int n) {
    board::Submission run;
    run.id = hex64(n);
    run.key = hex64(1000000 + n);
    run.board.level = std::string(64, 'e');
    run.board.rules = 1;
    run.time_bits = 0x41200000u + static_cast<uint32_t>(n); // a little over 10 s
    run.nonce = hex64(2000000 + n).substr(32);
    run.signature = std::string(128, 'f');
    run.replay = "run replay " + std::to_string(n);
    run.address = "127.0.0.1";
    return run;
}

board::Verdict verified(const board::Job& job) {
    board::Verdict verdict;
    verdict.verified = true;
    verdict.reason = "verified";
    verdict.time_bits = job.time_bits;
    verdict.ghost = "0,0,0,standl";
    return verdict;
}

// What one verifier saw: the jobs whose verdict it was told committed, and the jobs it was
// refused after a failed try (whose first try may have committed unanswered).
struct Tally {
    std::vector<std::string> finished;
    std::vector<std::string> doubtful;
    int errors = 0; // calls that failed with a store error
};

constexpr int64_t lease_ms = 5000;

// A verifier: claims, verifies for a moment, gives its verdict, until the queue has been empty
// for a second. A store error (the server away) is waited out, and the same verdict given
// again with the same lease.
Tally drain(const std::string& url, const std::string& name, Clock::time_point deadline) {
    Tally tally;
    std::unique_ptr<board::Store> store;
    Clock::time_point empty_since = Clock::now();
    bool empty = false;
    while (Clock::now() < deadline) {
        try {
            if (!store) {
                store = board::open_postgresql_store(url);
            }
            std::optional<board::Job> job = store->claim(name, lease_ms);
            if (!job) {
                if (store->pending() != 0) {
                    empty = false;
                } else if (!empty) {
                    empty = true;
                    empty_since = Clock::now();
                } else if (Clock::now() - empty_since > 1s) {
                    break;
                }
                std::this_thread::sleep_for(20ms);
                continue;
            }
            empty = false;
            std::this_thread::sleep_for(10ms);
            bool failed = false;
            while (Clock::now() < deadline) {
                try {
                    if (store->finish(*job, verified(*job))) {
                        tally.finished.push_back(job->id);
                    } else if (failed) {
                        tally.doubtful.push_back(job->id);
                    }
                    break;
                } catch (const board::StoreError&) {
                    failed = true;
                    ++tally.errors;
                    std::this_thread::sleep_for(50ms);
                }
            }
        } catch (const board::StoreError&) {
            ++tally.errors;
            std::this_thread::sleep_for(50ms);
        }
    }
    return tally;
}

// Runs are submitted through the restarts; every one acknowledged must be verified once.
TEST_F(PgFaults, RestartsWhileTheQueueDrainsLoseNothingAndVerifyNothingTwice) {
    constexpr int queued = 150;    // in the queue before the verifiers start
    constexpr int submitted = 150; // submitted while they drain it
    constexpr int processes = 2;
    constexpr int threads = 2;
    const Clock::time_point deadline = Clock::now() + 60s;
    {
        auto store = board::open_postgresql_store(url_);
        for (int n = 0; n < queued; ++n) {
            ASSERT_EQ(store->submit(submission(n)), board::SubmitOutcome::accepted);
        }
    }
    const std::string folder =
        std::string(ZELTO_BINARY_DIR) + "/tests/pg-faults-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directories(folder));

    // The verifier processes, forked before this process starts a thread.
    std::vector<pid_t> children;
    const pid_t parent = getpid();
    for (int p = 0; p < processes; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ends with this test, however it ends.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
                _exit(1);
            }
            Tally tally = drain(url_, "process " + std::to_string(p), deadline);
            FILE* out = fopen((folder + "/" + std::to_string(p)).c_str(), "w");
            for (const std::string& id : tally.finished) {
                fprintf(out, "F %s\n", id.c_str());
            }
            for (const std::string& id : tally.doubtful) {
                fprintf(out, "D %s\n", id.c_str());
            }
            fprintf(out, "E %d\n", tally.errors);
            _exit(out != nullptr && fclose(out) == 0 ? 0 : 1);
        }
        children.push_back(child);
    }

    std::vector<Tally> tallies(threads);
    std::vector<std::thread> verifiers;
    for (int t = 0; t < threads; ++t) {
        verifiers.emplace_back([&, t] {
            tallies[static_cast<size_t>(t)] = drain(url_, "thread " + std::to_string(t), deadline);
        });
    }
    std::vector<std::string> acknowledged;
    std::thread submitter([&] {
        std::unique_ptr<board::Store> store;
        bool failed = false;
        for (int n = queued; n < queued + submitted && Clock::now() < deadline;) {
            try {
                if (!store) {
                    store = board::open_postgresql_store(url_);
                }
                board::SubmitOutcome outcome = store->submit(submission(n));
                // A duplicate after a failed try: that try committed unanswered.
                if (outcome == board::SubmitOutcome::accepted ||
                    (failed && outcome == board::SubmitOutcome::duplicate)) {
                    acknowledged.push_back(submission(n).id);
                }
                ++n;
                failed = false;
                std::this_thread::sleep_for(2ms);
            } catch (const board::StoreError&) {
                failed = true;
                std::this_thread::sleep_for(50ms);
            }
        }
    });

    // Two restarts, each with work in flight.
    auto watcher = board::open_postgresql_store(url_);
    int restarts = 0;
    for (int64_t below : {200, 100}) {
        int64_t pending = 0;
        while (Clock::now() < deadline) {
            try {
                pending = watcher->pending();
                if (pending <= below) {
                    break;
                }
            } catch (const board::StoreError&) {}
            std::this_thread::sleep_for(5ms);
        }
        if (pending > 0) {
            pg_restart();
            ++restarts;
        }
    }
    EXPECT_EQ(restarts, 2) << "the queue drained before the restarts";

    submitter.join();
    for (std::thread& verifier : verifiers) {
        verifier.join();
    }
    for (size_t p = 0; p < children.size(); ++p) {
        int status = 0;
        ASSERT_EQ(waitpid(children[p], &status, 0), children[p]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << p;
        FILE* in = fopen((folder + "/" + std::to_string(p)).c_str(), "r");
        ASSERT_NE(in, nullptr);
        Tally tally;
        char kind = 0;
        char id[80] = {};
        while (fscanf(in, " %c %79s", &kind, id) == 2) {
            if (kind == 'E') {
                tally.errors = atoi(id);
            } else {
                (kind == 'F' ? tally.finished : tally.doubtful).push_back(id);
            }
        }
        fclose(in);
        tallies.push_back(tally);
    }
    std::filesystem::remove_all(folder);

    ASSERT_EQ(acknowledged.size(), static_cast<size_t>(submitted));
    std::vector<std::string> ids = acknowledged;
    for (int n = 0; n < queued; ++n) {
        ids.push_back(submission(n).id);
    }
    std::map<std::string, int> finishes;
    std::set<std::string> doubtful;
    int errors = 0;
    for (const Tally& tally : tallies) {
        errors += tally.errors;
        for (const std::string& id : tally.finished) {
            ++finishes[id];
        }
        doubtful.insert(tally.doubtful.begin(), tally.doubtful.end());
    }
    EXPECT_GT(errors, 0) << "no verifier saw the server away";
    EXPECT_EQ(watcher->pending(), 0);
    for (const std::string& id : ids) {
        std::optional<board::RunStatus> status = watcher->run(id);
        ASSERT_TRUE(status.has_value()) << id << " was acknowledged and is gone";
        EXPECT_EQ(status->state, board::RunState::verified) << id << ": " << status->reason;
        EXPECT_LE(finishes[id], 1) << id << " was verified " << finishes[id] << " times";
        if (finishes[id] == 0) {
            EXPECT_EQ(doubtful.count(id), 1u) << id << " was verified by no verifier";
        }
    }
    std::vector<std::pair<board::BoardKey, board::Entry>> entries = watcher->entries();
    EXPECT_EQ(entries.size(), ids.size());
}

// A verdict's transaction cut while it waits on the board's row (held by another transaction):
// the driver tries once more on a new connection. Cut once, that try commits; cut twice, the
// finish fails with nothing of it written, and the same verdict given later commits whole.
TEST_F(PgFaults, AVerdictCutInItsTransactionCommitsWholeOrNotAtAll) {
    auto store = board::open_postgresql_store(url_);
    pqxx::connection admin(url_);
    struct Case {
        int cuts;
        bool commits; // the finish's own answer
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE("cut " + std::to_string(c.cuts) + " times");
        // A key's entry, and a faster run of the key's in the queue.
        const board::Submission slow = submission(10 * c.cuts + 1);
        board::Submission fast = submission(10 * c.cuts + 2);
        fast.key = slow.key;
        fast.time_bits = slow.time_bits - 1000;
        ASSERT_EQ(store->submit(slow), board::SubmitOutcome::accepted);
        std::optional<board::Job> job = store->claim("v", lease_ms);
        ASSERT_TRUE(job.has_value());
        ASSERT_TRUE(store->finish(*job, verified(*job)));
        ASSERT_EQ(store->submit(fast), board::SubmitOutcome::accepted);
        std::optional<board::Job> fast_job = store->claim("v", lease_ms);
        ASSERT_TRUE(fast_job.has_value());
        ASSERT_EQ(fast_job->id, fast.id);

        // The key's entry held, so the verdict waits inside its transaction, its run's row
        // already written.
        pqxx::connection blocker_connection(url_);
        pqxx::work blocker(blocker_connection);
        blocker.exec_params("SELECT 1 FROM board_entries WHERE key = $1 FOR UPDATE", slow.key);
        const int blocker_pid = blocker_connection.backendpid();

        std::atomic<int> answer{-1}; // 0 refused, 1 committed, 2 a store error
        std::thread finisher([&] {
            try {
                answer = store->finish(*fast_job, verified(*fast_job)) ? 1 : 0;
            } catch (const board::StoreError&) {
                answer = 2;
            }
        });
        std::set<int> cut;
        for (int i = 0; i < c.cuts; ++i) {
            int waiting = 0;
            for (Clock::time_point until = Clock::now() + 10s; !waiting && Clock::now() < until;) {
                pqxx::nontransaction look(admin);
                pqxx::result rows = look.exec_params(
                    "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                    "wait_event_type = 'Lock' AND pid <> $1",
                    blocker_pid);
                for (const pqxx::row& row : rows) {
                    if (cut.count(row[0].as<int>()) == 0) {
                        waiting = row[0].as<int>();
                    }
                }
                std::this_thread::sleep_for(5ms);
            }
            ASSERT_NE(waiting, 0) << "the verdict never waited on the board's row";
            pqxx::nontransaction kill(admin);
            kill.exec_params("SELECT pg_terminate_backend($1)", waiting);
            cut.insert(waiting);
        }
        // Let the verdict see its cut before the board's row is let go.
        while (answer == -1 && c.cuts == 2) {
            std::this_thread::sleep_for(5ms);
        }
        blocker.abort();
        finisher.join();

        std::optional<board::RunStatus> status = store->run(fast.id);
        ASSERT_TRUE(status.has_value());
        board::BoardPage page = store->around(fast.board, fast.key, 1);
        ASSERT_EQ(page.entries.size(), 1u);
        if (c.commits) {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(status->state, board::RunState::verified);
            EXPECT_EQ(page.entries[0].run, fast.id);
            EXPECT_EQ(page.entries[0].time_bits, fast.time_bits);
            continue;
        }
        EXPECT_EQ(answer, 2);
        EXPECT_EQ(status->state, board::RunState::pending);
        EXPECT_EQ(page.entries[0].run, slow.id);
        EXPECT_TRUE(store->finish(*fast_job, verified(*fast_job)));
        EXPECT_EQ(store->around(fast.board, fast.key, 1).entries[0].run, fast.id);
    }
}

} // namespace

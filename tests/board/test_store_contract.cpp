// The board store's contract, one suite every driver passes (board/store/store.h): submissions
// and their nonces, the queue and its leases, verdicts with their board rows, the boards'
// pages, names and levels, hostile text, and two stores on one database at once.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef ZELTO_BOARD_POSTGRESQL
#include <pqxx/pqxx>
#endif

#include "board/store/store.h"
#include "test_stores.h"

using board::BoardKey;
using board::BoardPage;
using board::Entry;
using board::Job;
using board::RunState;
using board::Store;
using board::Submission;
using board::SubmitOutcome;
using board::Verdict;

namespace {

// Lower-case hex of `digits` digits naming n: the same n, the same text.
std::string hex_of(uint64_t n, size_t digits, char tag = 'a') {
    // Sixteen digits and the closing NUL, the widest a uint64_t prints in hex.
    char number[17];
    snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(n));
    std::string text(digits, '0');
    text[0] = tag;
    // The number fills the last 16 places and the tag stays in front: with 64 digits, number[0]
    // lands at text[48] and number[15] at text[63]. The callers pass 32, 64 or 128; digits must be
    // above 16, or the number would write over the tag.
    for (size_t i = 0; i < 16 && i < digits; ++i) text[digits - 16 + i] = number[i];
    return text;
}

std::string run_id(uint64_t n) {
    // Runs, keys, nonces and levels each get a tag of their own, so run 1, key 1 and nonce 1 are
    // different texts and a store that mixed two of them up would be caught.
    return hex_of(n, 64, 'r');
}
std::string key_of(uint64_t n) {
    return hex_of(n, 64, 'b');
}
std::string nonce_of(uint64_t n) {
    return hex_of(n, 32, 'c');
}

uint32_t bits_of(float time) {
    uint32_t bits = 0;
    // Copies the representation instead of converting the value: 10.0f gives 41200000. Times are
    // compared in this form, which tells 0.0f from -0.0f and neighbouring floats apart.
    memcpy(&bits, &time, sizeof bits);
    return bits;
}

const BoardKey level_a{hex_of(1, 64, 'e'), 3};
// Differs from level_a in the level alone. The rules number is the same, so a test that changes
// the rules has to build its own key.
const BoardKey level_b{hex_of(2, 64, 'e'), 3};

// A run replay's bytes with a NUL and high bytes among them.
std::string replay_of(uint64_t n) {
    std::string bytes = "zelto-run 1\n" + std::to_string(n) + "\n";
    // The length is given because the literal starts with a NUL: built from the pointer alone, the
    // string would end there and be empty. Twelve is four raw bytes, the space, "frames" and the
    // newline.
    bytes += std::string("\0\x01\xff\xfe frames\n", 12);
    return bytes;
}

// The nonce is apart from n so that a test can repeat a run under a new nonce, or a nonce under a
// new run. The signature and address are filler made here, not the result of signing anything.
Submission submission(uint64_t n, const std::string& key, const BoardKey& on, float time,
                      uint64_t nonce) {
    Submission run;
    run.id = run_id(n);
    run.key = key;
    run.board = on;
    run.time_bits = bits_of(time);
    run.nonce = nonce_of(nonce);
    run.signature = hex_of(n, 128, 'd');
    run.replay = replay_of(n);
    run.address = "127.0.0.1";
    return run;
}

// Takes the time as bits so that a test can give back exactly what a job carried, or a time other
// than the claimed one.
Verdict verified(uint32_t time_bits) {
    Verdict verdict;
    verdict.verified = true;
    verdict.reason = "verified";
    verdict.time_bits = time_bits;
    verdict.ghost = "0.000,16,32,standr 0.016,17,32,runr";
    return verdict;
}

Verdict rejected(const std::string& reason) {
    // Leaves verified, time_bits and ghost as Verdict's own defaults. The tests count on that
    // default being "not verified".
    Verdict verdict;
    verdict.reason = reason;
    return verdict;
}

const char* outcome_name(SubmitOutcome outcome) {
    // There is no default case, so a compiler that checks switches over enums can point here when
    // an outcome is added. The "?" below is for a value outside the three.
    switch (outcome) {
    case SubmitOutcome::accepted:
        return "accepted";
    case SubmitOutcome::duplicate:
        return "duplicate";
    case SubmitOutcome::nonce_used:
        return "nonce_used";
    }
    return "?";
}

// Wall-clock time since the epoch, so it can be held against the times a store records. The tests
// that do so allow a second on either side.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// "rank key time run" for each entry, one a line: a whole board to compare at once.
std::string show(const BoardPage& page) {
    std::string text = "total " + std::to_string(page.total) + "\n";
    for (const Entry& e : page.entries) {
        char line[160];
        // Keys and runs are cut to their last four characters, where hex_of puts the low digits,
        // so both must be at least four long. An entry without a name leaves a space before the
        // newline, which the expected texts spell out. A long line is cut to fit the buffer.
        snprintf(line, sizeof line, "%lld %s %08x %s %s\n", static_cast<long long>(e.rank),
                 e.key.substr(e.key.size() - 4).c_str(), e.time_bits,
                 e.run.substr(e.run.size() - 4).c_str(), e.name.c_str());
        text += line;
    }
    return text;
}

// Makes the store refuse to write a board row (true), or allows it again: a failure in the
// middle of a verdict's transaction, planted in the database itself. False where the kind has
// no way to plant it.
bool refuse_board_rows(const std::string& kind, const std::string& where, bool refuse) {
#ifdef ZELTO_BOARD_POSTGRESQL
    if (kind == "postgresql") {
        // A connection of its own, beside the store's. The trigger and its function become visible
        // to the store at the commit below. They are dropped in the opposite order to their
        // making, because the trigger depends on the function.
        pqxx::connection connection(where);
        pqxx::work work(connection);
        work.exec(refuse ? "CREATE FUNCTION refuse_entries() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$BEGIN RAISE EXCEPTION 'the board row is refused'; END$$; "
                           "CREATE TRIGGER refuse_entries BEFORE INSERT ON board_entries "
                           "FOR EACH ROW EXECUTE FUNCTION refuse_entries()"
                         : "DROP TRIGGER refuse_entries ON board_entries; "
                           "DROP FUNCTION refuse_entries()");
        work.commit();
        return true;
    }
#endif
    if (kind != "sqlite") return false;
    sqlite3* db = nullptr;
    // The first seven characters of `where` are dropped to leave the path. Without
    // SQLITE_OPEN_CREATE a wrong path is an error here, not a new empty database that would take
    // the trigger and prove nothing.
    if (sqlite3_open_v2(where.substr(7).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // SQLite normally hands back a handle even when the open fails, and it has to be closed as
        // well. Closing a null one does nothing.
        sqlite3_close(db);
        return false;
    }
    // The store has this database open too, so a lock is waited for, up to ten seconds, before the
    // statement gives up.
    sqlite3_busy_timeout(db, 10000);
    // RAISE(ABORT) undoes the failing insert alone and leaves the transaction around it open.
    // Whether the verdict written beside it also goes is therefore up to the store, which is what
    // AFailingVerdictLeavesNeither looks at.
    const char* sql = refuse ? "CREATE TRIGGER refuse_entries BEFORE INSERT ON entries BEGIN "
                               "SELECT RAISE(ABORT, 'the board row is refused'); END"
                             : "DROP TRIGGER refuse_entries";
    bool done = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// Every key's page around it agrees with the board read from the top: the key at its rank,
// its neighbours the top's (ties included).
void expect_around_agrees(Store& store, const BoardKey& on) {
    // The limit is far above the boards built here (25 entries at most), so this is the whole
    // board, and whole.entries[i] holds rank i + 1.
    BoardPage whole = store.top(on, 0, 1000);
    for (const Entry& e : whole.entries) {
        for (int64_t count : {1, 2, 3}) {
            BoardPage page = store.around(on, e.key, count);
            // The key sits in the middle, and with an even count the extra entry comes after it.
            // The window is then pushed back inside the board. On a board of 5, rank 3 with count
            // 3 starts at index 1 (ranks 2 to 4), and rank 5 starts at 2 (ranks 3 to 5), not 3. A
            // board smaller than count makes total - count negative, and the max brings that to 0.
            int64_t from = std::max<int64_t>(
                0, std::min<int64_t>(e.rank - 1 - (count - 1) / 2, whole.total - count));
            size_t expected = static_cast<size_t>(std::min<int64_t>(count, whole.total - from));
            // Stops this helper before the loop below can read past a short page. The test that
            // called it goes on.
            ASSERT_EQ(page.entries.size(), expected) << "around rank " << e.rank;
            for (size_t i = 0; i < expected; ++i) {
                const Entry& want = whole.entries[static_cast<size_t>(from) + i];
                EXPECT_EQ(page.entries[i].rank, want.rank) << "around rank " << e.rank;
                EXPECT_EQ(page.entries[i].key, want.key) << "around rank " << e.rank;
            }
        }
    }
}

// The parameter is the kind of store, so each test runs once for each kind in test_store_kinds().
class StoreContract : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's own name goes along with the kind, and where_ receives the place of the
        // database, from which a test can open it a second time.
        store_ = open_test_store(GetParam(), std::string(info->name()), &where_, &why);
        // A kind that cannot be opened here is skipped with its reason, not failed. Test bodies do
        // not run after a skip in SetUp, so they may use store_ without checking it.
        if (!store_) GTEST_SKIP() << why;
    }

    // Submits run n and has it verified at `time` (its claimed time too).
    void post(uint64_t n, const std::string& key, const BoardKey& on, float time) {
        // The run's number is its nonce too, so a test that also sets names for this key has to
        // pick nonces clear of its run numbers. A failed ASSERT leaves post() alone, not the test
        // calling it.
        ASSERT_EQ(store_->submit(submission(n, key, on, time, n)), SubmitOutcome::accepted)
            << "run " << n;
        std::optional<Job> job = store_->claim("verifier-1", 60000);
        ASSERT_TRUE(job) << "run " << n;
        // Holds only when no older job is waiting, because claim() hands out the oldest one. Call
        // post() with no undecided, unleased run in the queue.
        ASSERT_EQ(job->id, run_id(n));
        ASSERT_TRUE(store_->finish(*job, verified(bits_of(time)))) << "run " << n;
    }

    // Null when SetUp skipped the test.
    std::unique_ptr<Store> store_;
    // Also read by refuse_board_rows, by the schema check at the end of HostileTextIsKeptAsText
    // and by the second store in TwoStoresShareTheQueue.
    std::string where_;
};

// ---------------------------------------------------------------- submissions

TEST_P(StoreContract, SubmissionsDuplicatesAndNonces) {
    const std::string alice = key_of(1);
    const std::string bob = key_of(2);
    struct Step {
        const char* what;
        bool name; // a name set with the nonce, instead of a run submitted
        uint64_t run;
        std::string key;
        uint64_t nonce;
        SubmitOutcome expected;
    };
    // The steps build on one another, so their order is part of the test: nonce 10 is refused to
    // run 4 because a name took it just before. Nonces belong to a key and are shared between its
    // runs and its names, which is why bob may use 1 after alice has.
    const Step steps[] = {
        {"a first run", false, 1, alice, 1, SubmitOutcome::accepted},
        {"the same bytes, a new nonce", false, 1, alice, 2, SubmitOutcome::duplicate},
        {"the same bytes from another key", false, 1, bob, 3, SubmitOutcome::duplicate},
        {"another run, the nonce used", false, 2, alice, 1, SubmitOutcome::nonce_used},
        {"another key's own nonce 1", false, 3, bob, 1, SubmitOutcome::accepted},
        {"a name with a run's nonce", true, 0, alice, 1, SubmitOutcome::nonce_used},
        {"a name with a new nonce", true, 0, alice, 10, SubmitOutcome::accepted},
        {"a run with the name's nonce", false, 4, alice, 10, SubmitOutcome::nonce_used},
        {"the name's request again", true, 0, alice, 10, SubmitOutcome::nonce_used},
        {"a second run", false, 5, alice, 11, SubmitOutcome::accepted},
    };
    // The runs accepted so far. At the end these are 1, 3 and 5.
    std::set<uint64_t> held;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.name) {
            // The nonce is in the name, so the name read back tells which request set it.
            std::string name = "name of nonce " + std::to_string(step.nonce);
            bool set = store_->set_name(step.key, name, nonce_of(step.nonce));
            EXPECT_EQ(set, step.expected == SubmitOutcome::accepted);
            if (set) {
                EXPECT_EQ(store_->name(step.key), name);
            }
            continue;
        }
        Submission run = submission(step.run, step.key, level_a, 12.5f, step.nonce);
        SubmitOutcome got = store_->submit(run);
        EXPECT_EQ(got, step.expected)
            << "expected " << outcome_name(step.expected) << ", got " << outcome_name(got);
        if (got == SubmitOutcome::accepted) held.insert(step.run);
        // A refused run leaves nothing behind; a held one is as first submitted.
        std::optional<board::RunStatus> status = store_->run(run_id(step.run));
        // Asked after each step, refused or not. Run 1 is still there after its two duplicates,
        // while runs 2 and 4, refused for their nonces, must not be found.
        EXPECT_EQ(status.has_value(), held.count(step.run) == 1);
    }
    EXPECT_EQ(store_->name(alice), "name of nonce 10");
    // Three runs, none of them claimed yet. The duplicates did not add to the queue.
    EXPECT_EQ(store_->pending(), static_cast<int64_t>(held.size()));

    int64_t before = now_ms();
    Submission late = submission(6, bob, level_b, 9.75f, 6);
    ASSERT_EQ(store_->submit(late), SubmitOutcome::accepted);
    int64_t after = now_ms();
    std::optional<board::RunStatus> status = store_->run(late.id);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->id, late.id);
    EXPECT_EQ(status->key, bob);
    EXPECT_EQ(status->board.level, level_b.level);
    EXPECT_EQ(status->board.rules, level_b.rules);
    EXPECT_EQ(status->state, RunState::pending);
    EXPECT_EQ(status->reason, "");
    // The claimed time, until a verdict puts the verifier's in its place (see
    // AVerdictAndItsEntry).
    EXPECT_EQ(status->time_bits, late.time_bits);
    EXPECT_EQ(status->attempts, 0);
    EXPECT_GE(status->submitted_at, before - 1000);
    EXPECT_LE(status->submitted_at, after + 1000);
    // Zero stands for "not decided yet".
    EXPECT_EQ(status->decided_at, 0);
    EXPECT_EQ(store_->replay(late.id), late.replay);
    EXPECT_FALSE(store_->ghost(late.id)) << "a pending run has no ghost";

    // Unknown ids and keys give an empty optional, not an exception.
    EXPECT_FALSE(store_->run(run_id(99)));
    EXPECT_FALSE(store_->replay(run_id(99)));
    EXPECT_FALSE(store_->ghost(run_id(99)));
    EXPECT_FALSE(store_->name(key_of(99)));
}

// ---------------------------------------------------------------- the queue

TEST_P(StoreContract, ClaimsHandOutTheOldestFirst) {
    // Submitted back to back, so several may fall in the same millisecond. The order of the claims
    // below cannot rest on a millisecond timestamp alone.
    for (uint64_t n = 1; n <= 5; ++n) {
        ASSERT_EQ(store_->submit(submission(n, key_of(n), level_a, 10.0f, n)),
                  SubmitOutcome::accepted);
    }
    std::set<std::string> leases;
    for (uint64_t n = 1; n <= 5; ++n) {
        std::optional<Job> job = store_->claim("verifier-1", 60000);
        ASSERT_TRUE(job) << "claim " << n;
        EXPECT_EQ(job->id, run_id(n)) << "claim " << n << " is not the oldest job";
        EXPECT_EQ(job->key, key_of(n));
        EXPECT_EQ(job->board.level, level_a.level);
        EXPECT_EQ(job->board.rules, level_a.rules);
        EXPECT_EQ(job->time_bits, bits_of(10.0f));
        EXPECT_EQ(job->attempt, 1);
        EXPECT_EQ(job->replay, replay_of(n));
        EXPECT_FALSE(job->lease.empty());
        // The token is what finish() and release() go by, so two claims sharing one could decide
        // each other's jobs.
        EXPECT_TRUE(leases.insert(job->lease).second) << "a lease token handed out twice";
        // The attempt is counted when the job is claimed, before there is any verdict.
        EXPECT_EQ(store_->run(job->id)->attempts, 1);
    }
    EXPECT_FALSE(store_->claim("verifier-1", 60000)) << "every job is leased";
    // A leased job is still pending; it leaves the count when it is decided.
    EXPECT_EQ(store_->pending(), 5);
}

TEST_P(StoreContract, LeasesRunOutAndAreGivenBack) {
    ASSERT_EQ(store_->submit(submission(1, key_of(1), level_a, 10.0f, 1)), SubmitOutcome::accepted);
    ASSERT_EQ(store_->submit(submission(2, key_of(2), level_a, 10.0f, 2)), SubmitOutcome::accepted);

    // Long enough that the lease still holds through the two claims that follow, short enough to
    // have run out after the sleep of 650 ms.
    std::optional<Job> first = store_->claim("verifier-1", 500);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, run_id(1));
    std::optional<Job> second = store_->claim("verifier-2", 60000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, run_id(2));
    EXPECT_FALSE(store_->claim("verifier-3", 200)) << "both leases are held";

    sleep_ms(650);
    std::optional<Job> again = store_->claim("verifier-3", 60000);
    ASSERT_TRUE(again) << "a lease that ran out frees its job";
    EXPECT_EQ(again->id, run_id(1));
    EXPECT_EQ(again->attempt, 2);
    // A new token for the same run and not the old one extended, which is how the late verdict
    // below is told from the current one.
    EXPECT_NE(again->lease, first->lease);

    // The first verifier comes back late: its lease went to another.
    EXPECT_FALSE(store_->finish(*first, verified(first->time_bits)));
    EXPECT_EQ(store_->run(run_id(1))->state, RunState::pending);
    EXPECT_TRUE(store_->finish(*again, verified(again->time_bits)));
    EXPECT_EQ(store_->run(run_id(1))->state, RunState::verified);

    // A lease that ran out but went to no one is still the job's: its verdict counts.
    ASSERT_EQ(store_->submit(submission(3, key_of(3), level_a, 10.0f, 3)), SubmitOutcome::accepted);
    // Run 3 is the one free job here: run 1 is decided and run 2 is still leased to verifier-2.
    std::optional<Job> late = store_->claim("verifier-1", 100);
    ASSERT_TRUE(late);
    ASSERT_EQ(late->id, run_id(3));
    sleep_ms(200);
    // Running out does not by itself end a lease. A later claim that takes the job does, and none
    // was made during the sleep.
    EXPECT_TRUE(store_->finish(*late, rejected("did not finish")));
    EXPECT_EQ(store_->run(run_id(3))->state, RunState::rejected);
    EXPECT_FALSE(store_->claim("verifier-3", 60000)) << "a decided job handed out";

    // Given back: free at once, its attempt kept.
    store_->release(*second);
    std::optional<Job> back = store_->claim("verifier-3", 60000);
    ASSERT_TRUE(back) << "a job given back is free at once";
    EXPECT_EQ(back->id, run_id(2));
    EXPECT_EQ(back->attempt, 2);
    // The token given back is dead, even though its 60 seconds are not over.
    EXPECT_FALSE(store_->finish(*second, verified(second->time_bits)));
    EXPECT_TRUE(store_->finish(*back, rejected("not steady")));
    EXPECT_EQ(store_->pending(), 0);
}

TEST_P(StoreContract, ThreeLeasesRunOutThenRejected) {
    ASSERT_EQ(store_->submit(submission(1, key_of(1), level_a, 10.0f, 1)), SubmitOutcome::accepted);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // A lease of 150 ms against a sleep of 250 ms, so each pass finds the job free again and
        // takes it one attempt further.
        std::optional<Job> job = store_->claim("verifier-1", 150);
        ASSERT_TRUE(job) << "attempt " << attempt;
        EXPECT_EQ(job->attempt, attempt);
        // Still pending during the third attempt, whose verdict would count. The rejection comes
        // after that lease has run out as well.
        EXPECT_EQ(store_->run(job->id)->state, RunState::pending);
        sleep_ms(250);
    }
    // The next in line is handed out by the claim that rejects the first.
    ASSERT_EQ(store_->submit(submission(2, key_of(2), level_a, 10.0f, 2)), SubmitOutcome::accepted);
    std::optional<Job> next = store_->claim("verifier-1", 60000);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, run_id(2));
    EXPECT_EQ(next->attempt, 1);

    std::optional<board::RunStatus> status = store_->run(run_id(1));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, RunState::rejected);
    // The store's own words: no verifier gave a verdict on this run.
    EXPECT_EQ(status->reason, "the verifier failed 3 times");
    EXPECT_EQ(status->attempts, 3);
    EXPECT_GT(status->decided_at, 0);
    // Run 2, leased to verifier-1. The rejected run no longer counts.
    EXPECT_EQ(store_->pending(), 1);
    EXPECT_FALSE(store_->claim("verifier-1", 60000));
    EXPECT_EQ(store_->top(level_a, 0, 10).total, 0);
}

// A verdict that is not the job's now changes nothing.
TEST_P(StoreContract, StaleVerdictsChangeNothing) {
    for (uint64_t n = 1; n <= 2; ++n) {
        ASSERT_EQ(store_->submit(submission(n, key_of(n), level_a, 10.0f, n)),
                  SubmitOutcome::accepted);
    }
    // Run 1's lease runs out during the sleep and verifier-2 takes the job over, which leaves one
    // stale and one current lease on the same run. The claim for verifier-3 then gets run 2.
    std::optional<Job> ran_out = store_->claim("verifier-1", 100);
    ASSERT_TRUE(ran_out);
    sleep_ms(200);
    std::optional<Job> current = store_->claim("verifier-2", 60000);
    ASSERT_TRUE(current);
    ASSERT_EQ(current->id, ran_out->id);
    std::optional<Job> other = store_->claim("verifier-3", 60000);
    ASSERT_TRUE(other);
    ASSERT_TRUE(store_->finish(*other, rejected("not steady")));

    // Each of these copies differs from a real job in one field, so a refusal can be put down to
    // that field.
    Job made_up = *current;
    made_up.lease = std::string(32, 'f');
    Job no_lease = *current;
    no_lease.lease = "";
    Job unknown = *current;
    unknown.id = run_id(77);
    Job other_again = *other;
    // A token the store did hand out, but for run 2, set against run 1's id. A store that looked
    // for the token without the id would let it through.
    Job swapped = *other; // another job's lease
    swapped.id = current->id;
    // Points at the jobs above, so they must outlive the table.
    struct Case {
        const char* what;
        const Job* job;
    };
    const Case cases[] = {
        {"a lease that ran out and went to another", &*ran_out},
        {"a made-up lease", &made_up},
        {"an empty lease", &no_lease},
        {"a job that was never submitted", &unknown},
        {"a job decided already", &other_again},
        {"another job's lease", &swapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A verdict that got through would put its run on the empty board with a time of 1.0, so
        // the total below would no longer be 0.
        EXPECT_FALSE(store_->finish(*c.job, verified(bits_of(1.0f))));
        std::optional<board::RunStatus> first = store_->run(run_id(1));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->state, RunState::pending);
        EXPECT_EQ(first->attempts, 2);
        EXPECT_EQ(store_->run(run_id(2))->state, RunState::rejected);
        EXPECT_EQ(store_->run(run_id(2))->reason, "not steady");
        EXPECT_EQ(store_->top(level_a, 0, 10).total, 0);
        EXPECT_FALSE(store_->run(run_id(77)));
    }
    // A stale job given back leaves the current lease alone.
    store_->release(*ran_out);
    // Run 1 is still held by verifier-2 and run 2 is decided, so there is nothing to hand out. Had
    // the stale release freed run 1, this claim would get it.
    EXPECT_FALSE(store_->claim("verifier-3", 60000));
    EXPECT_TRUE(store_->finish(*current, verified(bits_of(9.5f))));
    EXPECT_EQ(store_->top(level_a, 0, 10).total, 1);
}

// ---------------------------------------------------------------- verdicts and boards

TEST_P(StoreContract, AVerdictAndItsEntry) {
    ASSERT_EQ(store_->submit(submission(1, key_of(1), level_a, 10.0f, 1)), SubmitOutcome::accepted);
    ASSERT_EQ(store_->submit(submission(2, key_of(2), level_a, 8.0f, 2)), SubmitOutcome::accepted);
    // Both are claimed before either is decided. Claims go oldest first, so `one` is run 1 and
    // `two` is run 2.
    std::optional<Job> one = store_->claim("verifier-1", 60000);
    std::optional<Job> two = store_->claim("verifier-1", 60000);
    ASSERT_TRUE(one && two);

    // The verifier's time is what is posted, not the claim.
    int64_t before = now_ms();
    // Not the 10.0 that was claimed, so the time read back shows which of the two was stored. A
    // float holds 9.875 exactly.
    Verdict good = verified(bits_of(9.875f));
    ASSERT_TRUE(store_->finish(*one, good));
    int64_t after = now_ms();
    ASSERT_TRUE(store_->finish(*two, rejected("its time is 8.5, not 8")));

    std::optional<board::RunStatus> status = store_->run(run_id(1));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, RunState::verified);
    EXPECT_EQ(status->reason, "verified");
    // The verdict's time has replaced the claimed one in the run itself, not just on the board.
    EXPECT_EQ(status->time_bits, bits_of(9.875f));
    EXPECT_GE(status->decided_at, before - 1000);
    EXPECT_LE(status->decided_at, after + 1000);
    EXPECT_EQ(store_->ghost(run_id(1)), good.ghost);
    EXPECT_EQ(store_->replay(run_id(1)), replay_of(1));

    status = store_->run(run_id(2));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, RunState::rejected);
    EXPECT_EQ(status->reason, "its time is 8.5, not 8");

    BoardPage page = store_->top(level_a, 0, 10);
    ASSERT_EQ(page.total, 1);
    ASSERT_EQ(page.entries.size(), 1u);
    const Entry& entry = page.entries[0];
    EXPECT_EQ(entry.rank, 1);
    EXPECT_EQ(entry.key, key_of(1));
    // A key that never set a name shows an empty one.
    EXPECT_EQ(entry.name, "");
    EXPECT_EQ(entry.time_bits, bits_of(9.875f));
    EXPECT_EQ(entry.run, run_id(1));
    EXPECT_GE(entry.verified_at, before - 1000);
    EXPECT_LE(entry.verified_at, after + 1000);
    EXPECT_EQ(store_->top(level_b, 0, 10).total, 0);
    // Same level, rules 4 instead of 3: a board key is the pair, so this board is empty.
    EXPECT_EQ(store_->top(BoardKey{level_a.level, level_a.rules + 1}, 0, 10).total, 0)
        << "another rules version is another board";
    EXPECT_EQ(store_->pending(), 0);
}

// A verdict whose board row cannot be written leaves neither: the run still pending on its
// lease, which can give the verdict again.
TEST_P(StoreContract, AFailingVerdictLeavesNeither) {
    ASSERT_EQ(store_->submit(submission(1, key_of(1), level_a, 10.0f, 1)), SubmitOutcome::accepted);
    std::optional<Job> job = store_->claim("verifier-1", 60000);
    ASSERT_TRUE(job);
    // Planted after the submission and the claim, so the board row in the finish below is the one
    // write it can stop.
    if (!refuse_board_rows(GetParam(), where_, true)) {
        GTEST_SKIP() << "no way to make a " << GetParam() << " store refuse a board row";
    }
    try {
        store_->finish(*job, verified(bits_of(9.0f)));
        // Reached when finish() returns at all: with the trigger in place it has to throw, not
        // answer true or false.
        ADD_FAILURE() << "a verdict whose board row failed was acknowledged";
    } catch (const board::StoreError& e) {
        // The error's text must be a single line, whatever the database's own message looks like.
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
    std::optional<board::RunStatus> status = store_->run(run_id(1));
    ASSERT_TRUE(status);
    // Together with the empty reason, the missing ghost and the empty board, this shows that the
    // whole verdict was undone, not just the refused row.
    EXPECT_EQ(status->state, RunState::pending);
    EXPECT_EQ(status->reason, "");
    EXPECT_FALSE(store_->ghost(run_id(1)));
    EXPECT_EQ(store_->top(level_a, 0, 10).total, 0);
    EXPECT_EQ(store_->pending(), 1);

    ASSERT_TRUE(refuse_board_rows(GetParam(), where_, false));
    // The same job with the same token. The failed try neither used up the lease nor decided the
    // run.
    EXPECT_TRUE(store_->finish(*job, verified(bits_of(9.0f))));
    EXPECT_EQ(store_->run(run_id(1))->state, RunState::verified);
    EXPECT_EQ(store_->top(level_a, 0, 10).total, 1);
}

// A key keeps its best; a tie goes to the run verified first, whatever was submitted first.
TEST_P(StoreContract, EachKeyKeepsItsBest) {
    // The next float above 10: its bits are 41200001 against 41200000. A store that rounded times
    // would make it a tie.
    const float ten_and_a_bit = nextafterf(10.0f, 11.0f);
    struct Step {
        uint64_t key;
        float time;
    };
    // Run n is step n's; each board as "key time run" from rank 1.
    const Step steps[] = {
        {1, 10.0f},
        {2, 9.0f},
        {1, 11.0f} /* slower: kept */,
        {1, 10.0f} /* as fast: kept */,
        {3, ten_and_a_bit} /* a float's last bit */,
        {4, 10.0f} /* a tie, verified later */,
        {1, 8.0f} /* faster: the new run */,
        {5, 8.0f} /* a tie with that new run */,
    };
    // Row i is the board after step i + 1, each entry as the key's last four digits, the time's
    // bits and the run's last four. Step 6 ties key 4 with key 1 at 10.0 and goes behind it, yet
    // ahead of key 3, which is slower by one bit though posted earlier. In step 7 key 1 moves from
    // second to first and its entry now names run 7.
    const std::vector<std::vector<std::string>> expected = {
        {"0001 41200000 0001"},
        {"0002 41100000 0002", "0001 41200000 0001"},
        {"0002 41100000 0002", "0001 41200000 0001"},
        {"0002 41100000 0002", "0001 41200000 0001"},
        {"0002 41100000 0002", "0001 41200000 0001", "0003 41200001 0005"},
        {"0002 41100000 0002", "0001 41200000 0001", "0004 41200000 0006", "0003 41200001 0005"},
        {"0001 41000000 0007", "0002 41100000 0002", "0004 41200000 0006", "0003 41200001 0005"},
        {"0001 41000000 0007", "0005 41000000 0008", "0002 41100000 0002", "0004 41200000 0006",
         "0003 41200001 0005"},
    };
    // The two tables are read by one index below, so a step without its board must stop the test
    // here.
    ASSERT_EQ(std::size(steps), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Step& step = steps[i];
        post(i + 1, key_of(step.key), level_a, step.time);
        BoardPage page = store_->top(level_a, 0, 100);
        std::string want = "total " + std::to_string(expected[i].size()) + "\n";
        for (size_t rank = 0; rank < expected[i].size(); ++rank) {
            // The space before the newline is the empty name as show() prints it.
            want += std::to_string(rank + 1) + " " + expected[i][rank] + " \n";
        }
        EXPECT_EQ(show(page), want)
            << "after step " << i + 1 << " (key " << step.key << ", " << step.time << ")";
    }
    // The finished board has a tie at 8.0 and one at 10.0, so around() has to break ties the same
    // way top() does.
    expect_around_agrees(*store_, level_a);
}

// Times order by the float's value: -0 and 0 tie, a negative time is ahead of every positive
// one whatever its bits, and each keeps its own bits.
TEST_P(StoreContract, TimesOrderByTheFloatsValue) {
    // As unsigned bits, -0.0 (80000000) and -1.0 (bf800000) would come after the positive times.
    // By value -1.0 is first, and the two zeros tie, so run 1, verified before run 2, is ahead of
    // it.
    post(1, key_of(1), level_a, 0.0f);
    post(2, key_of(2), level_a, -0.0f);
    post(3, key_of(3), level_a, -1.0f);
    post(4, key_of(4), level_a, 3.0e-39f); // subnormal
    post(5, key_of(5), level_a, 1.0e30f);
    BoardPage page = store_->top(level_a, 0, 10);
    EXPECT_EQ(show(page), "total 5\n"
                          "1 0003 bf800000 0003 \n"
                          "2 0001 00000000 0001 \n"
                          "3 0002 80000000 0002 \n"
                          "4 0004 0020aac8 0004 \n"
                          "5 0005 7149f2ca 0005 \n");
    expect_around_agrees(*store_, level_a);
}

class BoardOf25 : public StoreContract {
  protected:
    void SetUp() override {
        StoreContract::SetUp();
        // The skip in the base SetUp ends that function alone. Without this check the posts below
        // would go through a null store_.
        if (IsSkipped()) return;
        // Key n at rank n: times 1.5, 2.5, ... posted in a shuffled order.
        for (uint64_t i = 0; i < 25; ++i) {
            // 7 and 25 have no common factor, so each number from 1 to 25 comes up exactly once:
            // 1, 8, 15, 22, 4 and so on. Key n has the time n + 0.5 and so ends at rank n,
            // whatever the order of posting.
            uint64_t n = (i * 7) % 25 + 1;
            post(n, key_of(n), level_a, static_cast<float>(n) + 0.5f);
        }
    }
    // The ranks of a page, and the keys they hold, as "first-last".
    static std::string ranks(const BoardPage& page) {
        if (page.entries.empty()) return "none";
        for (size_t i = 0; i < page.entries.size(); ++i) {
            const Entry& e = page.entries[i];
            // Checks the whole page, not just its ends: ranks go up by one, and the key at rank r
            // is key r. A page that breaks this comes back as text that matches none of the
            // expected ranges.
            if (e.rank != page.entries[0].rank + static_cast<int64_t>(i) ||
                e.key != key_of(static_cast<uint64_t>(e.rank))) {
                return "out of order at " + std::to_string(i);
            }
        }
        return std::to_string(page.entries.front().rank) + "-" +
               std::to_string(page.entries.back().rank);
    }
};

TEST_P(BoardOf25, TopPages) {
    struct Case {
        int64_t from, count;
        const char* ranks;
    };
    // `from` counts from 0 and ranks from 1. A negative `from` counts as 0 without eating into the
    // count: -5 with 3 gives three entries. A negative count gives an empty page, as 0 does.
    const Case cases[] = {
        {0, 10, "1-10"},  {10, 10, "11-20"},  {20, 10, "21-25"}, {24, 1, "25-25"},
        {25, 10, "none"}, {1000, 10, "none"}, {0, 0, "none"},    {0, 100, "1-25"},
        {-5, 3, "1-3"},   {3, -1, "none"},
    };
    for (const Case& c : cases) {
        BoardPage page = store_->top(level_a, c.from, c.count);
        EXPECT_EQ(ranks(page), c.ranks) << "from " << c.from << " count " << c.count;
        // The total is the board's, not the page's, so it stays 25 past the end and for a count of
        // 0.
        EXPECT_EQ(page.total, 25);
    }
    EXPECT_EQ(store_->top(level_b, 0, 10).total, 0);
    EXPECT_TRUE(store_->top(level_b, 0, 10).entries.empty());
}

TEST_P(BoardOf25, AroundAKey) {
    struct Case {
        uint64_t key; // the key at that rank; 0 for one without an entry
        int64_t count;
        const char* ranks;
    };
    // The window starts at rank - 1 - (count - 1) / 2, kept inside the board. Rank 13 with 5
    // starts at index 10 (11-15) and with 4 at 11 (12-15). Rank 4 is the first with a full two
    // before it (2-6), and rank 22 the last with two after it (20-24). Nearer the ends the page
    // shifts but keeps its size.
    const Case cases[] = {
        {13, 5, "11-15"}, {13, 4, "12-15"},  {13, 1, "13-13"}, {1, 5, "1-5"},    {2, 5, "1-5"},
        {3, 5, "1-5"},    {4, 5, "2-6"},     {25, 5, "21-25"}, {24, 5, "21-25"}, {23, 5, "21-25"},
        {22, 5, "20-24"}, {13, 100, "1-25"}, {13, 25, "1-25"}, {0, 5, "none"},   {13, 0, "none"},
    };
    for (const Case& c : cases) {
        std::string key = c.key ? key_of(c.key) : key_of(99);
        BoardPage page = store_->around(level_a, key, c.count);
        EXPECT_EQ(ranks(page), c.ranks)
            << "around the key of rank " << c.key << ", count " << c.count;
        // The total is given even when the key has no entry or the count is 0.
        EXPECT_EQ(page.total, 25);
    }
    EXPECT_TRUE(store_->around(level_b, key_of(13), 5).entries.empty())
        << "the key has no entry on that board";
}

TEST_P(BoardOf25, NamesShowInTheEntries) {
    // Nonces from 1000 up, clear of those the posts used: key 2 has already spent nonce 2 on its
    // run.
    ASSERT_TRUE(store_->set_name(key_of(2), "Ada", nonce_of(1000)));
    ASSERT_TRUE(store_->set_name(key_of(3), "Grace", nonce_of(1001)));
    // A name needs no run. Key 99 is on no board and may still hold one.
    ASSERT_TRUE(store_->set_name(key_of(99), "No runs", nonce_of(1002)));
    ASSERT_TRUE(store_->set_name(key_of(3), "Grace H.", nonce_of(1003))) << "a name changed";
    BoardPage page = store_->top(level_a, 0, 4);
    ASSERT_EQ(page.entries.size(), 4u);
    // Key 1 set no name. The other names were set after the verdicts, so a page has to show the
    // name as it is now, not as it was when the entry was made.
    EXPECT_EQ(page.entries[0].name, "");
    EXPECT_EQ(page.entries[1].name, "Ada");
    EXPECT_EQ(page.entries[2].name, "Grace H.");
    EXPECT_EQ(page.entries[3].name, "");
    page = store_->around(level_a, key_of(3), 1);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].name, "Grace H.");
    EXPECT_EQ(store_->name(key_of(3)), "Grace H.");

    // The audit's list: every board's every entry, ranked within its board.
    post(100, key_of(2), level_b, 4.0f);
    std::vector<std::pair<BoardKey, Entry>> all = store_->entries();
    ASSERT_EQ(all.size(), 26u);
    std::map<std::string, std::vector<int64_t>> ranks;
    for (const auto& [on, entry] : all) {
        ranks[on.level].push_back(entry.rank);
        EXPECT_EQ(on.rules, 3u);
        if (on.level == level_b.level) {
            EXPECT_EQ(entry.key, key_of(2));
            EXPECT_EQ(entry.name, "Ada");
            EXPECT_EQ(entry.run, run_id(100));
            EXPECT_EQ(entry.time_bits, bits_of(4.0f));
        } else {
            EXPECT_EQ(entry.key, key_of(static_cast<uint64_t>(entry.rank)));
        }
    }
    ASSERT_EQ(ranks[level_a.level].size(), 25u);
    // No order is expected of the rows entries() returns. Sorted, the ranks must be 1 to 25
    // without a gap or a repeat.
    std::sort(ranks[level_a.level].begin(), ranks[level_a.level].end());
    for (int64_t i = 0; i < 25; ++i) EXPECT_EQ(ranks[level_a.level][static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(ranks[level_b.level], std::vector<int64_t>{1});
}

// ---------------------------------------------------------------- levels

TEST_P(StoreContract, LevelsAreStoredOnce) {
    board::Level level;
    level.hash = hex_of(5, 64, 'e');
    // The length again keeps the NUL inside the string: 4 letters, 3 raw bytes and 12 more
    // characters make 19.
    level.level = std::string("ZLVL\0\x01\xff level bytes", 19);
    level.meta = "{\"name\": \"Shared\"}";
    EXPECT_TRUE(store_->put_level(level));
    // The same hash with other contents: the hash alone decides whether a level is held, and the
    // later call must not change the bytes or the meta.
    board::Level again = level;
    again.level = "other bytes";
    again.meta = "";
    EXPECT_FALSE(store_->put_level(again)) << "held already";
    std::optional<board::Level> held = store_->level(level.hash);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->hash, level.hash);
    EXPECT_EQ(held->level, level.level) << "the first bytes are kept";
    EXPECT_EQ(held->meta, level.meta);
    EXPECT_FALSE(store_->level(hex_of(6, 64, 'e')));

    // meta is left unset, and such a level reads back with an empty one.
    board::Level bare;
    bare.hash = hex_of(7, 64, 'e');
    bare.level = "x";
    EXPECT_TRUE(store_->put_level(bare));
    ASSERT_TRUE(store_->level(bare.hash));
    EXPECT_EQ(store_->level(bare.hash)->meta, "");
}

// ---------------------------------------------------------------- hostile text

// Text that would change a query built by pasting it in, in every field the store keeps: each
// stored and read back as it was, the store's other rows untouched.
TEST_P(StoreContract, HostileTextIsKeptAsText) {
    // Quotes that would close a string, statements and comments behind them, the placeholder marks
    // of several databases, printf marks, backslashes, text outside ASCII and a long run of
    // quotes.
    const std::vector<std::string> hostile = {
        "x'); DROP TABLE runs; --",    "' OR '1'='1",
        "\"; DELETE FROM entries; --", "'; UPDATE runs SET status = 1; --",
        "1; DROP TABLE nonces",        "$1 $$ $2$ ?1 ?? :name @name %s %n \\",
        "x\\'; TRUNCATE levels; --",   "名前 — ☃ 'quoted' \"double\" `back`",
        std::string(300, '\''),
    };
    // What was there before: an entry, a name, a level.
    post(1, key_of(1), level_a, 5.0f);
    ASSERT_TRUE(store_->set_name(key_of(1), "Before", nonce_of(500)));
    board::Level level{hex_of(9, 64, 'e'), "level", "meta"};
    ASSERT_TRUE(store_->put_level(level));

    // Numbers from 101 on, clear of run 1 above.
    uint64_t n = 100;
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text.substr(0, 40));
        ++n;
        // Id, key, level and nonce each add their own ending to the text, so a value stored or
        // looked up in the wrong column would not match.
        Submission run = submission(n, text + "key", BoardKey{text + "level", 3}, 7.0f, n);
        run.id = text + std::to_string(n);
        run.nonce = text + "nonce";
        run.signature = text;
        // A NUL in the middle as well: a replay is bytes, and one kept as a C string would lose
        // its second half.
        run.replay = text + std::string("\0", 1) + text;
        run.address = text;
        ASSERT_EQ(store_->submit(run), SubmitOutcome::accepted);
        // Both the run and its nonce are known by now. The run is looked at first, so the answer
        // is duplicate and not nonce_used.
        EXPECT_EQ(store_->submit(run), SubmitOutcome::duplicate);
        // The verifier's name is text the store is given too, so it gets the same treatment.
        std::optional<Job> job = store_->claim(text, 60000);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->id, run.id);
        EXPECT_EQ(job->key, run.key);
        EXPECT_EQ(job->board.level, run.board.level);
        EXPECT_EQ(job->replay, run.replay);
        Verdict verdict = verified(bits_of(6.0f));
        verdict.reason = text;
        verdict.ghost = text;
        ASSERT_TRUE(store_->finish(*job, verdict));
        std::optional<board::RunStatus> status = store_->run(run.id);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->key, run.key);
        EXPECT_EQ(status->board.level, run.board.level);
        EXPECT_EQ(status->reason, text);
        EXPECT_EQ(store_->replay(run.id), run.replay);
        EXPECT_EQ(store_->ghost(run.id), text);

        EXPECT_TRUE(store_->set_name(run.key, text, text + "name nonce"));
        EXPECT_FALSE(store_->set_name(run.key, "again", text + "name nonce"));
        EXPECT_EQ(store_->name(run.key), text);
        // Each text names a board of its own, so exactly one entry belongs here.
        BoardPage page = store_->top(run.board, 0, 10);
        ASSERT_EQ(page.entries.size(), 1u);
        EXPECT_EQ(page.entries[0].name, text);
        EXPECT_EQ(page.entries[0].run, run.id);
        EXPECT_EQ(store_->around(run.board, run.key, 3).entries.size(), 1u);

        board::Level shared{text, text + "level", text};
        EXPECT_TRUE(store_->put_level(shared));
        ASSERT_TRUE(store_->level(text));
        EXPECT_EQ(store_->level(text)->level, shared.level);
        EXPECT_EQ(store_->level(text)->meta, text);
        // No run has the bare text as its id and no key is the bare text. Pasted into a query, "'
        // OR '1'='1" would match every row, and something would come back.
        EXPECT_FALSE(store_->run(text));
        EXPECT_FALSE(store_->name(text));
    }
    // The rows from before, as they were.
    BoardPage page = store_->top(level_a, 0, 10);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].name, "Before");
    EXPECT_EQ(page.entries[0].run, run_id(1));
    EXPECT_EQ(store_->run(run_id(1))->state, RunState::verified);
    EXPECT_EQ(store_->level(level.hash)->level, "level");
    // Run 1's entry and one for each of the nine texts, ten in all.
    EXPECT_EQ(store_->entries().size(), 1u + hostile.size());
    EXPECT_EQ(store_->pending(), 0);
    // The answers rest on the old rows still being there: run 1 is known, though its nonce is new,
    // and the call below finds nonce 1 already spent by key 1.
    EXPECT_EQ(store_->submit(submission(1, key_of(1), level_a, 5.0f, 999)),
              SubmitOutcome::duplicate);
    EXPECT_EQ(store_->submit(submission(2, key_of(1), level_a, 5.0f, 1)),
              SubmitOutcome::nonce_used);

    if (GetParam() == "sqlite") {
        // The schema itself, as the store made it: no table dropped, none added.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(where_.substr(7).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        // The inner query sorts the names so that the joined text can be compared as one string.
        // sqlite_sequence is a table SQLite makes for itself when a column is AUTOINCREMENT.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT group_concat(name, ' ') FROM (SELECT name FROM "
                                     "sqlite_schema WHERE type = 'table' ORDER BY name)",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                     "boards counters entries levels names nonces runs sqlite_sequence");
        // The statement goes first: sqlite3_close refuses a connection that still has one open.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

// ---------------------------------------------------------------- two stores at once

// Two store objects on one database, as two processes see it: verifiers claiming from both
// at once while runs keep coming; every job is handed out once and decided once, and a board
// never shows an entry whose run is not verified.
TEST_P(StoreContract, TwoStoresShareTheQueue) {
    // A second store on the same database as store_, so what one writes the other has to see.
    std::unique_ptr<Store> other = board::open_store(where_);
    ASSERT_TRUE(other);
    constexpr uint64_t runs = 80;
    // Half the runs are in the queue before any thread starts, so the four verifiers compete from
    // the beginning. n % 10 spreads the runs over ten keys and n % 13 + 1 gives times from 1 to
    // 13.
    for (uint64_t n = 1; n <= runs / 2; ++n) {
        ASSERT_EQ(store_->submit(
                      submission(n, key_of(n % 10), level_a, static_cast<float>(n % 13) + 1.0f, n)),
                  SubmitOutcome::accepted);
    }
    std::atomic<bool> submitted{false};
    std::atomic<int> finished{0};
    // Guards `handed` and `problems`. The flags and counts beside them are atomic and are read
    // without it.
    std::mutex mutex;
    std::map<std::string, int> handed;
    std::vector<std::string> problems;
    std::atomic<int> problem_count{0};
    // Threads leave their failures here, and the test's own thread reports them after the joins.
    auto note = [&](const std::string& problem) {
        std::lock_guard<std::mutex> lock(mutex);
        problems.push_back(problem);
        ++problem_count;
    };

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        try {
            for (uint64_t n = runs / 2 + 1; n <= runs; ++n) {
                // Odd runs go in through one store and even ones through the other.
                Store& through = n % 2 ? *store_ : *other;
                if (through.submit(submission(n, key_of(n % 10), level_a,
                                              static_cast<float>(n % 13) + 1.0f, n)) !=
                    SubmitOutcome::accepted) {
                    note("run " + std::to_string(n) + " refused");
                }
            }
        } catch (const board::StoreError& e) {
            note(std::string("submitting: ") + e.what());
        }
        // Set after an error as well, since the verifiers stop on it and would otherwise wait for
        // ever.
        submitted = true;
    });
    for (int v = 0; v < 4; ++v) {
        threads.emplace_back([&, v] {
            Store& through = v % 2 ? *store_ : *other;
            std::string name = "verifier-" + std::to_string(v);
            try {
                for (;;) {
                    // Read before the claim, and the order matters. If it was already true and the
                    // claim then finds nothing, no further run can come. Read after the claim, it
                    // could turn true for a run submitted in between, and the thread would leave
                    // that run behind.
                    bool done = submitted.load();
                    std::optional<Job> job = through.claim(name, 60000);
                    if (!job) {
                        if (done) return;
                        // The queue may be empty for a moment while runs are still coming in, so
                        // wait briefly and ask again.
                        sleep_ms(1);
                        continue;
                    }
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        ++handed[job->id];
                    }
                    // The leases last 60 seconds and none is given back, so a second attempt means
                    // a job was handed out while it was still held.
                    if (job->attempt != 1)
                        note(job->id + " on attempt " + std::to_string(job->attempt));
                    if (!through.finish(*job, verified(job->time_bits))) {
                        note(job->id + ": its verdict refused");
                    }
                    // Counted even when the verdict was refused, because the reader runs until
                    // this reaches the number of runs.
                    ++finished;
                }
            } catch (const board::StoreError& e) {
                note(name + ": " + e.what());
                // This verifier will count no more runs, so the reader is released. The others may
                // still add to the count, which is why the reader tests for less than and not for
                // equality.
                finished = static_cast<int>(runs);
            }
        });
    }
    // A reader: an entry is never there before its run's verdict.
    threads.emplace_back([&] {
        while (finished.load() < static_cast<int>(runs)) {
            BoardPage page = other->top(level_a, 0, 100);
            // A page of 100 holds the whole board of ten keys, so the total and the entries must
            // agree. A store that read the two at different moments could be caught by a key's
            // first entry arriving in between.
            if (page.total != static_cast<int64_t>(page.entries.size())) {
                note("a page of " + std::to_string(page.entries.size()) + " entries says total " +
                     std::to_string(page.total));
            }
            for (const Entry& e : page.entries) {
                // The page came through one store and the run is asked of the other. The check
                // holds even if the entry has been replaced meanwhile, because a verified run
                // stays verified.
                std::optional<board::RunStatus> status = store_->run(e.run);
                if (!status || status->state != RunState::verified) {
                    note("an entry for " + e.run + " before its verdict");
                }
            }
            // Ends the reader early once the problems pile up, since each further page would most
            // likely repeat them.
            if (problem_count.load() > 20) return;
        }
    });
    // After the joins no other thread touches `problems` or `handed`, so both are read below
    // without the lock.
    for (std::thread& t : threads) t.join();
    for (const std::string& problem : problems) ADD_FAILURE() << problem;

    // As many runs as were submitted, so none was left out. The counts below then show that none
    // was handed out twice.
    EXPECT_EQ(handed.size(), runs);
    for (const auto& [id, times] : handed) EXPECT_EQ(times, 1) << id << " handed out " << times;
    EXPECT_EQ(store_->pending(), 0);
    EXPECT_EQ(other->pending(), 0);
    // Ten keys, each with its best.
    BoardPage page = other->top(level_a, 0, 100);
    // n % 10 takes the values 0 to 9, and a key has one entry however many runs it posted: eight
    // each here.
    EXPECT_EQ(page.total, 10);
    for (const Entry& e : page.entries) {
        std::optional<board::RunStatus> status = store_->run(e.run);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->key, e.key);
        EXPECT_EQ(status->state, RunState::verified);
    }
}

std::string kind_name(const ::testing::TestParamInfo<std::string>& info) {
    // GoogleTest puts this in the test's name, where letters, digits and underscores are allowed,
    // so a new kind must be spelled with those.
    return info.param;
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::ValuesIn(test_store_kinds()), kind_name);
// BoardOf25 is a suite of its own to GoogleTest and needs its own line. It runs the tests written
// for it, not those of StoreContract again.
INSTANTIATE_TEST_SUITE_P(Stores, BoardOf25, ::testing::ValuesIn(test_store_kinds()), kind_name);

} // namespace

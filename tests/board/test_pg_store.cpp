// The PostgreSQL driver's own ways, on a real server (pg_server.h): its connection errors, its
// schema made by several processes at once, and its connections found again after a restart.
// What every store must do is the contract suite's (test_store_contract.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "board/store/drivers.h"
#include "pg_server.h"

namespace {

using PgStore = PgDatabaseTest;

board::Submission submission(int n) {
    char digits[65] = {};
    snprintf(digits, sizeof digits, "%064x", n);
    board::Submission run;
    run.id = digits;
    run.key = std::string(63, 'a') + static_cast<char>('0' + n % 10);
    run.board.level = std::string(64, 'b');
    run.board.rules = 1;
    run.time_bits = 0x41200000; // 10.0f
    run.nonce = std::string(digits).substr(32);
    run.signature = std::string(128, 'c');
    run.replay = "replay " + std::to_string(n);
    run.address = "127.0.0.1";
    return run;
}

// A URL the driver cannot use gets a one-line StoreError that never shows its password.
TEST_F(PgStore, ConnectionFailuresAreOneLineWithoutThePassword) {
    const std::string port = std::to_string(pg_port());
    const std::string closed = "1"; // nothing listens on port 1
    struct Case {
        std::string url;
        const char* says; // a part of the message
    };
    const Case cases[] = {
        {"postgresql://zelto:Hunter2secret@127.0.0.1:" + closed + "/board", "connect"},
        {"postgresql://zelto@127.0.0.1:" + closed + "/board?password=Hunter2secret", "connect"},
        {"postgresql://zelto:Hunter2secret@127.0.0.1:" + port + "/no_such_board", "no_such_board"},
        {"postgresql://zelto:Hunter%32secret@127.0.0.1:" + closed + "/board", "connect"},
        {"postgresql://zelto:Hunter2secret@127.0.0.1:notaport/board", "notaport"},
    };
    for (const Case& c : cases) {
        try {
            board::open_postgresql_store(c.url);
            ADD_FAILURE() << c.url << ": opened";
        } catch (const board::StoreError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.find('\n'), std::string::npos) << c.url << ": " << what;
            EXPECT_EQ(what.find("Hunter"), std::string::npos) << c.url << ": " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.url << ": " << what;
        }
    }
}

// Servers and verifiers starting at once on an empty database make its tables once, and none
// of them fails on another's half-made schema.
TEST_F(PgStore, SchemaMadeByManyAtOnce) {
    constexpr int openers = 6;
    std::atomic<int> ready{0};
    std::vector<std::string> failures(openers);
    std::vector<std::thread> threads;
    for (int i = 0; i < openers; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < openers) {
                std::this_thread::yield();
            }
            try {
                board::open_postgresql_store(url_);
            } catch (const std::exception& e) {
                failures[static_cast<size_t>(i)] = e.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
    auto store = board::open_postgresql_store(url_);
    EXPECT_EQ(store->submit(submission(1)), board::SubmitOutcome::accepted);
    EXPECT_EQ(store->pending(), 1);
}

// The server restarted between two calls: the next call connects again and answers, whatever
// it is, and what was acknowledged before is still there.
TEST_F(PgStore, CallsAfterARestartConnectAgain) {
    auto store = board::open_postgresql_store(url_);
    // Several connections pooled, all of them broken by the restart.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] { store->submit(submission(10 + i)); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(store->pending(), 4);
    struct Call {
        const char* name;
        std::function<void()> call;
    };
    const Call calls[] = {
        {"pending", [&] { EXPECT_EQ(store->pending(), 4); }},
        {"submit",
         [&] { EXPECT_EQ(store->submit(submission(20)), board::SubmitOutcome::accepted); }},
        {"run", [&] { EXPECT_TRUE(store->run(submission(10).id).has_value()); }},
        {"claim",
         [&] {
             auto job = store->claim("v1", 60000);
             ASSERT_TRUE(job.has_value());
             board::Verdict verdict;
             verdict.verified = true;
             verdict.reason = "verified";
             verdict.time_bits = job->time_bits;
             pg_restart();
             EXPECT_TRUE(store->finish(*job, verdict));
             EXPECT_FALSE(store->finish(*job, verdict));
         }},
        {"top", [&] { EXPECT_EQ(store->top(submission(10).board, 0, 10).total, 1); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        pg_restart();
        EXPECT_NO_THROW(c.call());
    }
    EXPECT_EQ(store->pending(), 4);
}

} // namespace

// A real PostgreSQL for the tests: Debian's initdb and pg_ctl in a temporary folder (as an
// unprivileged user when the tests run as root), on a free loopback port, started on first use
// and stopped when the test program ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Whether a server can run here; false with *why (no initdb, say).
bool pg_available(std::string* why);
// A fresh database on the tests' server, named for the test; its URL (postgresql://...).
std::string pg_test_database(const std::string& name);
// The data folder and port of the tests' server, for tests that stop and start it.
std::string pg_data_dir();
int pg_port();
// Stops the server (fast shutdown) and starts it again on the same folder and port.
void pg_restart();

// A test on a fresh database of its own (url_), named for the test; skipped where no server
// can run.
class PgDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!pg_available(&why)) {
            GTEST_SKIP() << why;
        }
        url_ = pg_test_database(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string url_;
};

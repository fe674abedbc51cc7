// The stores the board's tests run on: SQLite always, PostgreSQL where the build has its
// driver and the machine its server (a real one, started for the tests: pg_server.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/store/store.h"

// "sqlite", and "postgresql" when built with it.
std::vector<std::string> test_store_kinds();

// A fresh, empty store of that kind named for the test; *where is what open_store takes to
// open it again (a second server, a verifier). Skips the test (GTEST_SKIP in the caller, when
// this returns null with *why) when the kind cannot run here.
std::unique_ptr<board::Store> open_test_store(const std::string& kind, const std::string& name,
                                              std::string* where, std::string* why);

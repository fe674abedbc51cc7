// The stores the board's tests run on (test_stores.h): a fresh SQLite file a test, under the
// build's tests folder, and a fresh database on the tests' own PostgreSQL server.
#include "test_stores.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pg_server.h"

#ifndef ZELTO_TEST_PG_SERVER
// Built without the tests' PostgreSQL server: no test runs on PostgreSQL.
bool pg_available(std::string* why) {
    *why = "the tests are built without their PostgreSQL server (tests/board/pg_server.cpp)";
    return false;
}
std::string pg_test_database(const std::string& name) {
    return "postgresql://no-server-for/" + name;
}
#endif

std::vector<std::string> test_store_kinds() {
    std::vector<std::string> kinds = {"sqlite"};
#ifdef ZELTO_BOARD_POSTGRESQL
    kinds.push_back("postgresql");
#endif
    return kinds;
}

namespace {

// The test's name as a file name: letters, digits, '-' and '_' kept, anything else '_'.
std::string file_name_for(const std::string& name) {
    std::string out;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out.empty() ? "store" : out;
}

} // namespace

std::unique_ptr<board::Store> open_test_store(const std::string& kind, const std::string& name,
                                              std::string* where, std::string* why) {
    if (kind == "sqlite") {
        namespace fs = std::filesystem;
        fs::path folder = fs::path(ZELTO_BINARY_DIR) / "tests" / "board-stores" /
                          (file_name_for(name) + "-" + std::to_string(getpid()));
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        *where = "sqlite:" + (folder / "board.sqlite").string();
        return board::open_store(*where);
    }
    if (kind == "postgresql") {
        if (!pg_available(why)) return nullptr;
        *where = pg_test_database(file_name_for(name));
        return board::open_store(*where);
    }
    *why = "no store of kind '" + kind + "'";
    return nullptr;
}

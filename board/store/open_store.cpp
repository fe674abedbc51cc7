/*
 * Chooses the driver from the start of the store's address and names run states as text; an
 * address with no scheme is taken for a SQLite file's path.
 */
#include <string>

#include "board/store/drivers.h"
#include "board/store/store.h"

namespace board {

const char* run_state_name(RunState state) {
    switch (state) {
    case RunState::pending:
        return "pending";
    case RunState::verified:
        return "verified";
    case RunState::rejected:
        return "rejected";
    }
    return "pending";
}

namespace {

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::unique_ptr<Store> open_store(const std::string& where) {
    if (starts_with(where, "postgresql://") || starts_with(where, "postgres://")) {
#ifdef ZELTO_BOARD_POSTGRESQL
        return open_postgresql_store(where);
#else
        throw StoreError("this zelto-board was built without the PostgreSQL driver (libpqxx); "
                         "use a sqlite: store or build it with libpqxx installed");
#endif
    }
    if (starts_with(where, "sqlite:")) return open_sqlite_store(where.substr(7));
    // Any other scheme is a mistake, not a file name.
    size_t colon = where.find("://");
    if (colon != std::string::npos && where.find('/') > colon) {
        throw StoreError("no store driver for '" + where.substr(0, colon) +
                         "://' (sqlite:PATH or postgresql://...)");
    }
    return open_sqlite_store(where);
}

} // namespace board

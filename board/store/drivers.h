// The store's drivers, as open_store (board/store/open_store.cpp) picks them.
#pragma once

#include <memory>
#include <string>

#include "board/store/store.h"

namespace board {

// path: the SQLite file, made when missing.
std::unique_ptr<Store> open_sqlite_store(const std::string& path);
#ifdef ZELTO_BOARD_POSTGRESQL
// url: a libpq connection URI (postgresql://...).
std::unique_ptr<Store> open_postgresql_store(const std::string& url);
#endif

} // namespace board

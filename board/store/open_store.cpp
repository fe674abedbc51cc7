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

std::unique_ptr<Store> open_store(const std::string& where) {
    throw StoreError("no store driver is built yet for '" + where + "'");
}

} // namespace board

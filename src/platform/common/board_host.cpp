// The boards' view, ghosts and answers between the host's board client and the game.
#include "platform/common/board_host.h"

#include <string.h>

#include <mutex>

// Guards all the state below. The client's functions are called only after it is released, so they
// may call back into the board functions without deadlock.
static std::mutex board_mutex;
static const BoardHostClient* board_client = nullptr;
static BoardView board_shared = {};
static uint32_t board_serial = 0;
static std::string board_ghosts[BOARD_LEVELS];
static uint32_t board_ghost_serials[BOARD_LEVELS] = {};
static std::string board_ghost_handed; // board_ghost_take's last answer, the game's own
static std::string board_asked = "0";
static std::string board_level_paths[BOARD_LEVELS];
static uint32_t board_rules = 0;
static bool board_levels_set = false;

// Only the pointer is kept, so the client must outlive its use, including a call already under way
// when another client is set.
void board_host_set_client(const BoardHostClient* client) {
    const std::lock_guard<std::mutex> lock(board_mutex);
    board_client = client;
}

bool board_host_on(void) {
    const std::lock_guard<std::mutex> lock(board_mutex);
    return board_client != nullptr;
}

bool board_host_wants_run(const std::string& board, float time) {
    const BoardHostClient* client = nullptr;
    {
        const std::lock_guard<std::mutex> lock(board_mutex);
        client = board_client;
    }
    return client != nullptr && client->wants_run(board, time);
}

void board_host_post_run(BoardRunHandoff run) {
    const BoardHostClient* client = nullptr;
    {
        const std::lock_guard<std::mutex> lock(board_mutex);
        client = board_client;
    }
    if (client != nullptr) {
        client->post_run(std::move(run));
    }
}

void board_host_publish(const BoardView& view) {
    const std::lock_guard<std::mutex> lock(board_mutex);
    // An unchanged view keeps its serial, so the game copies nothing. The comparison is bytewise,
    // so the view must not hold pointers to text that changes in place.
    if (memcmp(&view, &board_shared, sizeof view) != 0) {
        board_shared = view;
        ++board_serial;
    }
}

void board_host_publish_ghost(size_t level, const std::string& samples) {
    if (level >= BOARD_LEVELS) {
        return;
    }
    const std::lock_guard<std::mutex> lock(board_mutex);
    // Each level has its own serial, and the same samples again do not raise it. Two different
    // ghosts published between takes raise it from 0 to 2, and the taker gets just the second.
    if (samples != board_ghosts[level]) {
        board_ghosts[level] = samples;
        ++board_ghost_serials[level];
    }
}

void board_host_set_question(const std::string& question) {
    const std::lock_guard<std::mutex> lock(board_mutex);
    board_asked = question;
}

void board_host_set_levels(const std::string* paths, size_t count, uint32_t rules) {
    const std::lock_guard<std::mutex> lock(board_mutex);
    for (size_t i = 0; i < BOARD_LEVELS; ++i) {
        // Levels past count are emptied, so no path of an earlier call remains.
        board_level_paths[i] = i < count ? paths[i] : std::string();
    }
    board_rules = rules;
    board_levels_set = true;
}

bool board_host_levels(std::string* paths, size_t count, uint32_t* rules) {
    const std::lock_guard<std::mutex> lock(board_mutex);
    for (size_t i = 0; i < count && i < BOARD_LEVELS; ++i) {
        paths[i] = board_level_paths[i];
    }
    *rules = board_rules;
    // Until the levels are set this is false, with empty paths and rules of 0.
    return board_levels_set;
}

void board_view_take(BoardView* view, uint32_t* serial) {
    const std::lock_guard<std::mutex> lock(board_mutex);
    // Tested for difference, not order, so a wrapped serial still counts as new.
    if (*serial != board_serial) {
        *view = board_shared;
        *serial = board_serial;
    }
}

const char* board_question(void) {
    const std::lock_guard<std::mutex> lock(board_mutex);
    // The game keeps its own copy of the words (a starting value), taken before its first frame.
    static std::string handed;
    // The copy keeps the returned pointer good when the client sets another question; the next
    // call here may invalidate it.
    handed = board_asked;
    return handed.c_str();
}

void board_answer(int post) {
    const BoardHostClient* client = nullptr;
    {
        const std::lock_guard<std::mutex> lock(board_mutex);
        client = board_client;
    }
    if (client != nullptr) {
        client->answer(post != 0 ? 1 : 0);
    }
}

const char* board_ghost_take(size_t level, uint32_t* serial) {
    if (level >= BOARD_LEVELS) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> lock(board_mutex);
    if (*serial == board_ghost_serials[level]) {
        return nullptr;
    }
    *serial = board_ghost_serials[level];
    // One string serves all levels: the pointer survives a publish, but the next successful take,
    // even of another level, may invalidate it.
    board_ghost_handed = board_ghosts[level];
    return board_ghost_handed.c_str();
}

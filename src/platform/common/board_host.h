// The boards between the host's board client and the game: the view the client publishes from
// its thread and the game takes at a frame's start, the top runs' ghosts, the player's answer,
// and the finished runs the programs' entry hands over. Without a client (the headless console,
// the page, a replay played back) nothing is published and every run is turned away.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/board.h"

// A finished run, as the entry hands it over: its board ("<level hex>/<rules>"), its time
// exactly, its run replay's text and, for a level the host serves (a shared level, a map being
// drawn), the console path of the level's file, which goes to the board beside the run.
typedef struct BoardRunHandoff_st {
    std::string board;
    float time = 0.0f;
    std::string replay;
    std::string served_path; // "" for a level of the disc
} BoardRunHandoff;

typedef struct BoardHostClient_st {
    // Whether a run of this time on this board beats the player's best posted (or held) one
    // and the player has not said no: only then is the run replay formatted and handed over.
    bool (*wants_run)(const std::string& board, float time);
    void (*post_run)(BoardRunHandoff run);
    void (*answer)(int post);
} BoardHostClient;

// The client's functions, called on the game's thread; null: none (the default).
void board_host_set_client(const BoardHostClient* client);
bool board_host_on(void);
bool board_host_wants_run(const std::string& board, float time);
void board_host_post_run(BoardRunHandoff run);

// From the client's thread: the view as it is now, a level's top ghost (samples' words, empty
// for none) and the question the game starts with ("0" or "1 <board> <name>").
void board_host_publish(const BoardView& view);
void board_host_publish_ghost(size_t level, const std::string& samples);
void board_host_set_question(const std::string& question);

// The consoles' paths of the game's level files (the entry's, before the first frame), for the
// client to find each level's board by its content; and the game's rules version.
void board_host_set_levels(const std::string* paths, size_t count, uint32_t rules);
bool board_host_levels(std::string* paths, size_t count, uint32_t* rules);

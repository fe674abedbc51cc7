// The numbers a level maker needs — how high a jump goes, how wide a gap a glide or a hop
// clears, the hook's reach, the attack radius, how fast a run must be to pass an ephemeral
// wall — measured by playing small levels made for each question in the game itself, through
// the game's own frame, at 60 frames a second.
#pragma once

#include <string>

#include "tools/runfinder/run_sim.h"

// The markers around the table in a document; measure_write replaces what lies between them.
extern const char* const measure_begin_marker;
extern const char* const measure_end_marker;

// Plays every measurement on the started game (run_sim_start) and returns the table, in
// Markdown, one line a row. The game is left in a level of its own making.
std::string measure_table(RunSim* sim);

// The document's text with the table between its markers replaced. False, with the reason,
// when the document lacks the markers.
bool measure_put_table(const std::string& document, const std::string& table, std::string* out,
                       std::string* error);

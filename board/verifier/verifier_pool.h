// The verifier workers: a pool of zelto-verify processes, each fed one job of the store's queue
// at a time, and the audit, which verifies every entry of every board again.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <string>

#include "board/store/store.h"
#include "board/verifier/verifier_child.h"

namespace board {

// Opens a store for one worker's own use (each worker thread has its own connection).
using StoreOpener = std::function<std::unique_ptr<Store>()>;

struct PoolOptions {
    int verifiers = 1;
    int64_t lease_ms = 30000;
    double cpu_limit = 10.0; // processor seconds a run may take (zelto-verify --cpu-limit)
    std::string program;     // zelto-verify
    // A job's wall-clock limit: a verifier that has not answered by then is ended and its job
    // left to its lease. 0: twice the processor limit and a second.
    int64_t watchdog_ms = 0;
    // Processor seconds a verifier process may use before it is replaced by a fresh one, well
    // before its RLIMIT_CPU (0: a fresh one for every job).
    double recycle_cpu_seconds = 600.0;
    ChildLimits limits;   // its cpu_seconds is set from recycle_cpu_seconds and cpu_limit
    int64_t idle_ms = 50; // how long a worker waits when the queue holds nothing free
    // A worker claims its next job while its process plays one expected (from the runs so far)
    // to take under a quarter of a lease: the process then waits for no claim.
    bool claim_ahead = true;
    std::string name;   // the verifiers' names begin with it (default: host:pid)
    FILE* log = stderr; // one line for each verifier that fails, each job not finished
};

// The folder of the running program (for the zelto-verify beside it).
std::string program_folder();

// The verdict of a board for a job, from zelto-verify's JSON line for its run (with its ghost):
// verified only when the run verified, is of the board's level and rules (this build's
// RUN_RULES_VERSION) and its time is the claimed one. False when the line is not a verifier's
// answer.
bool judge_verdict(const Job& job, const std::string& json, Verdict* verdict);

// Runs the workers until stop_fd is readable, then gives back the jobs in hand (release) and
// ends the verifiers. Returns 0, or 1 when no worker could start (the store or the program).
int run_verifier_pool(const PoolOptions& options, const StoreOpener& open, int stop_fd);

struct AuditOptions {
    std::string program;
    double cpu_limit = 60.0;
    ChildLimits limits;
    FILE* out = stdout;
};

// Verifies every entry of every board again in full mode (the pictures, where the run carries
// them): its replay's hash is its id, it verifies of its board, its time and its ghost are the
// stored ones. One line an entry and a summary on out; the number of entries that fail (-1
// when the verifier cannot start).
int audit_store(Store& store, const AuditOptions& options);

} // namespace board

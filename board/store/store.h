// The board service's storage: one interface, two drivers (SQLite, the embedded default, and
// PostgreSQL, to scale out), one contract suite run on both (tests/board/test_store_contract.cpp).
//
// The store takes submissions, hands out verification jobs with a lease, records verdicts (a
// verdict and its board row commit in one transaction), and reads the top of a board, the
// entries around a player, a run's files, the shared levels and the players' names.
//
// Every value reaches the database as a bound parameter, never as SQL text.
//
// Keys, level hashes, run ids and nonces are lower-case hex (64, 64, 64 and 32 digits); the
// drivers store them as given, and the server checks their form before they get here.
// A time is the level clock at the goal, as the float's bits: boards order by the float's value,
// a tie going to the run verified first.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace board {

// A store's failure that is not the request's fault (the disk full, the database gone): the
// server answers 503 with its one-line what().
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The board a run is on: the level by content and the rules version.
struct BoardKey {
    std::string level; // 64 hex digits, the level's BLAKE2b-256 (run_level_hash)
    uint32_t rules = 0;
};

struct Submission {
    std::string id;  // the run's id: BLAKE2b-256 of the run replay's bytes, 64 hex digits
    std::string key; // the player's ed25519 public key, 64 hex digits
    BoardKey board;
    uint32_t time_bits = 0; // the time the player claims, the float's bits
    std::string nonce;      // 32 hex digits; a key's nonce is used once (runs and names alike)
    std::string signature;  // 128 hex digits, kept beside the run
    std::string replay;     // the run replay's bytes
    std::string address;    // where it came from, for the record
};

enum class SubmitOutcome {
    accepted,   // queued as a pending job
    duplicate,  // a run of these very bytes is already held (its id is the same)
    nonce_used, // this key has used this nonce before: a request sent a second time
};

// A job handed to a verifier. The lease is the verifier's until lease_until; a verdict given
// with another lease (a lease that ran out and went to another verifier) is refused.
struct Job {
    std::string id;
    std::string key;
    BoardKey board;
    uint32_t time_bits = 0;
    int attempt = 0;   // 1 for the first claim, at most 3
    std::string lease; // a token naming this claim
    std::string replay;
};

struct Verdict {
    bool verified = false;  // posted on the board (the run is steady, of the board's rules, and
                            // its time is the claimed one)
    std::string reason;     // "verified", or why the run is rejected, one line
    uint32_t time_bits = 0; // the verifier's time at the goal
    std::string ghost;      // the run's ghost samples (the save's "TIME,X,Y,<sprite>l|r" words)
};

enum class RunState {
    pending,
    verified,
    rejected
};

struct RunStatus {
    std::string id;
    std::string key;
    BoardKey board;
    RunState state = RunState::pending;
    std::string reason;     // empty while pending
    uint32_t time_bits = 0; // the claimed time while pending, the verified one after
    int attempts = 0;
    int64_t submitted_at = 0; // milliseconds since 1970, the store's clock
    int64_t decided_at = 0;   // 0 while pending
};

struct Entry {
    int64_t rank = 0; // 1 for the best
    std::string key;
    std::string name; // the key's name now ("" for a key that never set one)
    uint32_t time_bits = 0;
    int64_t verified_at = 0; // milliseconds since 1970
    std::string run;         // the run's id
};

struct BoardPage {
    int64_t total = 0; // entries on the board
    std::vector<Entry> entries;
};

struct Level {
    std::string hash;  // 64 hex digits
    std::string level; // the level file's bytes
    std::string meta;  // its metadata's bytes ("" for none)
};

class Store {
  public:
    virtual ~Store() = default;

    // Creates the tables when missing; the same store opened twice (two servers, a server and
    // its verifiers) shares them.
    virtual SubmitOutcome submit(const Submission& run) = 0;
    // The oldest pending job whose lease is free (never leased, or run out), leased for
    // lease_ms; its attempt counted. A job whose third lease ran out is rejected there with
    // "the verifier failed 3 times" instead of being handed out again. None when the queue
    // holds nothing free.
    virtual std::optional<Job> claim(const std::string& verifier, int64_t lease_ms) = 0;
    // Records a verdict for the job of that lease, and when verified the key's entry on the
    // board (when it is the key's first there, or faster than its entry), in one transaction.
    // False, with nothing changed, when the lease is no longer this job's or the job was
    // decided already.
    virtual bool finish(const Job& job, const Verdict& verdict) = 0;
    // Gives a job back at once (the verifier is stopping): its lease ends, its attempt stays.
    virtual void release(const Job& job) = 0;

    virtual std::optional<RunStatus> run(const std::string& id) = 0;
    virtual std::optional<std::string> replay(const std::string& id) = 0;
    virtual std::optional<std::string> ghost(const std::string& id) = 0;
    // Jobs not yet decided.
    virtual int64_t pending() = 0;

    // Entries from rank from+1, at most count of them.
    virtual BoardPage top(const BoardKey& board, int64_t from, int64_t count) = 0;
    // At most count entries around the key's own (the key's in the middle where the board
    // allows); an empty page when the key has no entry there.
    virtual BoardPage around(const BoardKey& board, const std::string& key, int64_t count) = 0;
    // Every board's every entry, for the audit.
    virtual std::vector<std::pair<BoardKey, Entry>> entries() = 0;

    // A shared level, stored once by its hash; true when it is new.
    virtual bool put_level(const Level& level) = 0;
    virtual std::optional<Level> level(const std::string& hash) = 0;

    // Sets the key's name; false (nothing changed) when the key has used the nonce before.
    virtual bool set_name(const std::string& key, const std::string& name,
                          const std::string& nonce) = 0;
    virtual std::optional<std::string> name(const std::string& key) = 0;
};

// Opens a store: "sqlite:PATH" or a plain path for SQLite (the file made when missing, with
// WAL), "postgresql://..." or "postgres://..." for PostgreSQL. Throws StoreError with a
// one-line reason when it cannot.
std::unique_ptr<Store> open_store(const std::string& where);

// The store's text for a state: "pending", "verified", "rejected".
const char* run_state_name(RunState state);

} // namespace board

// The SQLite driver of the board's store: one file in WAL mode, shared by every server and
// verifier process that opens it. Each write is one BEGIN IMMEDIATE transaction, so a verdict
// and its board row land together or not at all; the threads of one process take turns on a
// mutex before they ask for the file's write lock, and other processes are waited for by
// SQLite's busy timeout.
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/store/drivers.h"
#include "board/store/store.h"

namespace board {
namespace {

// How long a write waits for another process's transaction before it fails: far longer than
// any one transaction of the store takes.
constexpr int busy_timeout_ms = 30000;
// Connections kept open for the next call once the calls in flight are done.
constexpr size_t idle_connections = 16;

constexpr const char* failed_three_times = "the verifier failed 3 times";

// The tables, made when missing. A run is one row from its submission to its verdict; status
// is 0 pending, 1 verified, 2 rejected. seq orders the queue (the oldest job first). An entry
// is a key's best verified run on a board: time is the float's value (a float widens to a
// double exactly) for ordering, time_bits the float itself, verified_seq the order the runs
// were verified in, which settles a tie; entries_order holds every column a page shows, so a
// page is read from the index alone. boards counts each board's entries, so that a page's
// total is not a count of the whole board. A nonce is a key's, once, for runs and names alike.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  key TEXT NOT NULL,
  level TEXT NOT NULL,
  rules INTEGER NOT NULL,
  claimed_bits INTEGER NOT NULL,
  nonce TEXT NOT NULL,
  signature TEXT NOT NULL,
  replay BLOB NOT NULL,
  address TEXT NOT NULL,
  submitted_at INTEGER NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  attempts INTEGER NOT NULL DEFAULT 0,
  lease TEXT,
  lease_until INTEGER NOT NULL DEFAULT 0,
  verifier TEXT,
  verdict_bits INTEGER,
  ghost BLOB,
  decided_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS runs_queue ON runs (seq) WHERE status = 0;
CREATE TABLE IF NOT EXISTS entries (
  level TEXT NOT NULL,
  rules INTEGER NOT NULL,
  key TEXT NOT NULL,
  time REAL NOT NULL,
  time_bits INTEGER NOT NULL,
  verified_seq INTEGER NOT NULL,
  verified_at INTEGER NOT NULL,
  run TEXT NOT NULL,
  PRIMARY KEY (level, rules, key)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS entries_order ON entries (level, rules, time, verified_seq, key,
  time_bits, verified_at, run);
CREATE TABLE IF NOT EXISTS boards (
  level TEXT NOT NULL,
  rules INTEGER NOT NULL,
  total INTEGER NOT NULL,
  PRIMARY KEY (level, rules)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS nonces (
  key TEXT NOT NULL,
  nonce TEXT NOT NULL,
  PRIMARY KEY (key, nonce)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS names (
  key TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  set_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS levels (
  hash TEXT PRIMARY KEY,
  level BLOB NOT NULL,
  meta BLOB NOT NULL,
  put_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID;
INSERT OR IGNORE INTO counters (name, value) VALUES ('verified', 0);
-- A file made before the boards were counted: counted once, and its older index dropped.
INSERT INTO boards (level, rules, total) SELECT level, rules, COUNT(*) FROM entries
  WHERE NOT EXISTS (SELECT 1 FROM boards) GROUP BY level, rules;
DROP INDEX IF EXISTS entries_rank;
)sql";

// Every statement the store runs, prepared once a connection, values always bound.
enum Sql : size_t {
    begin_read,
    begin_write,
    commit,
    rollback,
    run_exists,
    nonce_insert,
    run_insert,
    queue_head,
    reject_exhausted,
    lease_job,
    job_of,
    lease_of,
    decide,
    next_verified_seq,
    entry_of,
    entry_put,
    board_count_up,
    release_lease,
    run_status,
    run_replay,
    run_ghost,
    pending_count,
    board_total,
    board_page,
    board_position,
    board_before,
    board_from,
    all_entries,
    level_insert,
    level_of,
    name_put,
    name_of,
    sql_count
};

constexpr std::array<const char*, sql_count> sql_text = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT 1 FROM runs WHERE id = ?1",
    "INSERT OR IGNORE INTO nonces (key, nonce) VALUES (?1, ?2)",
    "INSERT INTO runs (id, key, level, rules, claimed_bits, nonce, signature, replay, address,"
    " submitted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
    "SELECT seq, attempts FROM runs WHERE status = 0 AND lease_until <= ?1 ORDER BY seq LIMIT 1",
    "UPDATE runs SET status = 2, reason = ?2, decided_at = ?3, lease = NULL, lease_until = 0"
    " WHERE seq = ?1",
    "UPDATE runs SET attempts = attempts + 1, lease = ?2, lease_until = ?3, verifier = ?4"
    " WHERE seq = ?1",
    "SELECT id, key, level, rules, claimed_bits, attempts, replay FROM runs WHERE seq = ?1",
    "SELECT seq, status, lease, key, level, rules FROM runs WHERE id = ?1",
    "UPDATE runs SET status = ?2, reason = ?3, verdict_bits = ?4, ghost = ?5, decided_at = ?6,"
    " lease = NULL, lease_until = 0 WHERE seq = ?1",
    "UPDATE counters SET value = value + 1 WHERE name = 'verified' RETURNING value",
    "SELECT time, verified_seq FROM entries WHERE level = ?1 AND rules = ?2 AND key = ?3",
    "INSERT OR REPLACE INTO entries (level, rules, key, time, time_bits, verified_seq,"
    " verified_at, run) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
    "INSERT INTO boards (level, rules, total) VALUES (?1, ?2, 1)"
    " ON CONFLICT (level, rules) DO UPDATE SET total = total + 1",
    "UPDATE runs SET lease = NULL, lease_until = 0 WHERE id = ?1 AND lease = ?2 AND status = 0",
    "SELECT id, key, level, rules, status, reason, claimed_bits, verdict_bits, attempts,"
    " submitted_at, decided_at FROM runs WHERE id = ?1",
    "SELECT replay FROM runs WHERE id = ?1",
    "SELECT ghost FROM runs WHERE id = ?1",
    "SELECT COUNT(*) FROM runs WHERE status = 0",
    "SELECT total FROM boards WHERE level = ?1 AND rules = ?2",
    "SELECT e.key, COALESCE(n.name, ''), e.time_bits, e.verified_at, e.run FROM entries e"
    " LEFT JOIN names n ON n.key = e.key WHERE e.level = ?1 AND e.rules = ?2"
    " ORDER BY e.time, e.verified_seq LIMIT ?3 OFFSET ?4",
    // Split in two: a count of plain times is twice as fast as one of (time, seq) pairs.
    "SELECT (SELECT COUNT(*) FROM entries WHERE level = ?1 AND rules = ?2 AND time < ?3)"
    " + (SELECT COUNT(*) FROM entries WHERE level = ?1 AND rules = ?2 AND time = ?3"
    " AND verified_seq < ?4)",
    "SELECT e.key, COALESCE(n.name, ''), e.time_bits, e.verified_at, e.run FROM entries e"
    " LEFT JOIN names n ON n.key = e.key WHERE e.level = ?1 AND e.rules = ?2"
    " AND (e.time, e.verified_seq) < (?3, ?4) ORDER BY e.time DESC, e.verified_seq DESC LIMIT ?5",
    "SELECT e.key, COALESCE(n.name, ''), e.time_bits, e.verified_at, e.run FROM entries e"
    " LEFT JOIN names n ON n.key = e.key WHERE e.level = ?1 AND e.rules = ?2"
    " AND (e.time, e.verified_seq) >= (?3, ?4) ORDER BY e.time, e.verified_seq LIMIT ?5",
    "SELECT e.level, e.rules, ROW_NUMBER() OVER (PARTITION BY e.level, e.rules ORDER BY e.time,"
    " e.verified_seq), e.key, COALESCE(n.name, ''), e.time_bits, e.verified_at, e.run"
    " FROM entries e LEFT JOIN names n ON n.key = e.key ORDER BY e.level, e.rules, e.time,"
    " e.verified_seq",
    "INSERT OR IGNORE INTO levels (hash, level, meta, put_at) VALUES (?1, ?2, ?3, ?4)",
    "SELECT hash, level, meta FROM levels WHERE hash = ?1",
    "INSERT INTO names (key, name, set_at) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (key) DO UPDATE SET name = excluded.name, set_at = excluded.set_at",
    "SELECT name FROM names WHERE key = ?1",
};

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The float's value for ordering: a float widens to a double exactly. A time that is not a
// number (no verifier posts one) orders after every other, as the column holds no NaN.
double time_order(uint32_t bits) {
    float value = 0.0f;
    memcpy(&value, &bits, sizeof value);
    if (isnan(value)) return HUGE_VAL;
    return static_cast<double>(value);
}

// 128 random bits, as hex: a lease's token.
std::string random_token() {
    static thread_local std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = device();
        for (int digit = 0; digit < 8; ++digit) {
            token += digits[bits & 15u];
            bits >>= 4;
        }
    }
    return token;
}

// A path or a message of SQLite's on one line.
std::string one_line(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return line;
}

class Connection {
  public:
    Connection(const std::string& path, const std::string& shown) : shown_(shown) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw StoreError("the store " + shown_ + " cannot be opened: " + one_line(why));
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busy_timeout_ms);
        try {
            if (sqlite3_db_readonly(db_, "main") == 1) {
                throw StoreError("the store " + shown_ + " is read-only");
            }
            // Its header read now, so that a file that is not a store is refused here.
            pragma("PRAGMA schema_version", "reading its file");
            // A commit is on the disk before it is acknowledged, in the log and in the file.
            exec("PRAGMA synchronous = FULL", "setting its writes to be synchronous");
            // 8 MiB of pages a connection (SQLite's default is 2): a board of 10,000 entries
            // and its index stay in memory.
            exec("PRAGMA cache_size = -8192", "setting its cache");
        } catch (...) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw;
        }
    }
    ~Connection() {
        for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
        sqlite3_close_v2(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs SQL text of the store's own (no values in it): the schema and the pragmas.
    void exec(const char* sql, const char* doing) {
        char* message = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            std::string why = message ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            fail(rc, doing, why);
        }
    }

    sqlite3_stmt* statement(Sql which) {
        sqlite3_stmt*& statement = statements_[which];
        if (!statement) {
            int rc = sqlite3_prepare_v3(db_, sql_text[which], -1, SQLITE_PREPARE_PERSISTENT,
                                        &statement, nullptr);
            if (rc != SQLITE_OK) fail(rc, "preparing a statement", sqlite3_errmsg(db_));
        }
        return statement;
    }

    [[noreturn]] void fail(int rc, const char* doing, const std::string& why) const {
        std::string text = "the store " + shown_ + " failed " + doing + ": " + one_line(why);
        int primary = rc & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            text += " (another process holds it)";
        }
        throw StoreError(text);
    }
    [[noreturn]] void fail(int rc, const char* doing) const {
        fail(rc, doing, sqlite3_errmsg(db_));
    }

    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
    int64_t changes() const { return sqlite3_changes64(db_); }
    // Whether the last failure was another connection's lock.
    bool last_busy() const {
        int primary = sqlite3_extended_errcode(db_) & 0xff;
        return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    }

    // The first column of a pragma's answer.
    std::string pragma(const char* sql, const char* doing) {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        if (rc != SQLITE_OK) fail(rc, doing);
        // Stepped to its end: a pragma that writes commits there, and may fail there.
        std::string answer;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            if (text && answer.empty()) answer = reinterpret_cast<const char*>(text);
        }
        if (rc != SQLITE_DONE) {
            std::string why = sqlite3_errmsg(db_);
            sqlite3_finalize(statement);
            fail(rc, doing, why);
        }
        sqlite3_finalize(statement);
        return answer;
    }

  private:
    sqlite3* db_ = nullptr;
    std::string shown_;
    std::array<sqlite3_stmt*, sql_count> statements_{};
};

// One statement's run: values bound in order, rows stepped, the statement reset after.
class Query {
  public:
    Query(Connection& connection, Sql which, const char* doing)
        : connection_(connection), statement_(connection.statement(which)), doing_(doing) {}
    ~Query() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& text(const std::string& value) {
        check(sqlite3_bind_text64(statement_, ++bound_, value.data(), value.size(),
                                  SQLITE_TRANSIENT, SQLITE_UTF8));
        return *this;
    }
    // Bytes the caller keeps until the query is done.
    Query& blob(const std::string& value) {
        check(sqlite3_bind_blob64(statement_, ++bound_, value.data(), value.size(), SQLITE_STATIC));
        return *this;
    }
    Query& integer(int64_t value) {
        check(sqlite3_bind_int64(statement_, ++bound_, value));
        return *this;
    }
    Query& real(double value) {
        check(sqlite3_bind_double(statement_, ++bound_, value));
        return *this;
    }
    Query& null() {
        check(sqlite3_bind_null(statement_, ++bound_));
        return *this;
    }

    // True with a row to read, false when done.
    bool step() {
        int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        connection_.fail(rc, doing_);
    }
    void run() {
        while (step()) {}
    }

    int64_t integer_at(int column) const { return sqlite3_column_int64(statement_, column); }
    double real_at(int column) const { return sqlite3_column_double(statement_, column); }
    bool null_at(int column) const {
        return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }
    std::string bytes_at(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        int size = sqlite3_column_bytes(statement_, column);
        if (!data || size <= 0) return std::string();
        return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }
    uint32_t bits_at(int column) const {
        return static_cast<uint32_t>(sqlite3_column_int64(statement_, column));
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) connection_.fail(rc, doing_);
    }

    Connection& connection_;
    sqlite3_stmt* statement_;
    const char* doing_;
    int bound_ = 0;
};

class SqliteStore final : public Store {
  public:
    explicit SqliteStore(const std::string& path) : path_(path), shown_(one_line(path)) {
        auto first = std::make_unique<Connection>(path_, shown_);
        std::string mode = turn_on_wal(*first);
        if (mode != "wal") {
            throw StoreError("the store " + shown_ +
                             " cannot keep a write-ahead log (its journal is '" + one_line(mode) +
                             "')");
        }
        write(*first, "creating its tables", [&](Connection& c) {
            c.exec(schema, "creating its tables");
            return true;
        });
        idle_.push_back(std::move(first));
    }

    SubmitOutcome submit(const Submission& run) override {
        SubmitOutcome outcome = SubmitOutcome::accepted;
        with_write("storing a run", [&](Connection& c) {
            if (Query(c, run_exists, "storing a run").text(run.id).step()) {
                outcome = SubmitOutcome::duplicate;
                return false;
            }
            if (!use_nonce(c, run.key, run.nonce)) {
                outcome = SubmitOutcome::nonce_used;
                return false;
            }
            Query(c, run_insert, "storing a run")
                .text(run.id)
                .text(run.key)
                .text(run.board.level)
                .integer(run.board.rules)
                .integer(run.time_bits)
                .text(run.nonce)
                .text(run.signature)
                .blob(run.replay)
                .text(run.address)
                .integer(now_ms())
                .run();
            return true;
        });
        return outcome;
    }

    std::optional<Job> claim(const std::string& verifier, int64_t lease_ms) override {
        std::optional<Job> job;
        with_write("handing out a job", [&](Connection& c) {
            int64_t now = now_ms();
            bool changed = false;
            for (;;) {
                int64_t seq = 0;
                int64_t attempts = 0;
                {
                    Query head(c, queue_head, "handing out a job");
                    head.integer(now);
                    if (!head.step()) return changed;
                    seq = head.integer_at(0);
                    attempts = head.integer_at(1);
                }
                changed = true;
                if (attempts >= 3) {
                    // Its third lease ran out (or was given back): it gets no fourth.
                    Query(c, reject_exhausted, "rejecting a job")
                        .integer(seq)
                        .text(failed_three_times)
                        .integer(now)
                        .run();
                    continue;
                }
                std::string lease = random_token();
                Query(c, lease_job, "handing out a job")
                    .integer(seq)
                    .text(lease)
                    .integer(now + std::max<int64_t>(lease_ms, 0))
                    .text(verifier)
                    .run();
                Query row(c, job_of, "handing out a job");
                row.integer(seq);
                if (!row.step()) c.fail(SQLITE_INTERNAL, "handing out a job", "its row is gone");
                Job out;
                out.id = row.bytes_at(0);
                out.key = row.bytes_at(1);
                out.board.level = row.bytes_at(2);
                out.board.rules = static_cast<uint32_t>(row.integer_at(3));
                out.time_bits = row.bits_at(4);
                out.attempt = static_cast<int>(row.integer_at(5));
                out.lease = lease;
                out.replay = row.bytes_at(6);
                job = std::move(out);
                return true;
            }
        });
        return job;
    }

    bool finish(const Job& job, const Verdict& verdict) override {
        bool done = false;
        with_write("recording a verdict", [&](Connection& c) {
            int64_t seq = 0;
            std::string key, level;
            int64_t rules = 0;
            {
                Query row(c, lease_of, "recording a verdict");
                row.text(job.id);
                if (!row.step()) return false;
                if (row.integer_at(1) != 0 || row.null_at(2) || row.bytes_at(2) != job.lease) {
                    return false;
                }
                seq = row.integer_at(0);
                key = row.bytes_at(3);
                level = row.bytes_at(4);
                rules = row.integer_at(5);
            }
            int64_t now = now_ms();
            Query(c, decide, "recording a verdict")
                .integer(seq)
                .integer(verdict.verified ? 1 : 2)
                .text(verdict.reason)
                .integer(verdict.time_bits)
                .blob(verdict.ghost)
                .integer(now)
                .run();
            if (verdict.verified) post(c, key, level, rules, job.id, verdict.time_bits, now);
            done = true;
            return true;
        });
        return done;
    }

    void release(const Job& job) override {
        with_write("giving a job back", [&](Connection& c) {
            Query(c, release_lease, "giving a job back").text(job.id).text(job.lease).run();
            return true;
        });
    }

    std::optional<RunStatus> run(const std::string& id) override {
        std::optional<RunStatus> status;
        with_read("reading a run", [&](Connection& c) {
            Query row(c, run_status, "reading a run");
            row.text(id);
            if (!row.step()) return;
            RunStatus out;
            out.id = row.bytes_at(0);
            out.key = row.bytes_at(1);
            out.board.level = row.bytes_at(2);
            out.board.rules = static_cast<uint32_t>(row.integer_at(3));
            int64_t state = row.integer_at(4);
            out.state = state == 1   ? RunState::verified
                        : state == 2 ? RunState::rejected
                                     : RunState::pending;
            out.reason = row.bytes_at(5);
            out.time_bits = row.null_at(7) ? row.bits_at(6) : row.bits_at(7);
            out.attempts = static_cast<int>(row.integer_at(8));
            out.submitted_at = row.integer_at(9);
            out.decided_at = row.integer_at(10);
            status = std::move(out);
        });
        return status;
    }

    std::optional<std::string> replay(const std::string& id) override {
        return one_value(run_replay, id, "reading a replay");
    }

    std::optional<std::string> ghost(const std::string& id) override {
        return one_value(run_ghost, id, "reading a ghost");
    }

    int64_t pending() override {
        int64_t count = 0;
        with_read("counting the queue", [&](Connection& c) {
            Query row(c, pending_count, "counting the queue");
            if (row.step()) count = row.integer_at(0);
        });
        return count;
    }

    BoardPage top(const BoardKey& board, int64_t from, int64_t count) override {
        BoardPage page;
        with_read("reading a board",
                  [&](Connection& c) { page = read_page(c, board, from, count); });
        return page;
    }

    // The key's own entry found by its place in the board's order, and the page read from
    // there both ways, so that a page deep in a board costs one count, not a count and a skip.
    BoardPage around(const BoardKey& board, const std::string& key, int64_t count) override {
        BoardPage page;
        with_read("reading a board", [&](Connection& c) {
            double time = 0.0;
            int64_t seq = 0;
            {
                Query mine(c, entry_of, "reading a board");
                mine.text(board.level).integer(board.rules).text(key);
                if (!mine.step()) {
                    page = read_page(c, board, 0, 0);
                    return;
                }
                time = mine.real_at(0);
                seq = mine.integer_at(1);
            }
            int64_t position = 0; // entries ahead of the key's
            {
                Query ahead(c, board_position, "reading a board");
                ahead.text(board.level).integer(board.rules).real(time).integer(seq);
                if (ahead.step()) position = ahead.integer_at(0);
            }
            page.total = board_size(c, board);
            if (count < 1) return;
            int64_t from = position - (count - 1) / 2;
            if (from > page.total - count) from = page.total - count;
            if (from < 0) from = 0;
            {
                Query before(c, board_before, "reading a board");
                before.text(board.level)
                    .integer(board.rules)
                    .real(time)
                    .integer(seq)
                    .integer(position - from);
                int64_t rank = position;
                while (before.step()) page.entries.push_back(entry_at(before, rank--));
                std::reverse(page.entries.begin(), page.entries.end());
            }
            Query after(c, board_from, "reading a board");
            after.text(board.level)
                .integer(board.rules)
                .real(time)
                .integer(seq)
                .integer(count - (position - from));
            int64_t rank = position;
            while (after.step()) page.entries.push_back(entry_at(after, ++rank));
        });
        return page;
    }

    std::vector<std::pair<BoardKey, Entry>> entries() override {
        std::vector<std::pair<BoardKey, Entry>> all;
        with_read("reading the boards", [&](Connection& c) {
            all.clear();
            Query row(c, all_entries, "reading the boards");
            while (row.step()) {
                BoardKey board;
                board.level = row.bytes_at(0);
                board.rules = static_cast<uint32_t>(row.integer_at(1));
                Entry entry;
                entry.rank = row.integer_at(2);
                entry.key = row.bytes_at(3);
                entry.name = row.bytes_at(4);
                entry.time_bits = row.bits_at(5);
                entry.verified_at = row.integer_at(6);
                entry.run = row.bytes_at(7);
                all.emplace_back(std::move(board), std::move(entry));
            }
        });
        return all;
    }

    bool put_level(const Level& level) override {
        bool added = false;
        with_write("storing a level", [&](Connection& c) {
            Query(c, level_insert, "storing a level")
                .text(level.hash)
                .blob(level.level)
                .blob(level.meta)
                .integer(now_ms())
                .run();
            added = changes(c) > 0;
            return added;
        });
        return added;
    }

    std::optional<Level> level(const std::string& hash) override {
        std::optional<Level> found;
        with_read("reading a level", [&](Connection& c) {
            Query row(c, level_of, "reading a level");
            row.text(hash);
            if (!row.step()) return;
            Level out;
            out.hash = row.bytes_at(0);
            out.level = row.bytes_at(1);
            out.meta = row.bytes_at(2);
            found = std::move(out);
        });
        return found;
    }

    bool set_name(const std::string& key, const std::string& name,
                  const std::string& nonce) override {
        bool set = false;
        with_write("setting a name", [&](Connection& c) {
            if (!use_nonce(c, key, nonce)) return false;
            Query(c, name_put, "setting a name").text(key).text(name).integer(now_ms()).run();
            set = true;
            return true;
        });
        return set;
    }

    std::optional<std::string> name(const std::string& key) override {
        return one_value(name_of, key, "reading a name");
    }

  private:
    // The journal's mode, turned to WAL when it is not already. Changing it takes the file
    // alone, and SQLite answers busy at once (its busy handler is not asked) while another
    // process has it open, as when several processes make the file at the same moment: so
    // this waits and tries again, as long as a write would wait.
    static std::string turn_on_wal(Connection& c) {
        auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
        int pause_ms = 1;
        for (;;) {
            try {
                std::string mode = c.pragma("PRAGMA journal_mode", "reading its journal's mode");
                if (mode == "wal") return mode;
                return c.pragma("PRAGMA journal_mode = WAL", "turning on its log");
            } catch (const StoreError&) {
                if (!c.last_busy() || std::chrono::steady_clock::now() > give_up) throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            pause_ms = std::min(pause_ms * 2, 50);
        }
    }

    // A connection of the pool, given back when the call is done (dropped when the call
    // failed, so that a connection is never reused in a state a failure left).
    struct Lease {
        SqliteStore& store;
        std::unique_ptr<Connection> connection;
        bool healthy = false;
        ~Lease() {
            if (!healthy || !connection) return;
            std::lock_guard<std::mutex> lock(store.pool_mutex_);
            if (store.idle_.size() < idle_connections) store.idle_.push_back(std::move(connection));
        }
    };

    std::unique_ptr<Connection> take() {
        {
            std::lock_guard<std::mutex> lock(pool_mutex_);
            if (!idle_.empty()) {
                auto connection = std::move(idle_.back());
                idle_.pop_back();
                return connection;
            }
        }
        return std::make_unique<Connection>(path_, shown_);
    }

    // body returns whether to commit; false rolls back (nothing to change). A failure rolls
    // back and throws.
    template <typename Body>
    void write(Connection& c, const char* doing, Body&& body) {
        Query(c, begin_write, doing).run();
        bool keep = false;
        try {
            keep = body(c);
            if (keep) {
                Query(c, commit, doing).run();
            }
        } catch (...) {
            if (c.in_transaction()) sqlite3_exec_rollback(c);
            throw;
        }
        if (!keep && c.in_transaction()) sqlite3_exec_rollback(c);
    }

    template <typename Body>
    void with_write(const char* doing, Body&& body) {
        // The threads of this process queue here rather than in SQLite's busy handler, which
        // polls.
        std::lock_guard<std::mutex> lock(write_mutex_);
        Lease lease{*this, take()};
        write(*lease.connection, doing, [&](Connection& c) { return body(c); });
        lease.healthy = true;
    }

    // A read in one snapshot, so that a page's total and its entries agree.
    template <typename Body>
    void with_read(const char* doing, Body&& body) {
        Lease lease{*this, take()};
        Connection& c = *lease.connection;
        Query(c, begin_read, doing).run();
        try {
            body(c);
            Query(c, commit, doing).run();
        } catch (...) {
            if (c.in_transaction()) sqlite3_exec_rollback(c);
            throw;
        }
        lease.healthy = true;
    }

    static void sqlite3_exec_rollback(Connection& c) {
        try {
            Query(c, rollback, "rolling back").run();
        } catch (const StoreError&) {
            // The transaction is gone either way; the connection is dropped after.
        }
    }

    static int64_t changes(Connection& c) { return c.changes(); }

    // False when the key has used the nonce already; else the nonce is now used.
    static bool use_nonce(Connection& c, const std::string& key, const std::string& nonce) {
        Query(c, nonce_insert, "using a nonce").text(key).text(nonce).run();
        return changes(c) > 0;
    }

    // The key's entry on the board when the run beats it (or it has none); a run as fast as
    // the entry leaves it, the earlier verified.
    static void post(Connection& c, const std::string& key, const std::string& level, int64_t rules,
                     const std::string& run_id, uint32_t time_bits, int64_t now) {
        double time = time_order(time_bits);
        bool first = true;
        {
            Query held(c, entry_of, "posting a run");
            held.text(level).integer(rules).text(key);
            if (held.step()) {
                if (!(time < held.real_at(0))) return;
                first = false;
            }
        }
        if (first) Query(c, board_count_up, "posting a run").text(level).integer(rules).run();
        int64_t seq = 0;
        {
            Query counter(c, next_verified_seq, "posting a run");
            if (!counter.step()) c.fail(SQLITE_INTERNAL, "posting a run", "no counter");
            seq = counter.integer_at(0);
        }
        Query(c, entry_put, "posting a run")
            .text(level)
            .integer(rules)
            .text(key)
            .real(time)
            .integer(time_bits)
            .integer(seq)
            .integer(now)
            .text(run_id)
            .run();
    }

    static int64_t board_size(Connection& c, const BoardKey& board) {
        Query row(c, board_total, "reading a board");
        row.text(board.level).integer(board.rules);
        return row.step() ? row.integer_at(0) : 0;
    }

    static BoardPage read_page(Connection& c, const BoardKey& board, int64_t from, int64_t count) {
        BoardPage page;
        page.total = board_size(c, board);
        if (from < 0) from = 0;
        if (count <= 0) return page;
        Query row(c, board_page, "reading a board");
        row.text(board.level).integer(board.rules).integer(count).integer(from);
        int64_t rank = from;
        while (row.step()) page.entries.push_back(entry_at(row, ++rank));
        return page;
    }

    // A page's row: key, name, time, verified_at, run.
    static Entry entry_at(const Query& row, int64_t rank) {
        Entry entry;
        entry.rank = rank;
        entry.key = row.bytes_at(0);
        entry.name = row.bytes_at(1);
        entry.time_bits = row.bits_at(2);
        entry.verified_at = row.integer_at(3);
        entry.run = row.bytes_at(4);
        return entry;
    }

    std::optional<std::string> one_value(Sql which, const std::string& id, const char* doing) {
        std::optional<std::string> value;
        with_read(doing, [&](Connection& c) {
            Query row(c, which, doing);
            row.text(id);
            if (row.step() && !row.null_at(0)) value = row.bytes_at(0);
        });
        return value;
    }

    std::string path_;
    std::string shown_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::mutex write_mutex_;
};

} // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path) {
    if (path.empty() || path == ":memory:" || path[0] == '\0') {
        throw StoreError("the SQLite store needs the path of a file, not '" + one_line(path) + "'");
    }
    if (path.find('\0') != std::string::npos) {
        throw StoreError("the SQLite store's path holds a NUL byte");
    }
    // The file is made when missing, its folder is not: a mistyped folder is an error.
    std::string folder = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw StoreError("the store's folder " + one_line(folder) + " does not exist");
    }
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw StoreError("the store " + one_line(path) + " is a folder, not a file");
    }
    return std::make_unique<SqliteStore>(path);
}

} // namespace board

// The store on PostgreSQL (libpqxx), for N servers and M verifiers on any hosts sharing one
// database. Every value is a bound parameter. The queue is claimed with FOR UPDATE SKIP LOCKED,
// and leases run on the database's clock, so that verifiers on several hosts agree on them.
//
// Each call takes a connection of its own from a small pool (the server calls from many
// threads). A connection found broken (the server restarted) is dropped and the call made
// again once on a new one; a commit whose outcome is unknown is made again only where the
// second try can tell its own first commit apart (submit, finish, set_name).
#include <math.h>
#include <string.h>

#include <mutex>
#include <pqxx/pqxx>

#include "board/store/drivers.h"

namespace board {
namespace {

// A run's state in the runs' table.
constexpr int state_pending = 0;
// These numbers are stored in the rows, and the SQL below writes the pending state as a literal 0
// (the column's default, the queue's index, the queries), so they cannot be renumbered here alone.
constexpr int state_verified = 1;
constexpr int state_rejected = 2;

// The attempts a job gets before it is rejected.
constexpr int max_attempts = 3;
// Stored as the run's reason and handed out by run(). The 3 in the text has to follow
// max_attempts.
const char* const failed_reason = "the verifier failed 3 times";

// A read of several statements (a board's total and its page) sees one moment of the store.
using Snapshot = pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>;

// Idle connections kept for the next calls.
constexpr size_t max_idle = 16;

// The schema's creation is serialised by this advisory lock (two processes starting at once
// would otherwise race on CREATE TABLE IF NOT EXISTS); its number is the letters "zbrd".
constexpr int64_t schema_lock = 0x7a627264;

// Run whenever a PgStore is made, so each statement must do no harm when its object exists. A
// column changed here does not reach a table already made. Rules and time bits are unsigned 32-bit
// values, which PostgreSQL's signed integer cannot hold in full, hence bigint. The primary key of
// board_entries allows one entry per key on a board, and finish() relies on it for its ON
// CONFLICT.
const char* const schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS board_runs (
    seq bigserial UNIQUE,
    id text PRIMARY KEY,
    key text NOT NULL,
    level text NOT NULL,
    rules bigint NOT NULL,
    claimed_bits bigint NOT NULL,
    nonce text NOT NULL,
    signature text NOT NULL,
    address text NOT NULL,
    replay bytea NOT NULL,
    state smallint NOT NULL DEFAULT 0,
    reason text NOT NULL DEFAULT '',
    verdict_bits bigint,
    ghost bytea,
    attempts integer NOT NULL DEFAULT 0,
    lease text NOT NULL DEFAULT '',
    lease_until timestamptz,
    verifier text NOT NULL DEFAULT '',
    decided_lease text NOT NULL DEFAULT '',
    submitted_at bigint NOT NULL,
    decided_at bigint NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS board_runs_queue ON board_runs (seq) WHERE state = 0;
CREATE TABLE IF NOT EXISTS board_nonces (
    key text NOT NULL,
    nonce text NOT NULL,
    PRIMARY KEY (key, nonce)
);
CREATE SEQUENCE IF NOT EXISTS board_verified_order;
CREATE TABLE IF NOT EXISTS board_entries (
    level text NOT NULL,
    rules bigint NOT NULL,
    key text NOT NULL,
    time_bits bigint NOT NULL,
    time_value double precision NOT NULL,
    verified_order bigint NOT NULL,
    verified_at bigint NOT NULL,
    run text NOT NULL,
    PRIMARY KEY (level, rules, key)
);
CREATE INDEX IF NOT EXISTS board_entries_rank
    ON board_entries (level, rules, time_value, verified_order);
CREATE TABLE IF NOT EXISTS board_levels (
    hash text PRIMARY KEY,
    level bytea NOT NULL,
    meta bytea NOT NULL
);
CREATE TABLE IF NOT EXISTS board_names (
    key text PRIMARY KEY,
    name bytea NOT NULL,
    nonce text NOT NULL
);
)sql";

// The store's clock in milliseconds since 1970, as SQL.
#define NOW_MS "(floor(extract(epoch from clock_timestamp()) * 1000))::bigint"

// A time's place on a board: the float's value (a float widens to a double exactly), a NaN
// after every time.
double time_value(uint32_t bits) {
    float value = 0.0f;
    // Copies the bits without converting them: 0x42280000 becomes 42.0.
    memcpy(&value, &bits, sizeof value);
    if (isnan(value)) {
        return HUGE_VAL;
    }
    return static_cast<double>(value);
}

// The columns are bigint, so the value is read as 64 bits and then cut to the 32 that were stored.
uint32_t bits_of(const pqxx::field& field) {
    return static_cast<uint32_t>(field.as<int64_t>());
}

// A NULL column reads as an empty string. Where the two must be told apart, the query does it, as
// ghost() does with IS NOT NULL.
std::string bytes_of(const pqxx::field& field) {
    if (field.is_null()) {
        return std::string();
    }
    return pqxx::binarystring(field).str();
}

// What a libpq message says, on one line, without the URL's password.
std::string one_line(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // find() matches an empty string at any position, so a URL with an empty password
        // ("user:@HOST") would fill the message with asterisks.
        if (secret.empty()) {
            continue;
        }
        // The search goes on 3 characters later, past the "***" just written. A password that
        // itself consists of asterisks would otherwise be found in it again without end.
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "***");
        }
    }
    std::string line;
    bool space = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // A run of blanks is remembered and written as one space when the next character
            // comes, so blanks at the start and the end vanish: " a \n b " becomes "a b".
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
    }
    return line.empty() ? std::string("no reason given") : line;
}

// The digit's value from 0 to 15, or -1 for any other character, which percent_decoded uses as its
// test.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "p%40ss" becomes "p@ss": 4 * 16 + 0 is 64, the code of "@". A "%" without two hex digits after
// it is kept as it stands.
std::string percent_decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The passwords a URL holds (user:PASSWORD@ and ?password=), as written and decoded, so that
// no message repeats them.
std::vector<std::string> url_secrets(const std::string& url) {
    std::vector<std::string> secrets;
    size_t scheme = url.find("://");
    if (scheme != std::string::npos) {
        size_t start = scheme + 3;
        size_t end = url.find_first_of("/?", start);
        // The part between "://" and the first "/" or "?", which holds user, password, host and
        // port. With neither character in the URL, end is npos and the rest is taken whole.
        std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
        // The last "@" ends the password, so one with an "@" written plainly inside it is still
        // taken whole.
        size_t at = authority.rfind('@');
        if (at != std::string::npos) {
            size_t colon = authority.find(':');
            // In "user:pw@HOST:5432" the first colon is at 4 and the "@" at 7, which gives the 2
            // characters "pw". In "user@HOST:5432" the colon comes after the "@" and belongs to
            // the port; with no colon at all, npos fails the test too.
            if (colon < at) {
                secrets.push_back(authority.substr(colon + 1, at - colon - 1));
            }
        }
    }
    for (size_t at = url.find("password="); at != std::string::npos;
         at = url.find("password=", at + 1)) {
        // 9 is the length of "password=".
        size_t start = at + 9;
        size_t end = url.find_first_of("& ", start);
        secrets.push_back(url.substr(start, end == std::string::npos ? end : end - start));
    }
    // The count is taken before the loop, which appends to the same vector and would otherwise
    // decode its own results without end.
    size_t count = secrets.size();
    for (size_t i = 0; i < count; ++i) {
        secrets.push_back(percent_decoded(secrets[i]));
    }
    return secrets;
}

// The public methods share one shape: a lambda with the whole transaction, handed to call(), which
// lends it a connection and may run it twice. A lambda must therefore keep its effects inside the
// transaction and its own locals. One that returns before commit() has its changes rolled back
// when the transaction object is destroyed.
class PgStore final : public Store {
  public:
    // Connects at once, so an unreachable database is reported when the store is opened and not at
    // the first request.
    explicit PgStore(const std::string& url) : url_(url), secrets_(url_secrets(url)) {
        call([](pqxx::connection& connection, bool) {
            pqxx::work work(connection);
            // The lock belongs to the transaction and is let go by the commit, when the tables are
            // there for the next process to see.
            work.exec_params("SELECT pg_advisory_xact_lock($1)", schema_lock);
            work.exec(schema_sql);
            work.commit();
            // call() keeps the lambda's result in a variable, which cannot be void, so a lambda
            // with nothing to tell returns 0.
            return 0;
        });
    }

    // The run and its nonce are stored in one transaction, or neither is. The run's id is looked
    // up before the nonce is spent, so sending a held request again is answered with duplicate and
    // not with nonce_used.
    SubmitOutcome submit(const Submission& run) override {
        return call([&](pqxx::connection& connection, bool again) {
            pqxx::work work(connection);
            pqxx::result held =
                work.exec_params("SELECT key, nonce FROM board_runs WHERE id = $1", run.id);
            if (!held.empty()) {
                // A first try whose commit went unanswered: that row is this very request's.
                if (again && held[0][0].as<std::string>() == run.key &&
                    held[0][1].as<std::string>() == run.nonce) {
                    return SubmitOutcome::accepted;
                }
                return SubmitOutcome::duplicate;
            }
            // The primary key (key, nonce) decides whether the nonce is new: RETURNING gives a row
            // when the insert took place and none on a conflict. set_name() uses the same table,
            // so a nonce spent there is refused here too.
            pqxx::result nonce = work.exec_params(
                "INSERT INTO board_nonces (key, nonce) VALUES ($1, $2) ON CONFLICT DO NOTHING "
                "RETURNING 1",
                run.key, run.nonce);
            if (nonce.empty()) {
                return SubmitOutcome::nonce_used;
            }
            pqxx::result inserted = work.exec_params(
                "INSERT INTO board_runs (id, key, level, rules, claimed_bits, nonce, signature, "
                "address, replay, submitted_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, " NOW_MS
                ") ON CONFLICT (id) DO NOTHING RETURNING 1",
                run.id, run.key, run.board.level, static_cast<int64_t>(run.board.rules),
                static_cast<int64_t>(run.time_bits), run.nonce, run.signature, run.address,
                pqxx::binarystring(run.replay));
            if (inserted.empty()) {
                // The same run, submitted at the same moment through another server.
                return SubmitOutcome::duplicate;
            }
            work.commit();
            return SubmitOutcome::accepted;
        });
    }

    // Hands out the oldest pending run whose lease is absent or has run out, or nothing when there
    // is none. The count of attempts rises at the claim and not at the failure, so a verifier that
    // dies without a word has still used one.
    std::optional<Job> claim(const std::string& verifier, int64_t lease_ms) override {
        return call([&](pqxx::connection& connection, bool) -> std::optional<Job> {
            pqxx::work work(connection);
            for (;;) {
                // FOR UPDATE locks the row until the commit, and SKIP LOCKED passes over rows that
                // another claim is holding, so two verifiers at the same moment get different runs
                // instead of waiting for each other.
                pqxx::result free =
                    work.exec("SELECT id, attempts FROM board_runs WHERE state = 0 AND "
                              "(lease_until IS NULL OR lease_until <= clock_timestamp()) "
                              "ORDER BY seq LIMIT 1 FOR UPDATE SKIP LOCKED");
                if (free.empty()) {
                    work.commit();
                    return std::nullopt;
                }
                std::string id = free[0][0].as<std::string>();
                // A run claimed 3 times whose last lease ran out comes back here with attempts at
                // 3. It is rejected instead of being handed out a fourth time, and the loop looks
                // for the next one in the same transaction, so these rejections are committed with
                // the claim or with the empty result.
                if (free[0][1].as<int>() >= max_attempts) {
                    work.exec_params("UPDATE board_runs SET state = $2, reason = $3, "
                                     "lease_until = NULL, decided_lease = '', decided_at = " NOW_MS
                                     " WHERE id = $1",
                                     id, state_rejected, failed_reason);
                    continue;
                }
                // The new lease text replaces the earlier one, which is what makes finish() and
                // release() refuse a verifier that held the run before. A negative lease_ms counts
                // as 0, a lease that has run out as soon as it is given.
                pqxx::row row = work.exec_params1(
                    "UPDATE board_runs SET attempts = attempts + 1, "
                    "lease = md5(random()::text || clock_timestamp()::text || id), "
                    "lease_until = clock_timestamp() + $2 * interval '1 millisecond', "
                    "verifier = $3 WHERE id = $1 "
                    "RETURNING key, level, rules, claimed_bits, attempts, lease, replay",
                    id, lease_ms < 0 ? int64_t{0} : lease_ms, verifier);
                // Committed before the job is built, so the verification itself runs without an
                // open transaction; from here on the lease keeps the run for its verifier.
                work.commit();
                Job job;
                job.id = id;
                job.key = row[0].as<std::string>();
                job.board.level = row[1].as<std::string>();
                job.board.rules = static_cast<uint32_t>(row[2].as<int64_t>());
                job.time_bits = bits_of(row[3]);
                job.attempt = row[4].as<int>();
                job.lease = row[5].as<std::string>();
                job.replay = bytes_of(row[6]);
                return job;
            }
        });
    }

    // Records the verdict and, for a verified run, the board's entry in one transaction, so a
    // reader does not see one without the other. False means that the run is unknown, decided
    // already or leased to someone else, and that nothing was changed.
    bool finish(const Job& job, const Verdict& verdict) override {
        return call([&](pqxx::connection& connection, bool again) {
            pqxx::work work(connection);
            // The lock makes two calls for the same run take turns: the second waits, then sees
            // the state that the first one left.
            pqxx::result held = work.exec_params(
                "SELECT state, lease, decided_lease, key, level, rules FROM board_runs "
                "WHERE id = $1 FOR UPDATE",
                job.id);
            if (held.empty()) {
                return false;
            }
            if (held[0][0].as<int>() != state_pending) {
                // A first try whose commit went unanswered decided it with this lease.
                return again && !job.lease.empty() && held[0][2].as<std::string>() == job.lease;
            }
            // The lease's text is compared and not its end: a verifier that took too long may
            // still finish as long as no other has claimed the run since. A released run has an
            // empty lease, and an empty one in the job is refused here, so the two do not match.
            if (job.lease.empty() || held[0][1].as<std::string>() != job.lease) {
                return false;
            }
            // The board and the key are taken from the stored row, not from the job that the
            // caller hands back.
            const std::string key = held[0][3].as<std::string>();
            const std::string level = held[0][4].as<std::string>();
            const int64_t rules = held[0][5].as<int64_t>();
            // decided_lease keeps the lease that decided the run, so that a second try after an
            // unanswered commit can recognise its own work above.
            pqxx::row decided = work.exec_params1(
                "UPDATE board_runs SET state = $2, reason = $3, verdict_bits = $4, ghost = $5, "
                "lease_until = NULL, decided_lease = lease, decided_at = " NOW_MS
                " WHERE id = $1 RETURNING decided_at",
                job.id, verdict.verified ? state_verified : state_rejected, verdict.reason,
                static_cast<int64_t>(verdict.time_bits), pqxx::binarystring(verdict.ghost));
            // The WHERE is a strict "less than", so a slower or an equal time changes nothing. A
            // faster one also takes a new verified_order and so stands behind other keys that
            // reached the same time earlier. Sequence numbers may have gaps, as nextval is spent
            // even when the entry stays; their order is what counts.
            if (verdict.verified) {
                // The key's first entry here, or a faster one; a tie keeps the earlier.
                work.exec_params(
                    "INSERT INTO board_entries (level, rules, key, time_bits, time_value, "
                    "verified_order, verified_at, run) "
                    "VALUES ($1, $2, $3, $4, $5, nextval('board_verified_order'), $6, $7) "
                    "ON CONFLICT (level, rules, key) DO UPDATE SET time_bits = excluded.time_bits, "
                    "time_value = excluded.time_value, verified_order = excluded.verified_order, "
                    "verified_at = excluded.verified_at, run = excluded.run "
                    "WHERE excluded.time_value < board_entries.time_value",
                    level, rules, key, static_cast<int64_t>(verdict.time_bits),
                    time_value(verdict.time_bits), decided[0].as<int64_t>(), job.id);
            }
            work.commit();
            return true;
        });
    }

    // Gives a run back to the queue at once instead of letting its lease run out. With a lease
    // that is no longer the current one, or a run already decided, the UPDATE matches no row. The
    // attempts stay as claim() left them.
    void release(const Job& job) override {
        call([&](pqxx::connection& connection, bool) {
            pqxx::work work(connection);
            work.exec_params("UPDATE board_runs SET lease = '', lease_until = NULL "
                             "WHERE id = $1 AND lease = $2 AND state = 0",
                             job.id, job.lease);
            work.commit();
            return 0;
        });
    }

    std::optional<RunStatus> run(const std::string& id) override {
        return call([&](pqxx::connection& connection, bool) -> std::optional<RunStatus> {
            // The read-only transactions here end without a commit: there is nothing to keep, and
            // their end rolls them back.
            Snapshot work(connection);
            pqxx::result rows = work.exec_params(
                "SELECT key, level, rules, state, reason, claimed_bits, verdict_bits, "
                "attempts, submitted_at, decided_at FROM board_runs WHERE id = $1",
                id);
            if (rows.empty()) {
                return std::nullopt;
            }
            const pqxx::row row = rows[0];
            RunStatus status;
            status.id = id;
            status.key = row[0].as<std::string>();
            status.board.level = row[1].as<std::string>();
            status.board.rules = static_cast<uint32_t>(row[2].as<int64_t>());
            int state = row[3].as<int>();
            // A number other than the two decided states reads as pending.
            status.state = state == state_verified   ? RunState::verified
                           : state == state_rejected ? RunState::rejected
                                                     : RunState::pending;
            status.reason = row[4].as<std::string>();
            // The verifier's time once it gave one, the claimed time before.
            status.time_bits = row[6].is_null() ? bits_of(row[5]) : bits_of(row[6]);
            status.attempts = row[7].as<int>();
            status.submitted_at = row[8].as<int64_t>();
            status.decided_at = row[9].as<int64_t>();
            return status;
        });
    }

    std::optional<std::string> replay(const std::string& id) override {
        return blob("SELECT replay FROM board_runs WHERE id = $1", id);
    }

    std::optional<std::string> ghost(const std::string& id) override {
        return blob("SELECT ghost FROM board_runs WHERE id = $1 AND ghost IS NOT NULL", id);
    }

    // Counts the runs under a lease along with the waiting ones, as both have state 0.
    int64_t pending() override {
        return call([&](pqxx::connection& connection, bool) {
            Snapshot work(connection);
            return work.exec("SELECT count(*) FROM board_runs WHERE state = 0")[0][0].as<int64_t>();
        });
    }

    // from counts from 0 and a negative one is taken as 0. With count at 0 or less the page holds
    // the total alone; with from past the end the query finds no rows and the entries are empty as
    // well.
    BoardPage top(const BoardKey& board, int64_t from, int64_t count) override {
        return call([&](pqxx::connection& connection, bool) {
            Snapshot work(connection);
            BoardPage page;
            page.total = total(work, board);
            int64_t start = from < 0 ? 0 : from;
            if (count > 0) {
                page.entries = entries_from(work, board, start, count);
            }
            return page;
        });
    }

    // A page of count entries with the key's own near the middle, shifted where it would run over
    // an end of the board. A key without an entry gets the total and no entries.
    BoardPage around(const BoardKey& board, const std::string& key, int64_t count) override {
        return call([&](pqxx::connection& connection, bool) {
            Snapshot work(connection);
            BoardPage page;
            page.total = total(work, board);
            // Counts the entries ahead of the key's own, by time and then by verified_order. That
            // must stay the order used in entries_from(), or the page would miss the key.
            pqxx::result mine = work.exec_params(
                "SELECT (SELECT count(*) FROM board_entries e WHERE e.level = $1 AND "
                "e.rules = $2 AND (e.time_value < m.time_value OR (e.time_value = m.time_value "
                "AND e.verified_order < m.verified_order))) "
                "FROM board_entries m WHERE m.level = $1 AND m.rules = $2 AND m.key = $3",
                board.level, static_cast<int64_t>(board.rules), key);
            if (mine.empty() || count <= 0) {
                return page;
            }
            int64_t ahead = mine[0][0].as<int64_t>();
            // With count 5 and 7 ahead, start is 7 - 2 = 5, and the offsets 5 to 9 have the key in
            // the middle.
            int64_t start = ahead - (count - 1) / 2;
            // On a board of 10 with 9 ahead and count 5, start is 7 and is pulled back to 5, so
            // the page stays full. On a board of 3 the same step gives a negative start, which the
            // next test lifts to 0; hence their order.
            if (start > page.total - count) {
                start = page.total - count;
            }
            if (start < 0) {
                start = 0;
            }
            page.entries = entries_from(work, board, start, count);
            return page;
        });
    }

    // The entries of all boards in one read, board by board and ranked from 1 within each. The
    // window's ORDER BY and the one at the end have to agree for the ranks to rise in the order of
    // the rows.
    std::vector<std::pair<BoardKey, Entry>> entries() override {
        return call([&](pqxx::connection& connection, bool) {
            Snapshot work(connection);
            pqxx::result rows = work.exec(
                "SELECT e.level, e.rules, e.key, coalesce(n.name, ''::bytea), e.time_bits, "
                "e.verified_at, e.run, row_number() OVER (PARTITION BY e.level, e.rules "
                "ORDER BY e.time_value, e.verified_order) FROM board_entries e "
                "LEFT JOIN board_names n ON n.key = e.key "
                "ORDER BY e.level, e.rules, e.time_value, e.verified_order");
            std::vector<std::pair<BoardKey, Entry>> all;
            all.reserve(rows.size());
            for (const pqxx::row& row : rows) {
                BoardKey board;
                board.level = row[0].as<std::string>();
                board.rules = static_cast<uint32_t>(row[1].as<int64_t>());
                Entry entry;
                entry.key = row[2].as<std::string>();
                // A key that has set no name gets an empty one: the LEFT JOIN keeps its entry, and
                // coalesce replaces the NULL.
                entry.name = bytes_of(row[3]);
                entry.time_bits = bits_of(row[4]);
                entry.verified_at = row[5].as<int64_t>();
                entry.run = row[6].as<std::string>();
                entry.rank = row[7].as<int64_t>();
                all.emplace_back(board, entry);
            }
            return all;
        });
    }

    // A level is kept under its hash as first stored. A second one with the same hash changes
    // neither its bytes nor its meta, and the result is false.
    bool put_level(const Level& level) override {
        return call([&](pqxx::connection& connection, bool) {
            pqxx::work work(connection);
            pqxx::result inserted = work.exec_params(
                "INSERT INTO board_levels (hash, level, meta) VALUES ($1, $2, $3) "
                "ON CONFLICT (hash) DO NOTHING RETURNING 1",
                level.hash, pqxx::binarystring(level.level), pqxx::binarystring(level.meta));
            work.commit();
            return !inserted.empty();
        });
    }

    std::optional<Level> level(const std::string& hash) override {
        return call([&](pqxx::connection& connection, bool) -> std::optional<Level> {
            Snapshot work(connection);
            pqxx::result rows =
                work.exec_params("SELECT level, meta FROM board_levels WHERE hash = $1", hash);
            if (rows.empty()) {
                return std::nullopt;
            }
            Level level;
            level.hash = hash;
            level.level = bytes_of(rows[0][0]);
            level.meta = bytes_of(rows[0][1]);
            return level;
        });
    }

    // Spends the nonce and stores the name in one transaction. A nonce already spent by this key,
    // here or in submit(), gives false and leaves the name alone.
    bool set_name(const std::string& key, const std::string& name,
                  const std::string& nonce) override {
        return call([&](pqxx::connection& connection, bool again) {
            pqxx::work work(connection);
            pqxx::result used = work.exec_params(
                "INSERT INTO board_nonces (key, nonce) VALUES ($1, $2) ON CONFLICT DO NOTHING "
                "RETURNING 1",
                key, nonce);
            if (used.empty()) {
                // A first try whose commit went unanswered set it with this nonce.
                return again && !work.exec_params("SELECT 1 FROM board_names WHERE key = $1 "
                                                  "AND nonce = $2 AND name = $3",
                                                  key, nonce, pqxx::binarystring(name))
                                     .empty();
            }
            // The nonce is stored with the name, so that the check above can tell, after an
            // unanswered commit, that this very call set it.
            work.exec_params("INSERT INTO board_names (key, name, nonce) VALUES ($1, $2, $3) "
                             "ON CONFLICT (key) DO UPDATE SET name = excluded.name, "
                             "nonce = excluded.nonce",
                             key, pqxx::binarystring(name), nonce);
            work.commit();
            return true;
        });
    }

    std::optional<std::string> name(const std::string& key) override {
        return blob("SELECT name FROM board_names WHERE key = $1", key);
    }

  private:
    // Reads one bytea column of one row. The SQL has to select that column first and take id as
    // $1; it comes from the callers' own literals, and the id is bound.
    std::optional<std::string> blob(const char* sql, const std::string& id) {
        return call([&](pqxx::connection& connection, bool) -> std::optional<std::string> {
            Snapshot work(connection);
            pqxx::result rows = work.exec_params(sql, id);
            if (rows.empty()) {
                return std::nullopt;
            }
            return bytes_of(rows[0][0]);
        });
    }

    // Takes the caller's transaction, as entries_from() does, so that the total and the page come
    // from the same snapshot.
    int64_t total(pqxx::transaction_base& work, const BoardKey& board) {
        return work
            .exec_params("SELECT count(*) FROM board_entries WHERE level = $1 AND rules = $2",
                         board.level, static_cast<int64_t>(board.rules))[0][0]
            .as<int64_t>();
    }

    std::vector<Entry> entries_from(pqxx::transaction_base& work, const BoardKey& board,
                                    int64_t start, int64_t count) {
        pqxx::result rows = work.exec_params(
            "SELECT e.key, coalesce(n.name, ''::bytea), e.time_bits, e.verified_at, e.run "
            "FROM board_entries e LEFT JOIN board_names n ON n.key = e.key "
            "WHERE e.level = $1 AND e.rules = $2 ORDER BY e.time_value, e.verified_order "
            "OFFSET $3 LIMIT $4",
            board.level, static_cast<int64_t>(board.rules), start, count);
        std::vector<Entry> entries;
        entries.reserve(rows.size());
        // OFFSET counts from 0 and ranks from 1, so the number is raised before it is stored:
        // start 10 gives the ranks 11, 12 and so on.
        int64_t rank = start;
        for (const pqxx::row& row : rows) {
            Entry entry;
            entry.rank = ++rank;
            entry.key = row[0].as<std::string>();
            entry.name = bytes_of(row[1]);
            entry.time_bits = bits_of(row[2]);
            entry.verified_at = row[3].as<int64_t>();
            entry.run = row[4].as<std::string>();
            entries.push_back(entry);
        }
        return entries;
    }

    std::unique_ptr<pqxx::connection> connect() {
        std::unique_ptr<pqxx::connection> connection;
        try {
            connection = std::make_unique<pqxx::connection>(url_);
            // CREATE ... IF NOT EXISTS tells of what it skipped; nothing of that is news.
            connection->set_variable("client_min_messages", "warning");
        } catch (const std::exception& e) {
            // one_line takes the passwords out, since the error text may repeat parts of the URL.
            throw StoreError("cannot connect to PostgreSQL: " + one_line(e.what(), secrets_));
        }
        return connection;
    }

    // The connection is taken out of idle_ and belongs to the caller alone until give_back, so no
    // two threads use the same one. A new one is made after the lock is let go, and a slow connect
    // does not hold up the other calls.
    std::unique_ptr<pqxx::connection> acquire() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<pqxx::connection> connection = std::move(idle_.back());
                idle_.pop_back();
                return connection;
            }
        }
        return connect();
    }

    void give_back(std::unique_ptr<pqxx::connection> connection) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A connection that is closed, or one too many, is not kept; it ends with this function's
        // parameter. Calls beyond 16 at once still get connections, which are just not saved.
        if (idle_.size() < max_idle && connection->is_open()) {
            idle_.push_back(std::move(connection));
        }
    }

    // One connection found broken tells of the others kept idle (the server restarted).
    void forget_idle() {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.clear();
    }

    // Runs f(connection, again) on a pooled connection. A broken connection is dropped and f
    // run once more on a new one: again is true when the first try's commit went unanswered
    // (it may have committed), for f to recognise its own work.
    template <class F>
    auto call(F&& f) -> decltype(f(std::declval<pqxx::connection&>(), false)) {
        bool again = false;
        for (int attempt = 0;; ++attempt) {
            // Outside the try, so a failure to connect goes straight to the caller and is not
            // tried again.
            std::unique_ptr<pqxx::connection> connection = acquire();
            try {
                auto result = f(*connection, again);
                // The lambda's transaction object is gone by now, which matters because a
                // connection carries one transaction at a time. The same holds in the handlers
                // below, which run after f has been unwound.
                give_back(std::move(connection));
                return result;
            } catch (const pqxx::in_doubt_error& e) {
                forget_idle();
                if (attempt > 0) {
                    throw StoreError("PostgreSQL: " + one_line(e.what(), secrets_));
                }
                // Stays true for the second try, the last one: a further break there meets attempt
                // 1 and is thrown as a StoreError.
                again = true;
            } catch (const pqxx::broken_connection& e) {
                // Broken before a commit was in doubt, so the first try left nothing behind and
                // again keeps its value.
                forget_idle();
                if (attempt > 0) {
                    throw StoreError("PostgreSQL: " + one_line(e.what(), secrets_));
                }
            } catch (const StoreError&) {
                // Passed on as it is; the handler below would put "PostgreSQL: " in front of its
                // message.
                throw;
            } catch (const std::exception& e) {
                // A statement's failure leaves a sound connection when it is still open.
                if (connection->is_open()) {
                    give_back(std::move(connection));
                }
                throw StoreError("PostgreSQL: " + one_line(e.what(), secrets_));
            }
        }
    }

    std::string url_;
    std::vector<std::string> secrets_;
    std::mutex mutex_;
    // Used from the back, so the connection given back last is lent first. mutex_ guards this
    // vector and not the connections already lent out.
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
};

} // namespace

std::unique_ptr<Store> open_postgresql_store(const std::string& url) {
    return std::make_unique<PgStore>(url);
}

} // namespace board

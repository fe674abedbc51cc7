// A store held in memory, keeping the store's contract (board/store/store.h) for the verifier
// workers' tests: leases that run out, three attempts, a verdict recorded once and only with
// its own lease, one entry per key and board. Safe to share between threads: SharedStore hands
// each worker a view of one.
#pragma once

#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "board/store/store.h"

namespace board_test {

// Runs queue in submit as pending, claim lends one to a worker under a fresh lease, and finish
// records the verdict and places a verified time on its board; release ends a lease early instead.
// MemoryStore's public methods hold one mutex for their whole length, so its maps change together.
// No timer runs: a lapsed lease is noticed only when a later claim or finish compares it with the
// clock. SharedStore forwards each call to the store behind it and runs its hooks after a claim or
// finish that succeeded.
inline int64_t clock_ms(void) {
    struct timespec ts;
    // Monotonic, so setting the system's date neither stretches nor ends a lease. submitted_at and
    // decided_at come from it too, so they order events but are not calendar dates.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 12 s and 345678901 ns give 12345.
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

class MemoryStore : public board::Store {
  public:
    struct Held {
        board::Submission run;
        board::RunStatus status;
        std::string lease;
        // 0 means no lease: claim's test against the clock then passes at once.
        int64_t lease_until = 0;
        std::string ghost;
        int finishes = 0; // verdicts recorded (the contract: at most one)
        int releases = 0;
    };

    board::SubmitOutcome submit(const board::Submission& run) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (runs_.count(run.id) != 0) return board::SubmitOutcome::duplicate;
        // Checked after the id, so a duplicate answer leaves the nonce unspent. The pair holds the
        // key, so two keys may use the same nonce; set_name spends from the same set.
        if (!nonces_.insert({run.key, run.nonce}).second) return board::SubmitOutcome::nonce_used;
        Held held;
        held.run = run;
        held.status.id = run.id;
        held.status.key = run.key;
        held.status.board = run.board;
        held.status.time_bits = run.time_bits;
        held.status.submitted_at = clock_ms();
        runs_[run.id] = held;
        order_.push_back(run.id);
        return board::SubmitOutcome::accepted;
    }
    // Scans order_ from the oldest submission, and runs are never taken out of it, so a released
    // or lapsed run is offered again before those submitted later.
    std::optional<board::Job> claim(const std::string& verifier, int64_t lease_ms) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const int64_t now = clock_ms();
        for (const std::string& id : order_) {
            Held& h = runs_[id];
            // A lease is over in the very millisecond it names: with lease_until 5000, at 5000
            // claim may lend the run again and finish already refuses the old holder, so the two
            // never overlap.
            if (h.status.state != board::RunState::pending || h.lease_until > now) continue;
            // Attempts are counted when a run is lent. After the third lease lapses or is
            // released, the next claim to reach the run rejects it here and goes on to later runs.
            // Until then pending() still counts it, and finishes stays as it was, since no verdict
            // came.
            if (h.status.attempts >= 3) {
                h.status.state = board::RunState::rejected;
                h.status.reason = "the verifier failed 3 times";
                h.status.decided_at = now;
                h.lease.clear();
                continue;
            }
            ++h.status.attempts;
            // The counter makes each lease unique even for one verifier: if "v#1" lapses and v
            // claims the run again as "v#2", a late finish or release with "v#1" no longer
            // matches.
            h.lease = verifier + "#" + std::to_string(++leases_);
            h.lease_until = now + lease_ms;
            claims_.push_back({id, verifier});
            board::Job job;
            job.id = id;
            job.key = h.run.key;
            job.board = h.run.board;
            job.time_bits = h.run.time_bits;
            job.attempt = h.status.attempts;
            job.lease = h.lease;
            job.replay = h.run.replay;
            return job;
        }
        return std::nullopt;
    }
    bool finish(const board::Job& job, const board::Verdict& verdict) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = runs_.find(job.id);
        if (it == runs_.end()) return false;
        Held& h = it->second;
        // The lease must match and still be running. A worker that overran is refused even when
        // nobody else has claimed the run since.
        if (h.status.state != board::RunState::pending || h.lease != job.lease ||
            h.lease_until <= clock_ms()) {
            return false;
        }
        ++h.finishes;
        h.status.state = verdict.verified ? board::RunState::verified : board::RunState::rejected;
        h.status.reason = verdict.reason;
        h.status.decided_at = clock_ms();
        h.lease.clear();
        // Kept for a rejected run too, but ghost() gives it out only once the run is verified.
        h.ghost = verdict.ghost;
        if (verdict.verified) {
            // The verifier's time replaces the one submitted; a rejected run keeps the submitted
            // time in its status.
            h.status.time_bits = verdict.time_bits;
            auto& board = boards_[board_name(job.board)];
            // Rows hold no key, so the key's present entry is found through the run each row
            // names.
            const auto mine = std::find_if(board.begin(), board.end(), [&](const Row& r) {
                return runs_[r.run].run.key == job.key;
            });
            // Only a strictly faster time replaces the key's entry. After 10.0 s, a run of 9.5 s
            // takes its place, while another of 10.0 s is verified but leaves the earlier row and
            // its place among ties.
            if (mine == board.end() || faster(verdict.time_bits, mine->time_bits)) {
                if (mine != board.end()) board.erase(mine);
                board.push_back({job.id, verdict.time_bits, h.status.decided_at, ++decided_});
            }
        }
        return true;
    }
    // Does nothing once the lease has been replaced or a verdict has cleared it, so a late release
    // cannot end another worker's lease. The attempt stays counted.
    void release(const board::Job& job) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = runs_.find(job.id);
        if (it == runs_.end() || it->second.lease != job.lease) return;
        it->second.lease.clear();
        it->second.lease_until = 0;
        ++it->second.releases;
    }
    std::optional<board::RunStatus> run(const std::string& id) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = runs_.find(id);
        if (it == runs_.end()) return std::nullopt;
        return it->second.status;
    }
    std::optional<std::string> replay(const std::string& id) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = runs_.find(id);
        if (it == runs_.end()) return std::nullopt;
        return it->second.run.replay;
    }
    std::optional<std::string> ghost(const std::string& id) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = runs_.find(id);
        if (it == runs_.end() || it->second.status.state != board::RunState::verified) {
            return std::nullopt;
        }
        return it->second.ghost;
    }
    // Includes runs out on a lease, not just those waiting for a worker.
    int64_t pending() override {
        std::lock_guard<std::mutex> hold(mutex_);
        int64_t n = 0;
        for (const auto& [id, h] : runs_) n += h.status.state == board::RunState::pending;
        return n;
    }
    board::BoardPage top(const board::BoardKey& board, int64_t from, int64_t count) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // The parameter hides the namespace's name, but a name before :: is looked up among
        // namespaces and types only, so board::Entry still resolves.
        const std::vector<board::Entry> all = ranked(board);
        board::BoardPage page;
        page.total = (int64_t)all.size();
        // from counts from zero while ranks start at 1: from 10 and count 5 give ranks 11 to 15,
        // or fewer where the board ends.
        for (int64_t i = from; i < page.total && i < from + count; ++i) {
            page.entries.push_back(all[(size_t)i]);
        }
        return page;
    }
    board::BoardPage around(const board::BoardKey& board, const std::string& key,
                            int64_t count) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const std::vector<board::Entry> all = ranked(board);
        board::BoardPage page;
        page.total = (int64_t)all.size();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].key != key) continue;
            // Centres the page on the key: at index 7 with count 5 it starts at 5 and shows ranks
            // 6 to 10. At index 1 the start is held at 0. Near the end the page is shorter rather
            // than moved up, and a key without an entry gets an empty page with the total.
            const int64_t first = std::max<int64_t>(0, (int64_t)i - count / 2);
            for (int64_t j = first; j < page.total && j < first + count; ++j) {
                page.entries.push_back(all[(size_t)j]);
            }
        }
        return page;
    }
    std::vector<std::pair<board::BoardKey, board::Entry>> entries() override {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<std::pair<board::BoardKey, board::Entry>> out;
        for (const auto& [name, rows] : boards_) {
            // Undoes board_name by splitting at the first slash, so a level's text must not
            // contain one.
            board::BoardKey key{name.substr(0, name.find('/')),
                                (uint32_t)std::stoul(name.substr(name.find('/') + 1))};
            for (const board::Entry& e : ranked(key)) out.push_back({key, e});
        }
        return out;
    }
    bool put_level(const board::Level& level) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // insert keeps the level already held under a hash and returns false for the second.
        return levels_.insert({level.hash, level}).second;
    }
    std::optional<board::Level> level(const std::string& hash) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = levels_.find(hash);
        if (it == levels_.end()) return std::nullopt;
        return it->second;
    }
    bool set_name(const std::string& key, const std::string& name,
                  const std::string& nonce) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // A used nonce leaves the present name untouched, so an old signed request cannot bring
        // back an earlier name.
        if (!nonces_.insert({key, nonce}).second) return false;
        names_[key] = name;
        return true;
    }
    std::optional<std::string> name(const std::string& key) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = names_.find(key);
        if (it == names_.end()) return std::nullopt;
        return it->second;
    }

    // For the tests: what the store holds of a run, and the claims in order (run, verifier).
    Held held(const std::string& id) {
        std::lock_guard<std::mutex> hold(mutex_);
        return runs_[id];
    }
    std::vector<std::pair<std::string, std::string>> claims() {
        std::lock_guard<std::mutex> hold(mutex_);
        return claims_;
    }
    // A held replay changed behind the store's back (a disk's fault, a hand in the database).
    void change_replay(const std::string& id, const std::string& replay) {
        std::lock_guard<std::mutex> hold(mutex_);
        // Seen by replay() and by later claims.
        runs_[id].run.replay = replay;
    }

  private:
    struct Row {
        std::string run;
        uint32_t time_bits;
        int64_t verified_at;
        // Taken from decided_, it settles equal times by which was verified first, even when both
        // verdicts fall in the same millisecond.
        int64_t order;
    };
    static std::string board_name(const board::BoardKey& b) {
        return b.level + "/" + std::to_string(b.rules);
    }
    // Times travel as the bits of a float and are compared as numbers: 0x41200000 is 10.0. Equal
    // times are not faster either way round, which ranked and finish rely on.
    static bool faster(uint32_t a, uint32_t b) {
        float fa = 0.0f, fb = 0.0f;
        memcpy(&fa, &a, 4);
        memcpy(&fb, &b, 4);
        return fa < fb;
    }
    // Needs mutex_ already held by the caller. Rows are stored unsorted and sorted in a copy on
    // each read; a board not seen before gives an empty list.
    std::vector<board::Entry> ranked(const board::BoardKey& board) {
        std::vector<Row> rows = boards_[board_name(board)];
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            if (faster(a.time_bits, b.time_bits)) return true;
            if (faster(b.time_bits, a.time_bits)) return false;
            return a.order < b.order;
        });
        std::vector<board::Entry> out;
        for (const Row& r : rows) {
            board::Entry e;
            // Ties get successive ranks, not a shared one.
            e.rank = (int64_t)out.size() + 1;
            e.key = runs_[r.run].run.key;
            // Looked up at each read, so a new name shows at once on all the key's entries.
            e.name = names_.count(e.key) != 0 ? names_[e.key] : "";
            e.time_bits = r.time_bits;
            e.verified_at = r.verified_at;
            e.run = r.run;
            out.push_back(e);
        }
        return out;
    }

    // Not recursive: a public method that called another here would deadlock, so shared work
    // belongs in private helpers that do not lock.
    std::mutex mutex_;
    std::map<std::string, Held> runs_;
    std::vector<std::string> order_;
    std::set<std::pair<std::string, std::string>> nonces_;
    std::map<std::string, std::vector<Row>> boards_;
    std::map<std::string, board::Level> levels_;
    std::map<std::string, std::string> names_;
    std::vector<std::pair<std::string, std::string>> claims_;
    int64_t leases_ = 0;
    int64_t decided_ = 0;
};

// A worker's view of a store (each worker owns the store it is given; a memory store is shared
// by all), with hooks on each claim and each verdict recorded, for the faults the tests plant
// and what they count.
class SharedStore : public board::Store {
  public:
    using ClaimHook = std::function<void(const board::Job&, const std::string& verifier)>;
    using FinishHook = std::function<void(const board::Job&, const board::Verdict&)>;
    SharedStore(std::shared_ptr<board::Store> store, ClaimHook on_claim, FinishHook on_finish)
        : s_(std::move(store)), on_claim_(std::move(on_claim)), on_finish_(std::move(on_finish)) {}
    board::SubmitOutcome submit(const board::Submission& run) override { return s_->submit(run); }
    std::optional<board::Job> claim(const std::string& verifier, int64_t lease_ms) override {
        std::optional<board::Job> job = s_->claim(verifier, lease_ms);
        // The store's own call has returned by now, so a hook may call the store again without
        // deadlock. Time spent in it counts against the lease. An empty hook is skipped, as
        // calling one would throw.
        if (job && on_claim_) on_claim_(*job, verifier);
        return job;
    }
    bool finish(const board::Job& job, const board::Verdict& verdict) override {
        const bool recorded = s_->finish(job, verdict);
        // Refused verdicts do not reach the hook, so a count kept there is of recorded ones.
        if (recorded && on_finish_) on_finish_(job, verdict);
        return recorded;
    }
    void release(const board::Job& job) override { s_->release(job); }
    std::optional<board::RunStatus> run(const std::string& id) override { return s_->run(id); }
    std::optional<std::string> replay(const std::string& id) override { return s_->replay(id); }
    std::optional<std::string> ghost(const std::string& id) override { return s_->ghost(id); }
    int64_t pending() override { return s_->pending(); }
    board::BoardPage top(const board::BoardKey& board, int64_t from, int64_t count) override {
        return s_->top(board, from, count);
    }
    board::BoardPage around(const board::BoardKey& board, const std::string& key,
                            int64_t count) override {
        return s_->around(board, key, count);
    }
    std::vector<std::pair<board::BoardKey, board::Entry>> entries() override {
        return s_->entries();
    }
    bool put_level(const board::Level& level) override { return s_->put_level(level); }
    std::optional<board::Level> level(const std::string& hash) override { return s_->level(hash); }
    bool set_name(const std::string& key, const std::string& name,
                  const std::string& nonce) override {
        return s_->set_name(key, name, nonce);
    }
    std::optional<std::string> name(const std::string& key) override { return s_->name(key); }

  private:
    // Shared ownership keeps the store alive until the last view or test holding it is gone.
    std::shared_ptr<board::Store> s_;
    ClaimHook on_claim_;
    FinishHook on_finish_;
};

} // namespace board_test

// A store in memory for the server's own tests: the contract of board/store/store.h kept
// plainly (a key's best entry per board, a tie to the earlier verified, nonces used once), and
// a count of the calls that change anything, to show a refused request changed nothing.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "board/store/store.h"

// Keeps runs, boards, levels and names in maps behind one mutex. A run enters through submit as
// pending, is leased by claim, and is either given back by release or decided by finish, which
// puts a verified time on its board. The board pages are sorted from those entries at each call.
// The mutex is not recursive, so ranked expects its caller to hold it, while decide_next must not
// hold it because claim and finish lock for themselves.
class FakeStore : public board::Store {
  public:
    board::SubmitOutcome submit(const board::Submission& run) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked before the nonce, so sending a held run again answers duplicate and does not use
        // up the new nonce.
        if (runs_.count(run.id) != 0) return board::SubmitOutcome::duplicate;
        // insert both tests and records the nonce in one step. The set is shared with set_name, so
        // a nonce a key spent on a run cannot set its name later.
        if (!nonces_.insert(run.key + run.nonce).second) return board::SubmitOutcome::nonce_used;
        ++changes_;
        Held held;
        held.submission = run;
        held.status.id = run.id;
        held.status.key = run.key;
        held.status.board = run.board;
        held.status.time_bits = run.time_bits;
        // The clock is a counter that moves by one per submission or decision, so times are
        // repeatable and no two are equal.
        held.status.submitted_at = ++clock_;
        runs_[run.id] = held;
        order_.push_back(run.id);
        return board::SubmitOutcome::accepted;
    }
    // Hands out the earliest submitted run that is pending and not leased. Both arguments are
    // ignored: a lease does not run out with time and lasts until release. The claim is not
    // counted in changes_.
    std::optional<board::Job> claim(const std::string&, int64_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& id : order_) {
            Held& held = runs_[id];
            if (held.status.state != board::RunState::pending || held.leased) continue;
            held.leased = true;
            board::Job job;
            job.id = id;
            job.key = held.submission.key;
            job.board = held.submission.board;
            job.time_bits = held.submission.time_bits;
            job.attempt = ++held.status.attempts;
            // The attempt number makes each lease of a run different: run "ab" gets "ab1", and
            // "ab2" after a release.
            job.lease = id + std::to_string(job.attempt);
            job.replay = held.submission.replay;
            return job;
        }
        return std::nullopt;
    }
    bool finish(const board::Job& job, const board::Verdict& verdict) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = runs_.find(job.id);
        // Only a pending run can be decided, so a second verdict returns false and leaves the
        // first in place.
        if (found == runs_.end() || found->second.status.state != board::RunState::pending)
            return false;
        ++changes_;
        board::RunStatus& status = found->second.status;
        status.state = verdict.verified ? board::RunState::verified : board::RunState::rejected;
        status.reason = verdict.reason;
        status.time_bits = verdict.time_bits;
        status.decided_at = ++clock_;
        found->second.ghost = verdict.ghost;
        if (verdict.verified) {
            // Level and rules together name a board, as in "ab/3"; ranked must build the same
            // string to find it.
            const std::string board = job.board.level + "/" + std::to_string(job.board.rules);
            auto& entries = boards_[board];
            auto mine = std::find_if(entries.begin(), entries.end(),
                                     [&](const board::Entry& e) { return e.key == job.key; });
            board::Entry entry;
            entry.key = job.key;
            entry.time_bits = verdict.time_bits;
            entry.verified_at = status.decided_at;
            entry.run = job.id;
            if (mine == entries.end())
                entries.push_back(entry);
            else if (value(verdict.time_bits) < value(mine->time_bits))
                *mine = entry;
        }
        return true;
    }
    // The run keeps its place in order_ and its attempt count, so the next claim takes it before
    // later submissions.
    void release(const board::Job& job) override {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_[job.id].leased = false;
    }
    std::optional<board::RunStatus> run(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = runs_.find(id);
        if (found == runs_.end()) return std::nullopt;
        return found->second.status;
    }
    std::optional<std::string> replay(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = runs_.find(id);
        if (found == runs_.end()) return std::nullopt;
        return found->second.submission.replay;
    }
    std::optional<std::string> ghost(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = runs_.find(id);
        // finish stores the ghost of a rejected run too, but it is not given out here.
        if (found == runs_.end() || found->second.status.state != board::RunState::verified)
            return std::nullopt;
        return found->second.ghost;
    }
    int64_t pending() override {
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t n = 0;
        // A leased run still counts, since leasing does not change its state.
        for (const auto& run : runs_) n += run.second.status.state == board::RunState::pending;
        return n;
    }
    board::BoardPage top(const board::BoardKey& board, int64_t from, int64_t count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<board::Entry> all = ranked(board);
        board::BoardPage page;
        page.total = (int64_t)all.size();
        // from counts from zero. With 4 entries, from 2 and count 3 give ranks 3 and 4; past the
        // end the page is empty but total is still set.
        for (int64_t i = from; i < page.total && i < from + count; ++i)
            page.entries.push_back(all[(size_t)i]);
        return page;
    }
    board::BoardPage around(const board::BoardKey& board, const std::string& key,
                            int64_t count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<board::Entry> all = ranked(board);
        board::BoardPage page;
        page.total = (int64_t)all.size();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].key != key) continue;
            // Puts the key's entry in the middle where there is room: index 5 with count 5 gives
            // indexes 3 to 7, and index 1 starts at 0. Near the end the page is shorter, as it is
            // not moved back. A key without an entry gets no entries, only the total.
            const int64_t first = std::max<int64_t>(0, (int64_t)i - count / 2);
            for (int64_t k = first; k < page.total && k < first + count; ++k)
                page.entries.push_back(all[(size_t)k]);
        }
        return page;
    }
    std::vector<std::pair<board::BoardKey, board::Entry>> entries() override { return {}; }
    bool put_level(const board::Level& level) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first level stored under a hash stays; putting it again returns false and is not
        // counted as a change.
        if (levels_.count(level.hash) != 0) return false;
        ++changes_;
        levels_[level.hash] = level;
        return true;
    }
    std::optional<board::Level> level(const std::string& hash) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = levels_.find(hash);
        if (found == levels_.end()) return std::nullopt;
        return found->second;
    }
    bool set_name(const std::string& key, const std::string& name,
                  const std::string& nonce) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!nonces_.insert(key + nonce).second) return false;
        ++changes_;
        names_[key] = name;
        return true;
    }
    std::optional<std::string> name(const std::string& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = names_.find(key);
        if (found == names_.end()) return std::nullopt;
        return found->second;
    }

    // The calls that changed anything so far.
    int changes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }
    // Decides the oldest pending run as a verifier would.
    void decide_next(bool verified, const std::string& reason, const std::string& ghost = "") {
        std::optional<board::Job> job = claim("test", 1000);
        if (!job) return;
        board::Verdict verdict;
        verdict.verified = verified;
        verdict.reason = reason;
        verdict.time_bits = job->time_bits;
        verdict.ghost = ghost;
        finish(*job, verdict);
    }

  private:
    struct Held {
        board::Submission submission;
        board::RunStatus status;
        std::string ghost;
        // Set while a claimed run is out, which keeps claim from handing it out twice.
        bool leased = false;
    };
    // Reads the bits as a float, so 0x3F800000 is 1.0. Times are compared by this value, not as
    // integers.
    static float value(uint32_t bits) {
        float f = 0.0f;
        memcpy(&f, &bits, 4);
        return f;
    }
    // Returns a sorted copy, fastest first, and leaves the stored board unsorted. Equal times go
    // to the earlier verified and still get different ranks, such as 1 and 2.
    std::vector<board::Entry> ranked(const board::BoardKey& board) {
        std::vector<board::Entry> all = boards_[board.level + "/" + std::to_string(board.rules)];
        std::stable_sort(all.begin(), all.end(), [](const board::Entry& a, const board::Entry& b) {
            if (value(a.time_bits) < value(b.time_bits)) return true;
            if (value(b.time_bits) < value(a.time_bits)) return false;
            return a.verified_at < b.verified_at;
        });
        for (size_t i = 0; i < all.size(); ++i) {
            all[i].rank = (int64_t)i + 1;
            // Names are looked up at each read, so a new name shows at once on entries made before
            // it.
            all[i].name = names_.count(all[i].key) != 0 ? names_[all[i].key] : "";
        }
        return all;
    }

    std::mutex mutex_;
    std::map<std::string, Held> runs_;
    // Ids in order of submission, which runs_ cannot give because a map sorts by id.
    std::vector<std::string> order_;
    std::set<std::string> nonces_;
    std::map<std::string, std::vector<board::Entry>> boards_;
    std::map<std::string, board::Level> levels_;
    std::map<std::string, std::string> names_;
    int changes_ = 0;
    int64_t clock_ = 1767600000000;
};

/*
 * Verifies submitted runs by feeding them to confined child processes and turning their JSON
 * answers into verdicts. Each worker thread owns one store connection and one process, and moves a
 * job from claim to question, answer and judgement; the verdict is written to the store only once
 * the process is busy with the following job or there is nothing for it to do. A job that gets no
 * usable answer is left to its lease, and jobs still held when stopping are released. The audit
 * sends stored entries through the same session and judgement code, one after another on the
 * calling thread.
 */
#include "board/verifier/verifier_pool.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <sodium.h>
#include <thread>
#include <vector>

#include "verify/run_replay.h"

namespace board {

namespace {

// Upper-case digits are refused: "3f800000" passes for 8 digits, "3F800000" does not.
bool is_hex(const std::string& text, size_t digits) {
    if (text.size() != digits) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Whether fd is readable within ms (the stop descriptor: the workers are to stop).
bool readable_within(int fd, int64_t ms) {
    // Without a descriptor this is a plain sleep that never reports a stop.
    if (fd < 0) {
        if (ms > 0) usleep((useconds_t)(ms * 1000));
        return false;
    }
    struct pollfd p = {fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, (int)ms);
        // A signal restarts the wait with the whole ms, so it can last longer than asked.
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (p.revents & POLLIN) != 0;
    }
}

// Writes a file whole under a name of its own and renames it into place.
bool write_whole(const std::string& path, const std::string& bytes, std::string* error) {
    // The rename is what makes the file appear under its real name, so a reader of path finds
    // either the previous content or all of the new, never a part.
    const std::string fresh = path + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = fresh + ": " + strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A write may take fewer bytes than offered or be interrupted before taking any; the loop
        // goes on from done in both cases.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = fresh + ": " + strerror(errno);
            close(fd);
            unlink(fresh.c_str());
            return false;
        }
        done += (size_t)n;
    }
    // Some file systems report a failed write only at close, so its result is checked before the
    // new file may replace the old one.
    if (close(fd) != 0 || rename(fresh.c_str(), path.c_str()) != 0) {
        *error = path + ": " + strerror(errno);
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

// Leading zeros are kept, so 0x2a gives "0000002a"; eight digits and the terminator fit in the
// buffer.
std::string hex_bits(uint32_t bits) {
    char text[12];
    snprintf(text, sizeof text, "%08x", bits);
    return text;
}

// One verifier process with a private folder (mode 0700) for the files it reads: the run
// replay of the job in hand and the shared levels it was given.
class Session {
  public:
    Session(const std::string& program, std::vector<std::string> args, const ChildLimits& limits)
        : child_(program, std::move(args), limits) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/zelto-verifier-XXXXXX";
        // mkdtemp replaces the X's in pattern itself, so pattern then holds the real path. On
        // failure folder_ stays empty, which start() reports and the destructor takes as nothing
        // to remove.
        if (mkdtemp(&pattern[0]) != nullptr) folder_ = pattern;
    }
    ~Session() {
        // The process is ended before its files go, so it can't be reading them. rmdir removes
        // only an empty folder, which is why each file written is unlinked first; a missing run or
        // .meta file does no harm.
        child_.stop();
        if (folder_.empty()) return;
        unlink((folder_ + "/run").c_str());
        for (const std::string& level : written_) {
            unlink((folder_ + "/" + level + ".level").c_str());
            unlink((folder_ + "/" + level + ".meta").c_str());
        }
        rmdir(folder_.c_str());
    }

    bool running() const { return child_.running(); }
    pid_t pid() const { return child_.pid(); }
    double cpu_seconds() const { return child_.cpu_seconds(); }

    // A fresh process, and its first answer (to an empty run replay: it has loaded the game
    // and reads requests); false with *error when it does not answer.
    bool start(int64_t timeout_ms, int stop_fd, std::string* error) {
        // A new process has been given no shared level, so each must be sent again. written_ is
        // kept, since the files of earlier processes are still in the folder and need removing at
        // the end.
        levels_.clear();
        if (folder_.empty()) {
            *error = std::string("cannot make a private folder: ") + strerror(errno);
            return false;
        }
        if (!child_.start(error)) return false;
        std::string line;
        const ChildAnswer answer = child_.send("/dev/null")
                                       ? child_.read_line(timeout_ms, stop_fd, &line)
                                       : ChildAnswer::died;
        if (answer == ChildAnswer::line &&
            line.find("\"verdict\":\"malformed: ") != std::string::npos) {
            return true;
        }
        // The status is valid only after stop(), so the process is ended before the message is
        // composed. The text "stopped" is compared by run_worker to tell a requested stop from a
        // failed start.
        child_.stop();
        const int status = child_.last_status();
        *error = answer == ChildAnswer::stopped   ? "stopped"
                 : answer == ChildAnswer::timeout ? "it did not answer in time"
                 : WIFEXITED(status) ? "it ended with status " + std::to_string(WEXITSTATUS(status))
                                     : "it was ended by signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    void stop() { child_.stop(); }
    std::string end_text() const {
        const int status = child_.last_status();
        if (WIFSIGNALED(status)) {
            return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                   strsignal(WTERMSIG(status)) + ")";
        }
        return "ended with status " + std::to_string(WEXITSTATUS(status));
    }

    // Gives the process a run replay of the level to verify (the level first, fetched from the
    // store, when it is a shared one the process has not been given); false with *error when
    // the files cannot be written or the process is gone.
    bool ask(Store& store, const std::string& level, const std::string& replay, const char* options,
             std::string* error) {
        // Only a name of 64 hex digits is looked up in the store; any other goes straight to the
        // process, which must know it by itself.
        if (is_hex(level, 64) && levels_.count(level) == 0) {
            // The disc's levels it knows from its start; a shared one comes from the store.
            const std::optional<Level> shared = store.level(level);
            if (shared) {
                const std::string base = folder_ + "/" + level;
                if (!write_whole(base + ".level", shared->level, error)) return false;
                // A .meta file left from an earlier sending of this level must not be paired with
                // the new .level when the store now has no meta.
                unlink((base + ".meta").c_str());
                if (!shared->meta.empty() && !write_whole(base + ".meta", shared->meta, error)) {
                    return false;
                }
                // Sent after both files are in place, since the process may read them from this
                // moment.
                if (!child_.send("level " + base + ".level")) return false;
                written_.insert(level);
            }
            // Also noted when the store does not have the level, so that it isn't asked again for
            // every run; forget() undoes this.
            levels_.insert(level);
        }
        const std::string run = folder_ + "/run";
        // One file name serves every run, because the next run is written only after the previous
        // one was answered or its process ended.
        if (!write_whole(run, replay, error)) return false;
        // The options carry their own trailing space, giving a request such as "--ghost
        // /tmp/zelto-verifier-XXXXXX/run". A failed send leaves *error untouched, which callers
        // use to tell a dead process from a file that could not be written.
        return child_.send(std::string(options) + run);
    }
    ChildAnswer answer(int64_t timeout_ms, int stop_fd, std::string* json) {
        return child_.read_line(timeout_ms, stop_fd, json);
    }
    // A level it was found not to know: asked of the store again for its next run (it may have
    // been shared since).
    void forget(const std::string& level) { levels_.erase(level); }

    ChildAnswer verify(Store& store, const std::string& level, const std::string& replay,
                       const char* options, int64_t timeout_ms, int stop_fd, std::string* json,
                       std::string* error) {
        if (!ask(store, level, replay, options, error)) return ChildAnswer::died;
        return answer(timeout_ms, stop_fd, json);
    }

  private:
    VerifierChild child_;
    std::string folder_;
    // Holds every hash already looked up, including those the store did not have, so it can be
    // larger than written_.
    std::set<std::string> levels_;  // the levels this process knows, by hash
    std::set<std::string> written_; // the shared levels' files in the folder
};

// Monotonic, so a change of the system's clock does not distort the measured run times.
int64_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The frames a run replay says it has (its end line), 0 when it does not say.
uint64_t replay_frames(const std::string& replay) {
    // The last such line counts, and 5 is the length of the searched text: a replay ending in
    // "\nend 5400" gives 5400. The number is the replay's own claim and serves only to estimate
    // how long a run will take.
    const size_t end = replay.rfind("\nend ");
    return end == std::string::npos ? 0 : strtoull(replay.c_str() + end + 5, nullptr, 10);
}

std::string host_name(void) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "localhost";
    return host;
}

// With the default 10 processor seconds and no watchdog set, this gives 10 * 2000 + 1000 = 21000
// ms.
int64_t watchdog_of(const PoolOptions& o) {
    return o.watchdog_ms > 0 ? o.watchdog_ms : (int64_t)(o.cpu_limit * 2000.0) + 1000;
}

// With 600 seconds of life and 10 for a run, the hard stop is 600 + 20 + 10 = 630 seconds. A
// process at 599 seconds is still given a run, and that run fits below the limit.
ChildLimits limits_for(ChildLimits limits, double life_cpu, double run_cpu) {
    // A run begun just before the process is recycled still finishes under its limit.
    limits.cpu_seconds = (uint64_t)ceil(life_cpu + 2.0 * run_cpu) + 10;
    if (!address_space_limit_usable()) limits.memory_bytes = 0;
    return limits;
}

// %g drops needless zeros: 10.0 becomes "10" and 0.5 stays "0.5".
std::string cpu_limit_text(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The pointers are borrowed from run_verifier_pool, which keeps the options and the stores until
// it has joined the threads.
struct Worker {
    const PoolOptions* options;
    Store* store;
    int slot;
    int stop_fd;
};

void log_line(FILE* log, const std::string& line) {
    if (log == nullptr) return;
    // The line is built whole and written by one call, so that lines of several workers do not mix
    // in the log.
    const std::string text = "zelto-board verify: " + line + "\n";
    fwrite(text.data(), 1, text.size(), log);
    fflush(log);
}

// The loop holds at most three jobs: job with the process, next waiting behind it, and decided
// waiting to be recorded. Each pass either ends with an answer for job or drops it; every path
// that would wait idle first calls record(), so a finished verdict is not held back until its
// lease expires.
void run_worker(const Worker& w) {
    const PoolOptions& o = *w.options;
    Session session(o.program, {"--quick", "--cpu-limit", cpu_limit_text(o.cpu_limit)},
                    limits_for(o.limits, o.recycle_cpu_seconds, o.cpu_limit));
    const std::string name = o.name + "/" + std::to_string(w.slot);
    const int64_t start_timeout = std::max<int64_t>(30000, watchdog_of(o));
    auto store_failed = [&](const std::exception& e) {
        log_line(o.log, name + ": the store: " + e.what());
    };
    // The job the process has been given, its answer awaited; the one answered before it,
    // whose verdict is recorded while the process plays the next; and the next, claimed while
    // the process plays when that is expected to take a small part of a lease, so that the
    // process waits for no claim.
    std::optional<Job> job, next;
    std::optional<std::pair<Job, Verdict>> decided;
    double ms_per_frame = 0.0; // of this worker's runs so far, by the wall; 0 before the first
    auto record = [&] {
        if (!decided) return;
        try {
            if (!w.store->finish(decided->first, decided->second)) {
                log_line(o.log, name + ": run " + decided->first.id +
                                    ": its lease ran out before its verdict; not recorded");
            }
        } catch (const std::exception& e) {
            store_failed(e);
        }
        // Cleared even when the store threw: the verdict is not retried and the job's lease
        // decides what follows. This also leaves decided empty for the next verdict.
        decided.reset();
    };
    // Its job is left to its lease: another verifier takes it, or the store rejects it once it
    // has failed three times.
    auto failed = [&](const std::string& what) {
        // The pid is read before stop(), while the process is still there, and end_text() is
        // called after it, when the status is valid.
        const pid_t pid = session.pid();
        session.stop();
        log_line(o.log, name + ": the verifier " + std::to_string(pid) + " " +
                            (what.empty() ? session.end_text() : what) + " during run " + job->id +
                            " (attempt " + std::to_string(job->attempt) + ")");
        job.reset();
    };
    auto claim = [&]() -> std::optional<Job> {
        return w.store->claim(name + "/" + std::to_string(session.pid()), o.lease_ms);
    };
    while (!readable_within(w.stop_fd, 0)) {
        if (!job) {
            // Checked only between jobs, so no run is cut short. With a recycle limit of 0 the
            // condition holds for any running process, which gives each job a fresh one.
            if (session.running() && session.cpu_seconds() >= o.recycle_cpu_seconds) {
                session.stop(); // a fresh one, well before its processor limit
            }
            if (!session.running()) {
                // Starting can take as long as start_timeout, so the verdict in hand is recorded
                // first.
                record();
                std::string error;
                if (!session.start(start_timeout, w.stop_fd, &error)) {
                    if (error == "stopped") break;
                    log_line(o.log,
                             name + ": the verifier " + o.program + " does not start: " + error);
                    readable_within(w.stop_fd, 1000);
                    continue;
                }
            }
            if (next) {
                job = std::move(next);
                // Moving from an optional leaves it engaged, so without the reset the emptied job
                // would be taken again on the next pass.
                next.reset();
            } else {
                try {
                    // Claimed once a process runs, because its pid is part of the name the claim
                    // is made under.
                    job = claim();
                } catch (const std::exception& e) {
                    store_failed(e);
                    record();
                    readable_within(w.stop_fd, 1000);
                    continue;
                }
            }
            if (!job) {
                record();
                readable_within(w.stop_fd, o.idle_ms);
                continue;
            }
            std::string error;
            if (!session.ask(*w.store, job->board.level, job->replay, "--ghost ", &error)) {
                // An empty error means the process was gone when written to; failed() then reports
                // how it ended.
                failed(error.empty() ? "" : "was not given the run: " + error);
                continue;
            }
        }
        const int64_t asked = now_ms();
        const double frames = (double)replay_frames(job->replay);
        // The process already has its next run here, so the store's work on the previous verdict
        // costs it no waiting.
        record();
        // Nothing is claimed ahead until one run has been measured. At 0.5 ms a frame and a lease
        // of 30000 ms, a run of 6000 frames is expected to take 3000 ms, under the 7500 allowed,
        // so another job is claimed; one of 20000 frames (10000 ms) is played first, lest the
        // waiting job use up its lease.
        if (o.claim_ahead && !next && ms_per_frame > 0.0 &&
            frames * ms_per_frame < (double)o.lease_ms / 4.0) {
            try {
                next = claim();
            } catch (const std::exception& e) {
                // The job being played is not affected; the next pass tries an ordinary claim.
                store_failed(e);
            }
        }
        std::string json;
        const ChildAnswer answer = session.answer(watchdog_of(o), w.stop_fd, &json);
        // job stays set, so it is released below rather than left to its lease.
        if (answer == ChildAnswer::stopped) break;
        Verdict verdict;
        if (answer != ChildAnswer::line) {
            failed(answer == ChildAnswer::timeout ? "took too long and was ended" : "");
            continue;
        }
        if (!judge_verdict(*job, json, &verdict)) {
            failed("gave an answer that is not a verdict");
            continue;
        }
        // The time spent recording and claiming since the question is included. A replay that
        // states no frames counts as one, which avoids dividing by zero.
        const double measured = (double)(now_ms() - asked) / std::max(frames, 1.0);
        // Recent runs weigh more, but a single slow one moves the estimate little: 0.5 followed by
        // a measured 1.0 gives 0.6.
        ms_per_frame = ms_per_frame > 0.0 ? 0.8 * ms_per_frame + 0.2 * measured : measured;
        // Must come before the job is moved from, as it reads the job's level.
        if (verdict.reason == "level not found") session.forget(job->board.level);
        decided.emplace(std::move(*job), std::move(verdict));
        job.reset();
    }
    // Stopping: the verdict in hand is recorded, the jobs in hand given back at once.
    record();
    for (std::optional<Job>* held : {&job, &next}) {
        if (!*held) continue;
        try {
            w.store->release(**held);
        } catch (const std::exception& e) {
            store_failed(e);
        }
    }
}

} // namespace

std::string program_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink adds no terminator; one byte was kept free for it.
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (slash != nullptr) *slash = '\0';
    return path;
}

// The return value says whether the line was an answer at all, not whether the run passed. A
// refusal returns true with verified false and a reason, and is recorded; false makes the worker
// treat the process as failed and leave the job to its lease.
bool judge_verdict(const Job& job, const std::string& json, Verdict* verdict) {
    // With exceptions off, bad JSON gives a discarded value, which is_object() then refuses.
    const nlohmann::json line = nlohmann::json::parse(json, nullptr, false);
    if (!line.is_object() || !line.contains("verdict") || !line["verdict"].is_string() ||
        !line.contains("rules") || !line["rules"].is_number_unsigned()) {
        return false;
    }
    *verdict = Verdict{};
    const std::string said = line["verdict"].get<std::string>();
    // The time travels as the eight hex digits of its bits, so it is compared exactly, with no
    // rounding through decimal text. A missing or misshapen time fails only a run that claims to
    // be verified.
    const bool timed = line.contains("time_bits") && line["time_bits"].is_string() &&
                       is_hex(line["time_bits"].get<std::string>(), 8);
    if (timed) {
        verdict->time_bits =
            (uint32_t)strtoul(line["time_bits"].get<std::string>().c_str(), nullptr, 16);
    }
    // The verifier's own words become the reason, which is how run_worker recognises "level not
    // found".
    if (said != "verified") {
        verdict->reason = said.empty() ? "not verified" : said;
        return true;
    }
    // A missing level becomes an empty string, so the comparison below decides it like any other
    // level.
    const std::string level =
        line.contains("level") && line["level"].is_string() ? line["level"].get<std::string>() : "";
    if (level != job.board.level) {
        verdict->reason = "the run is of another level";
    } else if (line["rules"].get<uint64_t>() != job.board.rules ||
               job.board.rules != RUN_RULES_VERSION) {
        verdict->reason = "other rules";
    } else if (!timed || verdict->time_bits != job.time_bits) {
        verdict->reason = "the time is not the run's";
    } else {
        verdict->verified = true;
        verdict->reason = "verified";
        if (line.contains("ghost") && line["ghost"].is_string()) {
            verdict->ghost = line["ghost"].get<std::string>();
        }
    }
    return true;
}

int run_verifier_pool(const PoolOptions& options, const StoreOpener& open, int stop_fd) {
    // A copy, because the defaults are filled in here and every worker points to it until the
    // joins below.
    PoolOptions o = options;
    if (o.name.empty()) o.name = host_name() + ":" + std::to_string(getpid());
    if (o.verifiers < 1) o.verifiers = 1;
    // A verifier that is gone shows as a write that fails, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    if (access(o.program.c_str(), X_OK) != 0) {
        log_line(o.log, "the verifier " + o.program + ": " + strerror(errno));
        return 1;
    }
    std::vector<std::unique_ptr<Store>> stores;
    try {
        // All stores are opened before any thread starts, so a failure here can return at once
        // with nothing to wind down.
        for (int i = 0; i < o.verifiers; ++i) stores.push_back(open());
    } catch (const std::exception& e) {
        log_line(o.log, std::string("the store: ") + e.what());
        return 1;
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < o.verifiers; ++i) {
        // Slots count from 1 and make each worker's name distinct, as in "host:812/2" for the
        // second.
        threads.emplace_back(run_worker, Worker{&o, stores[(size_t)i].get(), i + 1, stop_fd});
    }
    for (std::thread& t : threads) t.join();
    return 0;
}

int audit_store(Store& store, const AuditOptions& options) {
    FILE* out = options.out;
    signal(SIGPIPE, SIG_IGN);
    // A negative result is the only failure; 1 means the library was already initialised.
    if (sodium_init() < 0) {
        fprintf(out, "audit: libsodium does not start\n");
        return -1;
    }
    // One process serves the whole audit, so its processor limit is based on an hour: 3600 + 2 *
    // 60 + 10 = 3730 seconds at the default run limit.
    Session session(options.program, {"--full", "--cpu-limit", cpu_limit_text(options.cpu_limit)},
                    limits_for(options.limits, 3600.0, options.cpu_limit));
    const int64_t timeout = (int64_t)(options.cpu_limit * 2000.0) + 1000;
    std::string error;
    if (!session.start(std::max<int64_t>(30000, timeout), -1, &error)) {
        fprintf(out, "audit: the verifier %s does not start: %s\n", options.program.c_str(),
                error.c_str());
        return -1;
    }
    const std::vector<std::pair<BoardKey, Entry>> entries = store.entries();
    int failed = 0;
    for (const auto& [board, entry] : entries) {
        std::string reason;
        const std::optional<std::string> replay = store.replay(entry.run);
        unsigned char hash[32];
        if (replay) {
            crypto_generichash(hash, sizeof hash, (const unsigned char*)replay->data(),
                               replay->size(), nullptr, 0);
        }
        char id[65] = {};
        sodium_bin2hex(id, sizeof id, hash, sizeof hash);
        if (!replay) {
            reason = "its run replay is not held";
        } else if (entry.run != id) {
            reason = "its run replay is not the run's (another hash)";
        } else {
            // After an entry that ended the process, the next one that needs it gets a new one. If
            // that can't start, the audit gives up without a summary.
            if (!session.running() && !session.start(timeout, -1, &error)) {
                fprintf(out, "audit: the verifier %s does not start: %s\n", options.program.c_str(),
                        error.c_str());
                return -1;
            }
            // The stored entry is put in the form of a claimed job, so that judge_verdict applies
            // the same tests of level, rules and time as when a run is first judged.
            Job job;
            job.id = entry.run;
            job.key = entry.key;
            job.board = board;
            job.time_bits = entry.time_bits;
            std::string json;
            Verdict verdict;
            const ChildAnswer answer =
                session.verify(store, board.level, *replay, "--ghost ", timeout, -1, &json, &error);
            if (answer != ChildAnswer::line || !judge_verdict(job, json, &verdict)) {
                // Whatever went wrong, the process is not used again: a late answer would
                // otherwise be read as the answer to the next entry.
                session.stop();
                reason = "the verifier failed on it (" +
                         (error.empty() ? session.end_text() : error) + ")";
            } else if (!verdict.verified) {
                reason = verdict.reason;
            } else {
                const std::optional<std::string> ghost = store.ghost(entry.run);
                // A ghost that is absent or empty in the store is not counted against the entry;
                // only one that differs is.
                if (ghost && !ghost->empty() && *ghost != verdict.ghost) {
                    reason = "its ghost is not the run's";
                }
            }
        }
        if (!reason.empty()) ++failed;
        float time = 0.0f;
        // The stored bits are copied into a float only to print them; 0x3f800000 prints as 1.000
        // s.
        memcpy(&time, &entry.time_bits, sizeof time);
        fprintf(out, "%s/%u #%lld %s %.3f s (%s) run %s: %s\n", board.level.c_str(), board.rules,
                (long long)entry.rank, entry.name.empty() ? "-" : entry.name.c_str(), (double)time,
                hex_bits(entry.time_bits).c_str(), entry.run.c_str(),
                reason.empty() ? "verified" : reason.c_str());
    }
    fprintf(out, "audit: %zu entries, %zu verified, %d not\n", entries.size(),
            entries.size() - (size_t)failed, failed);
    fflush(out);
    return failed;
}

} // namespace board

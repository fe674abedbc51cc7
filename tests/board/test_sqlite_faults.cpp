// The SQLite store under faults: a disk that fills (or fails once) at every write in turn, a
// process killed in the middle of its transactions, another process holding the file, and the
// paths it must refuse. Whatever happens, what the store acknowledged is there when the file
// is opened again, and no run is there by half.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/store/store.h"

namespace fs = std::filesystem;
using board::Job;
using board::RunState;
using board::Store;
using board::StoreError;
using board::Submission;
using board::SubmitOutcome;

namespace {

// ---------------------------------------------------------------- a VFS that fails writes

// Counts the writes, syncs and truncations of every file SQLite opens and, from the call
// numbered fail_at on, fails them: every one after (a disk that stays full) or that one only.
struct Faults {
    std::atomic<int64_t> calls{0};
    std::atomic<int64_t> fail_at{0}; // 0: none fail
    std::atomic<bool> persistent{true};
    std::atomic<int> write_error{SQLITE_FULL};
    std::atomic<int64_t> failed{0};
    std::atomic<bool> only_writes{false}; // syncs and truncations neither counted nor failed
};
Faults faults;

sqlite3_vfs* real_vfs = nullptr;

struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<FaultFile*>(file)->real;
}

// Whether this write-like call fails.
bool fails_now() {
    int64_t call = ++faults.calls;
    int64_t at = faults.fail_at.load();
    if (at == 0) return false;
    bool fail = faults.persistent ? call >= at : call == at;
    if (fail) ++faults.failed;
    return fail;
}

int fault_close(sqlite3_file* file) {
    sqlite3_file* real = real_of(file);
    int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return rc;
}
int fault_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    return real_of(file)->pMethods->xRead(real_of(file), data, amount, offset);
}
int fault_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    if (fails_now()) return faults.write_error.load();
    return real_of(file)->pMethods->xWrite(real_of(file), data, amount, offset);
}
int fault_truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (!faults.only_writes && fails_now()) return SQLITE_IOERR_TRUNCATE;
    return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int fault_sync(sqlite3_file* file, int flags) {
    if (!faults.only_writes && fails_now()) return SQLITE_IOERR_FSYNC;
    return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int fault_file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int fault_lock(sqlite3_file* file, int lock) {
    return real_of(file)->pMethods->xLock(real_of(file), lock);
}
int fault_unlock(sqlite3_file* file, int lock) {
    return real_of(file)->pMethods->xUnlock(real_of(file), lock);
}
int fault_check_lock(sqlite3_file* file, int* held) {
    return real_of(file)->pMethods->xCheckReservedLock(real_of(file), held);
}
int fault_file_control(sqlite3_file* file, int op, void* arg) {
    return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int fault_sector_size(sqlite3_file* file) {
    return real_of(file)->pMethods->xSectorSize(real_of(file));
}
int fault_device(sqlite3_file* file) {
    return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}
int fault_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return real_of(file)->pMethods->xShmMap(real_of(file), page, size, extend, out);
}
int fault_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void fault_shm_barrier(sqlite3_file* file) {
    real_of(file)->pMethods->xShmBarrier(real_of(file));
}
int fault_shm_unmap(sqlite3_file* file, int delete_flag) {
    return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}
int fault_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return real_of(file)->pMethods->xFetch(real_of(file), offset, amount, out);
}
int fault_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real_of(file)->pMethods->xUnfetch(real_of(file), offset, page);
}

const sqlite3_io_methods fault_methods = {
    3,
    fault_close,
    fault_read,
    fault_write,
    fault_truncate,
    fault_sync,
    fault_file_size,
    fault_lock,
    fault_unlock,
    fault_check_lock,
    fault_file_control,
    fault_sector_size,
    fault_device,
    fault_shm_map,
    fault_shm_lock,
    fault_shm_barrier,
    fault_shm_unmap,
    fault_fetch,
    fault_unfetch,
};

int fault_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    FaultFile* wrapper = reinterpret_cast<FaultFile*>(file);
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    wrapper->real->pMethods = nullptr;
    int rc = real_vfs->xOpen(real_vfs, name, wrapper->real, flags, out_flags);
    file->pMethods = wrapper->real->pMethods ? &fault_methods : nullptr;
    return rc;
}
int fault_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    return real_vfs->xDelete(real_vfs, name, sync_dir);
}
int fault_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real_vfs->xAccess(real_vfs, name, flags, out);
}
int fault_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return real_vfs->xFullPathname(real_vfs, name, size, out);
}
int fault_randomness(sqlite3_vfs*, int size, char* out) {
    return real_vfs->xRandomness(real_vfs, size, out);
}
int fault_sleep(sqlite3_vfs*, int microseconds) {
    return real_vfs->xSleep(real_vfs, microseconds);
}
int fault_current_time(sqlite3_vfs*, double* now) {
    return real_vfs->xCurrentTime(real_vfs, now);
}
int fault_last_error(sqlite3_vfs*, int size, char* out) {
    return real_vfs->xGetLastError(real_vfs, size, out);
}
int fault_current_time64(sqlite3_vfs*, sqlite3_int64* now) {
    return real_vfs->xCurrentTimeInt64(real_vfs, now);
}

sqlite3_vfs fault_vfs{};

// Makes the faulty VFS every new connection's, the store's included.
void install_fault_vfs() {
    if (real_vfs) return;
    real_vfs = sqlite3_vfs_find(nullptr);
    ASSERT_TRUE(real_vfs);
    fault_vfs.iVersion = 2;
    fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
    fault_vfs.mxPathname = real_vfs->mxPathname;
    fault_vfs.zName = "zelto-faults";
    fault_vfs.xOpen = fault_open;
    fault_vfs.xDelete = fault_delete;
    fault_vfs.xAccess = fault_access;
    fault_vfs.xFullPathname = fault_full_pathname;
    fault_vfs.xRandomness = fault_randomness;
    fault_vfs.xSleep = fault_sleep;
    fault_vfs.xCurrentTime = fault_current_time;
    fault_vfs.xGetLastError = fault_last_error;
    fault_vfs.xCurrentTimeInt64 = fault_current_time64;
    ASSERT_EQ(sqlite3_vfs_register(&fault_vfs, 1), SQLITE_OK);
}

// ---------------------------------------------------------------- the runs

std::string hex_of(uint64_t n, size_t digits, char tag) {
    char number[17];
    snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(n));
    std::string text(digits, '0');
    text[0] = tag;
    for (size_t i = 0; i < 16; ++i) text[digits - 16 + i] = number[i];
    return text;
}

const board::BoardKey level_a{hex_of(1, 64, 'e'), 3};

// Run n's replay: `size` bytes that say whose they are all along, so a half-written one shows.
std::string replay_of(uint64_t n, size_t size) {
    std::string bytes;
    bytes.reserve(size);
    std::mt19937 noise(static_cast<uint32_t>(n));
    while (bytes.size() < size) bytes += static_cast<char>(noise() & 0xff);
    return bytes;
}

Submission submission(uint64_t n, size_t replay_size) {
    Submission run;
    run.id = hex_of(n, 64, 'r');
    run.key = hex_of(n % 7, 64, 'b');
    run.board = level_a;
    run.time_bits = 0x41200000u + static_cast<uint32_t>(n);
    run.nonce = hex_of(n, 32, 'c');
    run.signature = hex_of(n, 128, 'd');
    run.replay = replay_of(n, replay_size);
    run.address = "127.0.0.1";
    return run;
}

board::Verdict verdict_for(const Job& job, bool verified) {
    board::Verdict verdict;
    verdict.verified = verified;
    verdict.reason = verified ? "verified" : "not steady";
    verdict.time_bits = job.time_bits;
    verdict.ghost = "0.000,16,32,standr";
    return verdict;
}

fs::path fresh_folder(const std::string& name) {
    fs::path folder = fs::path(ZELTO_BINARY_DIR) / "tests" / "board-stores" /
                      (name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// PRAGMA integrity_check's answer, by a connection of its own.
std::string integrity(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, "unix") == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return answer;
}

// What a store acknowledged, to find again after it is opened anew.
struct Acknowledged {
    std::map<uint64_t, size_t> runs; // run n, its replay's size
    std::map<uint64_t, bool> verdicts;
    std::map<std::string, std::string> names;
    std::set<std::string> levels;
};

// Every acknowledged thing is there; every run there is whole; a run is verified exactly when
// an entry names it (each key's best: the runs here get slower as n grows, so the first
// verified run of a key is its entry).
void check_reopened(const fs::path& file, const Acknowledged& acked, uint64_t runs_tried,
                    size_t replay_size) {
    EXPECT_EQ(integrity(file), "ok");
    std::unique_ptr<Store> store = board::open_store("sqlite:" + file.string());
    for (const auto& [n, size] : acked.runs) {
        EXPECT_EQ(store->replay(hex_of(n, 64, 'r')), replay_of(n, size))
            << "acknowledged run " << n << " lost or changed";
    }
    for (const auto& [n, verified] : acked.verdicts) {
        std::optional<board::RunStatus> status = store->run(hex_of(n, 64, 'r'));
        ASSERT_TRUE(status) << "run " << n;
        EXPECT_EQ(status->state, verified ? RunState::verified : RunState::rejected)
            << "acknowledged verdict of run " << n << " lost";
    }
    for (const auto& [key, name] : acked.names) {
        EXPECT_EQ(store->name(key), name) << "an acknowledged name lost";
    }
    for (const std::string& hash : acked.levels) {
        EXPECT_TRUE(store->level(hash)) << "an acknowledged level lost";
    }
    std::set<std::string> entry_runs;
    for (const auto& [on, entry] : store->entries()) entry_runs.insert(entry.run);
    EXPECT_EQ(store->top(level_a, 0, 0).total, static_cast<int64_t>(entry_runs.size()))
        << "the board's total is not its entries";
    std::map<std::string, int> verified_of_key;
    for (uint64_t n = 1; n <= runs_tried; ++n) {
        std::string id = hex_of(n, 64, 'r');
        std::optional<board::RunStatus> status = store->run(id);
        if (!status) continue;
        std::optional<std::string> replay = store->replay(id);
        ASSERT_TRUE(replay) << "run " << n << " without its replay";
        EXPECT_EQ(*replay, replay_of(n, replay->size())) << "run " << n << "'s replay is not whole";
        if (!acked.runs.count(n)) {
            EXPECT_EQ(replay->size(), replay_size);
        }
        bool first_of_key =
            status->state == RunState::verified && verified_of_key[status->key]++ == 0;
        EXPECT_EQ(entry_runs.count(id) == 1, first_of_key)
            << "run " << n << " is " << board::run_state_name(status->state)
            << (entry_runs.count(id) ? " with" : " without") << " an entry";
    }
}

// ---------------------------------------------------------------- a failing disk

struct DiskCase {
    const char* what;
    bool persistent; // every write from the failing one on fails (a full disk), or that one
    int error;
    const char* message; // in what() of the first failure
};

class SqliteDisk : public ::testing::TestWithParam<DiskCase> {
  protected:
    void SetUp() override { install_fault_vfs(); }
    void TearDown() override { faults.fail_at = 0; }
};

// The store's work, one call after another: each either acknowledged or refused with a clear
// StoreError, never half done.
TEST_P(SqliteDisk, AtEveryWriteInTurn) {
    const DiskCase& c = GetParam();
    fs::path folder = fresh_folder(std::string("disk-") + (c.persistent ? "full" : "error"));
    constexpr size_t replay_size = 3000;
    int64_t rounds = 0;
    for (int64_t at = 1; at < 2000; ++at) {
        SCOPED_TRACE("writes fail from call " + std::to_string(at));
        fs::path file = folder / ("board-" + std::to_string(at) + ".sqlite");
        faults.calls = 0;
        faults.failed = 0;
        faults.persistent = c.persistent;
        faults.only_writes = c.persistent;
        faults.write_error = c.error;
        faults.fail_at = at;

        Acknowledged acked;
        std::vector<std::string> errors;
        std::unique_ptr<Store> store;
        auto attempt = [&](auto&& call) {
            try {
                call();
                return true;
            } catch (const StoreError& e) {
                errors.push_back(e.what());
                return false;
            }
        };
        attempt([&] { store = board::open_store("sqlite:" + file.string()); });
        uint64_t tried = 0;
        auto work = [&] {
            for (uint64_t n = tried + 1; n <= tried + 3; ++n) {
                attempt([&] {
                    if (store->submit(submission(n, replay_size)) == SubmitOutcome::accepted) {
                        acked.runs[n] = replay_size;
                    }
                });
            }
            tried += 3;
            for (int j = 0; j < 2; ++j) {
                std::optional<Job> job;
                attempt([&] { job = store->claim("verifier", 60000); });
                if (!job) continue;
                bool verified = j == 0;
                uint64_t n = std::stoull(job->id.substr(48), nullptr, 16);
                attempt([&] {
                    if (store->finish(*job, verdict_for(*job, verified))) {
                        acked.verdicts[n] = verified;
                    }
                });
            }
            std::string key = hex_of(tried, 64, 'b');
            attempt([&] {
                if (store->set_name(key, "name " + std::to_string(tried), hex_of(tried, 32, 'f'))) {
                    acked.names[key] = "name " + std::to_string(tried);
                }
            });
            board::Level level{hex_of(tried, 64, 'a'), std::string(2000, 'L'), "meta"};
            attempt([&] {
                if (store->put_level(level)) acked.levels.insert(level.hash);
            });
        };
        if (store) work();
        bool fired = faults.failed.load() > 0;
        faults.fail_at = 0;
        size_t errors_while_failing = errors.size();
        if (store) {
            // Space again: the same store carries on.
            work();
            EXPECT_EQ(errors.size(), errors_while_failing)
                << "the store failed after the disk came back: " << errors.back();
        }
        ASSERT_EQ(errors_while_failing == 0, !fired) << "a failed write went unreported";
        if (!errors.empty()) {
            EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
        }
        for (const std::string& e : errors) EXPECT_EQ(e.find('\n'), std::string::npos) << e;
        store.reset();
        check_reopened(file, acked, tried, replay_size);
        fs::remove(file);
        fs::remove(file.string() + "-wal");
        fs::remove(file.string() + "-shm");
        ++rounds;
        if (HasFailure()) return;
        if (!fired) break; // the whole work wrote fewer than `at` times
    }
    EXPECT_GT(rounds, 20) << "the store's work wrote suspiciously seldom";
    EXPECT_LT(rounds, 1999) << "the work never got through without a fault";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SqliteDisk,
    ::testing::Values(DiskCase{"full", true, SQLITE_FULL, "database or disk is full"},
                      DiskCase{"error", false, SQLITE_IOERR_WRITE, "disk I/O error"}),
    [](const ::testing::TestParamInfo<DiskCase>& param) { return std::string(param.param.what); });

// ---------------------------------------------------------------- a process killed

// A child submits and verifies runs as fast as it can, saying each one the store acknowledged;
// it is killed at a random moment. Opened again, the file holds every acknowledged run whole
// and nothing by half. Rounds on the same file, each child picking up where the last died.
TEST(SqliteKilled, InTheMiddleOfItsTransactions) {
    fs::path folder = fresh_folder("killed");
    fs::path file = folder / "board.sqlite";
    constexpr size_t replay_size = 64 * 1024;
    std::mt19937 random(12345);
    Acknowledged acked;
    uint64_t next = 1;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        uint64_t first = next;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_ends[0]);
            std::unique_ptr<Store> store = board::open_store("sqlite:" + file.string());
            for (uint64_t n = first;; ++n) {
                if (store->submit(submission(n, replay_size)) == SubmitOutcome::accepted) {
                    std::string line = "run " + std::to_string(n) + "\n";
                    if (write(pipe_ends[1], line.data(), line.size()) < 0) _exit(1);
                }
                if (n % 3 == 0) {
                    std::optional<Job> job = store->claim("verifier", 60000);
                    if (job && store->finish(*job, verdict_for(*job, true))) {
                        std::string line = "verified " + job->id.substr(48) + "\n";
                        if (write(pipe_ends[1], line.data(), line.size()) < 0) _exit(1);
                    }
                }
            }
        }
        close(pipe_ends[1]);
        FILE* from_child = fdopen(pipe_ends[0], "r");
        ASSERT_TRUE(from_child);
        int until = std::uniform_int_distribution<int>(2, 25)(random);
        char line[128];
        std::vector<std::string> said;
        while (static_cast<int>(said.size()) < until && fgets(line, sizeof line, from_child)) {
            said.push_back(line);
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
        // What it wrote before it died, it wrote once the store had acknowledged it.
        while (fgets(line, sizeof line, from_child)) said.push_back(line);
        fclose(from_child);
        for (const std::string& l : said) {
            if (l.rfind("run ", 0) == 0) {
                acked.runs[std::stoull(l.substr(4))] = replay_size;
            } else if (l.rfind("verified ", 0) == 0) {
                acked.verdicts[std::stoull(l.substr(9), nullptr, 16)] = true;
            }
        }
        next += 1000;
        check_reopened(file, acked, next - 1, replay_size);
        if (HasFailure()) return;
    }
    EXPECT_GT(acked.runs.size(), 16u);
    if (!HasFailure()) fs::remove_all(folder); // 64 KiB a run: kept only to look into a failure
}

// ---------------------------------------------------------------- the file held

// Another process's transaction holds the file: the store waits for it rather than failing.
TEST(SqliteBusy, WaitsForAnotherWriter) {
    fs::path folder = fresh_folder("busy");
    fs::path file = folder / "board.sqlite";
    std::unique_ptr<Store> store = board::open_store("sqlite:" + file.string());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store->submit(submission(1, 100)), SubmitOutcome::accepted);
    auto waited = std::chrono::steady_clock::now() - start;
    later.join();
    sqlite3_close(other);
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << "the store did not wait for the lock";
    EXPECT_EQ(store->pending(), 1);
}

// ---------------------------------------------------------------- processes at once

// Processes that make the file together, at the same moment, then submit and verify through
// it at once (servers and verifiers on one host): every run is there once, each decided once.
TEST(SqliteProcesses, MakeAndShareOneFile) {
    fs::path folder = fresh_folder("processes");
    fs::path file = folder / "board.sqlite";
    constexpr int processes = 4;
    constexpr uint64_t runs_each = 25;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(start[1]);
            char go = 0;
            if (read(start[0], &go, 1) < 0) _exit(2);
            try {
                std::unique_ptr<Store> store = board::open_store("sqlite:" + file.string());
                for (uint64_t i = 0; i < runs_each; ++i) {
                    uint64_t n = static_cast<uint64_t>(p) * 1000 + i + 1;
                    if (store->submit(submission(n, 500)) != SubmitOutcome::accepted) _exit(3);
                    std::optional<Job> job = store->claim("verifier-" + std::to_string(p), 60000);
                    if (job && !store->finish(*job, verdict_for(*job, true))) _exit(4);
                }
                while (std::optional<Job> job = store->claim("verifier", 60000)) {
                    if (!store->finish(*job, verdict_for(*job, true))) _exit(4);
                }
            } catch (const StoreError& e) {
                fprintf(stderr, "process %d: %s\n", p, e.what());
                _exit(5);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]); // every child's read returns at once
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a process failed: " << status;
    }
    std::unique_ptr<Store> store = board::open_store("sqlite:" + file.string());
    EXPECT_EQ(store->pending(), 0);
    for (int p = 0; p < processes; ++p) {
        for (uint64_t i = 0; i < runs_each; ++i) {
            uint64_t n = static_cast<uint64_t>(p) * 1000 + i + 1;
            std::optional<board::RunStatus> status = store->run(hex_of(n, 64, 'r'));
            ASSERT_TRUE(status) << "run " << n << " lost";
            EXPECT_EQ(status->state, RunState::verified) << "run " << n;
            EXPECT_EQ(status->attempts, 1) << "run " << n << " handed out twice";
        }
    }
    EXPECT_EQ(integrity(file), "ok");
}

// ---------------------------------------------------------------- paths refused

TEST(SqlitePaths, RefusedInOneLine) {
    fs::path folder = fresh_folder("paths");
    fs::path garbage = folder / "not-a-database";
    std::ofstream(garbage) << std::string(8192, 'x');
    fs::create_directories(folder / "a-folder");
    struct Case {
        std::string where;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"sqlite:" + (folder / "missing" / "board.sqlite").string(), "does not exist"},
        {(folder / "missing" / "board.sqlite").string(), "does not exist"},
        {"sqlite:" + (folder / "a-folder").string(), "is a folder"},
        {"sqlite:", "needs the path of a file"},
        {"", "needs the path of a file"},
        {"sqlite::memory:", "needs the path of a file"},
        {"sqlite:" + garbage.string(), "not a database"},
        {"mysql://localhost/board", "no store driver for 'mysql://'"},
#ifndef ZELTO_BOARD_POSTGRESQL
        {"postgresql://localhost/board", "without the PostgreSQL driver"},
        {"postgres://user:secret@localhost/board", "without the PostgreSQL driver"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.where + "'");
        try {
            board::open_store(c.where);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            EXPECT_EQ(message.find("secret"), std::string::npos) << "a password shown: " << message;
        }
    }
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_EQ(fs::file_size(garbage), 8192u) << "a file that is not a store was changed";
}

// A file the store may not write: refused when opened, not at the first submission. Tried by
// a user that may not write it (nobody, when the tests run as root).
TEST(SqlitePaths, ReadOnlyFileRefused) {
    fs::path folder = fresh_folder("read-only");
    fs::path file = folder / "board.sqlite";
    board::open_store("sqlite:" + file.string()).reset();
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_ends[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        // A build folder under a private one (mktemp -d's, mode 0700) the other user cannot
        // reach at all: nothing to try there.
        if (access(folder.c_str(), X_OK) != 0) {
            if (write(pipe_ends[1], "unreachable", 11) < 0) _exit(3);
            _exit(0);
        }
        std::string said = "opened";
        try {
            board::open_store("sqlite:" + file.string());
        } catch (const StoreError& e) {
            said = e.what();
        }
        if (write(pipe_ends[1], said.data(), said.size()) < 0) _exit(3);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string said;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
    if (said == "unreachable") {
        GTEST_SKIP() << folder << " is not reachable by the user that may not write the file";
    }
    EXPECT_NE(said.find("read-only"), std::string::npos) << said;
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
}

} // namespace

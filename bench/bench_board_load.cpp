// The boards' load for the benchmarks (bench/board_reads.sh, bench/board_submit.sh): not a
// Google Benchmark, a program of two commands.
//
//   bench_board_load fill --store S --board LEVEL/RULES --entries N
//       puts N verified entries on the board straight through the store (one key each, a name
//       each, times 10 s and up), for the read benchmark. No verifier sees them.
//   bench_board_load submit --server URL --store S --runs FILE [--rate R] [--seconds T]
//                           [--keys K] [--wait W]
//       posts R signed runs a second for T seconds (open loop: the i-th at i/R s, however slow
//       the answers), then waits up to W seconds for the queue to drain and prints, from the
//       store's verdicts, how long each run took from its sending to its verdict. FILE holds
//       zelto-verify's JSON lines for verified run replays (their "file" and "time_bits"); each
//       post is one of them with its build line made unique (so that no two posts are the same
//       run: the frames, and so the verifier's work, are the run's own), signed by one of K keys
//       (ed25519, as docs/boards.md says) over a fresh nonce.
#include <sodium.h>
#include <stdio.h>
#include <string.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/store/store.h"

namespace {

using Clock = std::chrono::system_clock;

// Reads the wall clock and not a steady one, because submit subtracts this from the store's
// decided_at; both have to count milliseconds from the same epoch for the latency to mean
// anything.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// Two lower-case digits a byte, high half first: the byte 0xAF becomes "af", so the text is twice
// as long as the input.
std::string hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// An unkeyed 32-byte BLAKE2b digest as 64 hex digits. Both commands use it as a run's id, so
// replays that differ in one byte get different ids.
std::string blake2b_hex(const std::string& bytes) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    return hex(digest, sizeof digest);
}

// The argument counts bytes, not digits: random_hex(16) gives a nonce of 32 digits.
std::string random_hex(size_t bytes) {
    std::vector<unsigned char> data(bytes);
    randombytes_buf(data.data(), data.size());
    return hex(data.data(), data.size());
}

// The secret half stays raw because libsodium signs with it in that form; the public half is
// needed just as text, for the store and the JSON bodies.
struct Key {
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    std::string public_hex;
};

Key new_key() {
    Key key;
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(public_key, key.secret);
    key.public_hex = hex(public_key, sizeof public_key);
    return key;
}

// The signature is detached, so the message is not part of the result: 64 bytes, returned as 128
// hex digits. The null pointer declines the length, which is fixed.
std::string sign(const Key& key, const std::string& message) {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), key.secret);
    return hex(signature, sizeof signature);
}

// Exits with 2, which keeps a failure to run apart from the 1 that submit returns for a
// disappointing result. As it does not return, callers need no return value after it.
[[noreturn]] void fail(const std::string& why) {
    fprintf(stderr, "bench_board_load: %s\n", why.c_str());
    exit(2);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options after the command: --name value pairs.
std::map<std::string, std::string> options(int argc, char** argv, int first) {
    std::map<std::string, std::string> found;
    // Steps over name and value together, so "--rate 50" is stored as found["rate"] = "50". A last
    // name without a value fails, and a name given twice keeps its later value.
    for (int i = first; i < argc; i += 2) {
        if (strncmp(argv[i], "--", 2) != 0 || i + 1 >= argc)
            fail(std::string("bad option ") + argv[i]);
        found[argv[i] + 2] = argv[i + 1];
    }
    return found;
}

// A null fallback marks the option as required; fail ends the program, so the null is never turned
// into a string.
std::string option(const std::map<std::string, std::string>& given, const std::string& name,
                   const char* fallback = nullptr) {
    const auto at = given.find(name);
    if (at != given.end()) return at->second;
    if (fallback == nullptr) fail("--" + name + " is needed");
    return fallback;
}

// The fallback passes through the same parsing and range check as a given value. Text such as
// "12x" stops strtol at the x and is refused, and a number too large for a long is clamped to the
// largest long, which is above the limits used here.
long number(const std::map<std::string, std::string>& given, const std::string& name,
            const char* fallback, long low, long high) {
    const std::string text = option(given, name, fallback);
    char* end = nullptr;
    const long value = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) {
        fail("--" + name + " must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high));
    }
    return value;
}

board::BoardKey parse_board(const std::string& text) {
    const size_t slash = text.find('/');
    // A text with no slash fails here too, since npos is not 64 either.
    if (slash != 64) fail("--board must be <64 hex digits>/<rules>");
    board::BoardKey key;
    key.level = text.substr(0, 64);
    // stoul throws when no number follows the slash; main's catch turns that into an ordinary
    // failure message.
    key.rules = static_cast<uint32_t>(std::stoul(text.substr(65)));
    return key;
}

int fill(const std::map<std::string, std::string>& given) {
    const std::unique_ptr<board::Store> store = board::open_store(option(given, "store"));
    const board::BoardKey on = parse_board(option(given, "board"));
    const long entries = number(given, "entries", nullptr, 1, 10000000);
    for (long i = 0; i < entries; ++i) {
        const Key key = new_key();
        char name[32];
        snprintf(name, sizeof name, "runner %06ld", i);
        store->set_name(key.public_hex, name, random_hex(16));
        board::Submission run;
        // The id depends on i alone through this text, so entries within one fill differ, while a
        // second fill makes the same ids again under new keys.
        run.replay = "zelto-run 1\nbuild bench fill " + std::to_string(i) + "\n";
        run.id = blake2b_hex(run.replay);
        run.key = key.public_hex;
        run.board = on;
        // Each entry is a hundredth of a second slower than the one before: entry 0 takes 10 s,
        // entry 250 takes 12.5 s.
        const float seconds = 10.0f + static_cast<float>(i) * 0.01f;
        // Copies the float's bit pattern, not its value: 10.0f is stored as 0x41200000, where a
        // cast would store 10.
        memcpy(&run.time_bits, &seconds, sizeof seconds);
        run.nonce = random_hex(16);
        run.signature = std::string(128, '0');
        run.address = "127.0.0.1";
        if (store->submit(run) != board::SubmitOutcome::accepted)
            fail("the store refused entry " + std::to_string(i));
        // Each run is claimed right after it is submitted, so the queue must be empty at the start
        // and no verifier may work on this store meanwhile. Otherwise the claim can return another
        // run, and the check below stops the fill.
        const std::optional<board::Job> job = store->claim("bench-fill", 60000);
        if (!job || job->id != run.id)
            fail("the store handed out another job than the one just put");
        board::Verdict verdict;
        verdict.verified = true;
        verdict.reason = "verified";
        verdict.time_bits = run.time_bits;
        if (!store->finish(*job, verdict))
            fail("the store refused the verdict of entry " + std::to_string(i));
    }
    printf("bench_board_load: %ld entries on %s/%u\n", entries, on.level.c_str(), on.rules);
    return 0;
}

// Board and time stay text because submit puts them unchanged into both the signed message and the
// JSON body.
struct Run {
    std::string replay;
    std::string board; // <level>/<rules>
    std::string time;  // 8 hex
};

// The run with its build line made unique by `tag`.
std::string tagged(const std::string& replay, const std::string& tag) {
    // The leading newline makes the search match at the start of a line only. The tag goes at that
    // line's end: "build abc" with the tag "load 1f2e3d4c 7" becomes "build abc load 1f2e3d4c 7".
    const size_t build = replay.find("\nbuild ");
    if (build != std::string::npos) {
        const size_t end = replay.find('\n', build + 1);
        return replay.substr(0, end) + " " + tag + replay.substr(end);
    }
    // With no build line to extend, a new one is inserted directly after the rules line.
    const size_t rules_end = replay.find('\n', replay.find("\nrules ") + 1);
    return replay.substr(0, rules_end + 1) + "build " + tag + "\n" + replay.substr(rules_end + 1);
}

std::vector<Run> read_runs(const std::string& path) {
    std::vector<Run> runs;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const nlohmann::json result = nlohmann::json::parse(line);
        // A line without a verdict counts as not verified and is skipped. In a verified line the
        // other fields are required: a missing one throws and ends the program through main.
        if (result.value("verdict", "") != "verified") continue;
        Run run;
        run.replay = read_file(result.at("file").get<std::string>());
        run.board = result.at("level").get<std::string>() + "/" +
                    std::to_string(result.at("rules").get<int>());
        run.time = result.at("time_bits").get<std::string>();
        runs.push_back(run);
    }
    // Also protects submit, which takes indexes modulo the number of runs.
    if (runs.empty()) fail("no verified run in " + path);
    return runs;
}

// One slot for each post. The id is set before sending starts; the sender that takes the index
// fills in the rest.
struct Sent {
    std::string id;
    int64_t sent_ms = 0;
    int status = 0; // the answer's, 0 for none
};

// Takes a copy, as it sorts. The index is p times the count, rounded down and held to the last
// element: of 10 values, p = 0.5 reads index 5 and p = 1.0 would read index 10, so it is held to
// 9, the maximum. No values give 0.
double percentile(std::vector<int64_t> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return static_cast<double>(values[at]);
}

int submit(const std::map<std::string, std::string>& given) {
    const std::string server = option(given, "server");
    const std::unique_ptr<board::Store> store = board::open_store(option(given, "store"));
    const std::vector<Run> runs = read_runs(option(given, "runs"));
    const long rate = number(given, "rate", "100", 1, 100000);
    const long seconds = number(given, "seconds", "60", 1, 3600);
    const long key_count = number(given, "keys", "1000", 1, 1000000);
    const long wait_seconds = number(given, "wait", "120", 1, 3600);
    std::vector<Key> keys;
    for (long i = 0; i < key_count; ++i) keys.push_back(new_key());

    // The bodies are made before the clock starts.
    const size_t total = static_cast<size_t>(rate * seconds);
    std::vector<std::string> bodies(total);
    std::vector<Sent> sent(total);
    // Separates this invocation's tags from those of earlier ones on the same store; the post's
    // index separates them within it.
    const std::string session = random_hex(4);
    for (size_t i = 0; i < total; ++i) {
        const Run& run = runs[i % runs.size()];
        const std::string replay = tagged(run.replay, "load " + session + " " + std::to_string(i));
        const Key& key = keys[i % keys.size()];
        const std::string nonce = random_hex(16);
        const std::string id = blake2b_hex(replay);
        // The signed values must equal those in the body below. The id is signed but not sent,
        // since it follows from the tagged replay, so tagging has to come before hashing.
        const std::string message =
            "zelto-board run 1\n" + id + "\n" + run.board + "\n" + run.time + "\n" + nonce + "\n";
        nlohmann::json body = {{"key", key.public_hex},
                               {"board", run.board},
                               {"time", run.time},
                               {"nonce", nonce},
                               {"signature", sign(key, message)},
                               {"replay", replay}};
        bodies[i] = body.dump();
        sent[i].id = id;
    }

    // Senders, each with its own keep-alive connection, each taking the next post when its time
    // comes.
    std::atomic<size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    const auto sender = [&] {
        httplib::Client client(server);
        client.set_keep_alive(true);
        client.set_read_timeout(30);
        // The atomic counter gives each index to one thread, so bodies and sent need no lock; the
        // results are read after the joins. A thread ends at its first index past the last post.
        for (size_t i = next++; i < total; i = next++) {
            // The due time is counted from the common start, so delays do not add up: at 100 a
            // second, post 250 is due at 2.5 s. If that has passed, the sleep returns at once.
            // Multiplying before dividing keeps rates such as 3 accurate to the microsecond.
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<int64_t>(i) * 1000000 / rate));
            // Taken after the sleep and before the post, so the latency includes the request
            // itself but not any lateness against the due time.
            sent[i].sent_ms = now_ms();
            const auto answer = client.Post("/v1/runs", bodies[i], "application/json");
            sent[i].status = answer ? answer->status : 0;
        }
    };
    std::vector<std::thread> senders;
    // The thread count bounds the posts in flight to 32; overdue posts leave as soon as a thread
    // is free.
    for (int i = 0; i < 32; ++i) senders.emplace_back(sender);
    for (std::thread& thread : senders) thread.join();
    const double sending =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::map<int, size_t> statuses;
    for (const Sent& s : sent) ++statuses[s.status];
    // The wait is counted from here, after the last answer, not from the start of sending.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
    while (store->pending() > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int64_t left = store->pending();

    std::vector<int64_t> latencies;
    size_t verified = 0, rejected = 0, undecided = 0;
    std::map<std::string, size_t> reasons;
    for (const Sent& s : sent) {
        // Posts with another answer appear in the status counts but are not looked up in the
        // store.
        if (s.status != 202) continue;
        const std::optional<board::RunStatus> status = store->run(s.id);
        // A run the store does not know, or has not decided in time, counts as undecided and stays
        // out of the percentiles, which cover verified runs alone.
        if (!status || status->state == board::RunState::pending) {
            ++undecided;
            continue;
        }
        if (status->state == board::RunState::verified) {
            ++verified;
            latencies.push_back(status->decided_at - s.sent_ms);
        } else {
            ++rejected;
            ++reasons[status->reason];
        }
    }
    printf("posted %zu runs in %.1f s (%.1f a second):", total, sending,
           static_cast<double>(total) / sending);
    for (const auto& [status, count] : statuses) printf(" %zu answered %d;", count, status);
    printf("\nverified %zu, rejected %zu, undecided %zu (queue left: %lld)\n", verified, rejected,
           undecided, static_cast<long long>(left));
    for (const auto& [reason, count] : reasons)
        printf("  rejected %zu: %s\n", count, reason.c_str());
    printf("from sending to verified: p50 %.0f ms, p90 %.0f ms, p99 %.0f ms, max %.0f ms\n",
           percentile(latencies, 0.50), percentile(latencies, 0.90), percentile(latencies, 0.99),
           percentile(latencies, 1.0));
    // Succeeds when each run answered 202 was verified. The second test matters when there were
    // none: statuses[202] is then 0 and would equal verified. Other answers do not change the
    // result by themselves.
    return verified == statuses[202] && verified > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the commands, which draw keys and random bytes from libsodium.
    if (sodium_init() < 0) fail("libsodium cannot start");
    if (argc < 2) fail("usage: bench_board_load fill|submit --option value...");
    const std::string command = argv[1];
    try {
        if (command == "fill") return fill(options(argc, argv, 2));
        if (command == "submit") return submit(options(argc, argv, 2));
    } catch (const std::exception& e) {
        // Exceptions from the store, the JSON parser and stoul end up here, so they exit with 2
        // like other failures.
        fail(e.what());
    }
    fail("unknown command '" + command + "'");
}

// zelto-board submit and name: the command line's client of a board. Each signs with the
// player's key on the memory stick (made on first use), as the game and the page do.
//
// submit plays the run replay in the game's verifier first (quick: states, no pictures): the
// time it claims is the one the run gives, and a run that would be rejected is not sent.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "board/board_commands.h"
#include "board/common/board_keys.h"
#include "board/common/board_requests.h"
#include "board/server/board_settings.h"
#include "verify/run_replay.h"
#include "verify/verify.h"

namespace {

using nlohmann::json;

// Printed on stdout for --help and on stderr for a bad command line. The 120 s and the address
// named here repeat the parser's 120.0 and default_board, so a change to either has to be made in
// both places.
const char submit_usage[] =
    "usage: zelto-board submit RUN.replay [--board URL] [--key FILE] [--level FILE]...\n"
    "                          [--disc DIR] [--wait [SECONDS]]\n"
    "  Verifies the run replay here, signs it with your key and posts it to the board;\n"
    "  prints the run's id. --wait then waits for the board's verdict (120 s) and prints it.\n"
    "  --board  the board's address (http://127.0.0.1:8090)\n"
    "  --key    the key file (ms0:/PSP/SAVEDATA/ZELTO/board.key on the memory stick)\n"
    "  --level  a shared level's file the run plays (its .meta beside it); repeatable\n"
    "  --disc   the game's disc folder, for its levels\n";

const char name_usage[] = "usage: zelto-board name NAME [--board URL] [--key FILE]\n"
                          "  Sets the name shown beside your key on every board.\n";

const char default_board[] = "http://127.0.0.1:8090";

// A board's address split for cpp-httplib: "scheme://host[:port]" and the path before /v1.
struct BoardAddress {
    std::string origin;
    std::string prefix;
};

bool board_address_parse(const std::string& url, BoardAddress* address, std::string* error) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos ||
        (url.compare(0, scheme_end, "http") != 0 && url.compare(0, scheme_end, "https") != 0)) {
        *error = "--board: expected http://HOST[:PORT][/PATH] or https://..., got '" + url + "'";
        return false;
    }
    // The search starts past "://", whose own slashes would otherwise be taken for the path.
    // Without a further slash, path is npos and the whole url becomes the origin.
    const size_t path = url.find('/', scheme_end + 3);
    address->origin = url.substr(0, path);
    address->prefix = path == std::string::npos ? "" : url.substr(path);
    while (!address->prefix.empty() && address->prefix.back() == '/') address->prefix.pop_back();
    if (address->origin.size() == scheme_end + 3) {
        *error = "--board: no host in '" + url + "'";
        return false;
    }
    return true;
}

std::unique_ptr<httplib::Client> board_client(const BoardAddress& address) {
    // A board that closes the connection is an error to report, not a signal to die of.
    signal(SIGPIPE, SIG_IGN);
    auto client = std::make_unique<httplib::Client>(address.origin);
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(60, 0);
    client->set_write_timeout(60, 0);
    // A redirect is not followed: its 3xx status comes back as the answer, and both commands
    // report that as a refusal.
    client->set_follow_location(false);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    // An https board proves itself with a certificate the system trusts.
    client->enable_server_certificate_verification(true);
#endif
    return client;
}

// The board's one-line reason for a refusal, or the status's.
std::string refusal_of(const httplib::Result& result) {
    // Without a response there is no status or body to read, so this test has to come before the
    // rest.
    if (!result) return "cannot reach the board: " + httplib::to_string(result.error());
    // The false makes a body that is not JSON give a discarded value instead of an exception.
    // is_object() is false for it, and the bare status is reported below.
    const json body = json::parse(result->body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string()) {
        return body["error"].get<std::string>() + " (" + std::to_string(result->status) + ")";
    }
    return "the board answered " + std::to_string(result->status);
}

// The key from --key or the memory stick, made there on first use.
bool load_key(const std::string& given, board::KeyPair* pair, const char* command) {
    std::string path = given;
    std::string error;
    // The default place is looked up when no --key was given, so --key also works where
    // default_key_path finds no folder.
    if (path.empty()) {
        path = board::default_key_path(&error);
        if (path.empty()) {
            fprintf(stderr, "zelto-board %s: %s\n", command, error.c_str());
            return false;
        }
    }
    bool made = false;
    if (!board::key_file_load_or_make(path, pair, &made, &error)) {
        fprintf(stderr, "zelto-board %s: %s\n", command, error.c_str());
        return false;
    }
    // Told on stderr, since stdout carries the command's result: the run's id or the name that was
    // set.
    if (made) {
        fprintf(stderr, "zelto-board %s: a new key, fingerprint %s, kept in %s\n", command,
                board::key_fingerprint(pair->public_hex()).c_str(), path.c_str());
    }
    return true;
}

// The folder of the running program without a slash at its end, or "." when the link cannot be
// read. "/opt/zelto/bin/zelto-board" gives "/opt/zelto/bin". A program in the root gives "", and
// the caller's "/disc" still makes a whole path of that.
std::string program_folder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero and returns the length. One byte is held back so that
    // path[n] below stays inside the buffer.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (slash != nullptr) *slash = '\0';
    return path;
}

// The game's disc: --disc, $ZELTO_UMD0, the build's (beside the program), else the installed
// one (<program folder>/../share/zelto/disc).
std::string disc_folder(const std::string& given) {
    if (!given.empty()) return given;
    const char* umd = getenv("ZELTO_UMD0");
    // An empty ZELTO_UMD0 counts as unset.
    if (umd != nullptr && umd[0] != '\0') return umd;
    const std::string beside = program_folder() + "/disc";
    // A disc folder with no resources in it is passed over. The installed path below is returned
    // without such a test.
    if (access((beside + "/resources").c_str(), F_OK) == 0) return beside;
    return program_folder() + "/../share/zelto/disc";
}

// The run replay's bytes, exactly as signed and sent: at most RUN_REPLAY_MAX_BYTES.
bool read_run_replay(const std::string& path, std::string* text, std::string* error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::string("cannot open: ") + strerror(errno);
        return false;
    }
    // One byte more than the limit is asked for, so that a file too long shows itself:
    // RUN_REPLAY_MAX_BYTES bytes are accepted, one more is refused, and a huge file is not read to
    // its end.
    text->assign(RUN_REPLAY_MAX_BYTES + 1, '\0');
    const size_t got = fread(&(*text)[0], 1, text->size(), file);
    // Asked before fclose, after which the stream may no longer be used.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        *error = "cannot read it";
        return false;
    }
    if (got > RUN_REPLAY_MAX_BYTES) {
        *error = "larger than a run replay can be";
        return false;
    }
    // Cuts off the zero padding. The run's id is a hash of this text, so a single byte left over
    // would change it.
    text->resize(got);
    return true;
}

} // namespace

// Reads the options, loads the key, verifies the run here, signs it, posts it and, with --wait,
// polls for the verdict. Returns 0 when the run is posted or held already (with --wait, when it is
// verified), 1 when a step fails or the run is rejected, 2 for a bad command line and 3 when the
// wait ends without a verdict.
int board_submit_main(int argc, char** argv) {
    std::string run_path, board_url = default_board, key_path, disc;
    std::vector<std::string> levels;
    double wait_seconds = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it; false when the option
        // is the last argument.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string level;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            fputs(submit_usage, stdout);
            return 0;
        } else if (arg == "--board") {
            ok = value(&board_url);
        } else if (arg == "--key") {
            ok = value(&key_path);
        } else if (arg == "--disc") {
            ok = value(&disc);
        } else if (arg == "--level") {
            ok = value(&level);
            levels.push_back(level);
        } else if (arg == "--wait") {
            wait_seconds = 120.0;
            // The seconds are optional. The next argument is consumed when it is a number from 0.1
            // to 86400; in "--wait RUN.replay" it is not, and the file name is left for the next
            // turn of the loop.
            if (i + 1 < argc && argv[i + 1][0] != '-' &&
                board::parse_seconds(argv[i + 1], 0.1, 86400.0, &wait_seconds)) {
                ++i;
            }
        } else if (arg.rfind("--", 0) == 0 || !run_path.empty()) {
            // Either an unknown "--" option or a second file name after run_path was set.
            ok = false;
        } else {
            run_path = arg;
        }
        if (!ok) {
            fprintf(stderr, "zelto-board submit: unknown or incomplete option '%s'\n%s",
                    arg.c_str(), submit_usage);
            return 2;
        }
    }
    if (run_path.empty()) {
        fputs(submit_usage, stderr);
        return 2;
    }
    BoardAddress address;
    std::string error;
    if (!board_address_parse(board_url, &address, &error)) {
        fprintf(stderr, "zelto-board submit: %s\n", error.c_str());
        return 2;
    }
    // The key first: the verifier clears the game's environment, ZELTO_MS0 with it.
    board::KeyPair key;
    if (!load_key(key_path, &key, "submit")) return 1;

    // The bytes as read are kept beside the parsed run: the run is what gets verified, the text is
    // what gets hashed and sent.
    std::string text;
    RunReplay run;
    if (!read_run_replay(run_path, &text, &error) ||
        !run_replay_parse(text.data(), text.size(), &run, &error)) {
        fprintf(stderr, "zelto-board submit: %s: %s\n", run_path.c_str(), error.c_str());
        return 1;
    }
    const std::string disc_dir = disc_folder(disc);
    verify_start(disc_dir.c_str());
    // The disc's levels where they are; a shared level's run names its file.
    verify_add_levels((disc_dir + "/resources/levels").c_str(), &error);
    for (const std::string& level : levels) {
        if (!verify_add_level(level.c_str(), &error)) {
            fprintf(stderr, "zelto-board submit: --level %s\n", error.c_str());
            return 1;
        }
    }
    VerifyResult result;
    verify_run(&run, VERIFY_QUICK, 120.0, &result);
    // Any verdict but "verified" ends the command before something is signed or posted. A missing
    // level gets a hint of its own, since --level can mend it.
    if (result.verdict != "verified") {
        fprintf(stderr, "zelto-board submit: %s: the run does not verify here (%s)%s\n",
                run_path.c_str(), result.verdict.c_str(),
                result.verdict == "level not found"
                    ? ": give the shared level's file with --level FILE"
                    : "; the board would reject it");
        return 1;
    }
    // The time travels as the float's bit pattern and not as a decimal, so that the signed value
    // and the posted one are exactly the verifier's.
    uint32_t time_bits = 0;
    memcpy(&time_bits, &result.time, sizeof time_bits);

    board::BoardKey board_key;
    // The board follows from the replay itself, by its level's hash and its rules; no option
    // chooses it.
    board_key.level = run_level_hash_hex(run.level);
    board_key.rules = run.rules;
    const std::string board_text = board::board_key_text(board_key);
    // Hashed from the file's bytes, so the id is known before the board answers, is the same for
    // the same file, and can be used for polling below.
    const std::string id = board::blake2b_256_hex(text.data(), text.size());
    const std::string nonce = board::new_nonce();
    // The signature covers the id, the board, the time and the nonce, and through the id the
    // replay as well. What is sent must be what was signed, so nonce and board_text are made once
    // and used in both places.
    const json body = {
        {"key", key.public_hex()},
        {"board", board_text},
        {"time", board::time_bits_hex(time_bits)},
        {"nonce", nonce},
        {"signature",
         board::sign_message(key, board::run_message(id, board_text, time_bits, nonce))},
        {"replay", text}};
    auto client = board_client(address);
    const httplib::Result posted =
        client->Post(address.prefix + "/v1/runs", body.dump(), "application/json");
    // A 409 counts as held with this text in its body; any other conflict stays a refusal. A held
    // run goes on like a posted one, so submitting it again with --wait still gets its verdict.
    const bool held =
        posted && posted->status == 409 && posted->body.find("held already") != std::string::npos;
    if (!posted || (posted->status != 202 && !held)) {
        fprintf(stderr, "zelto-board submit: %s\n", refusal_of(posted).c_str());
        return 1;
    }
    printf("%s\n", id.c_str());
    if (held) fprintf(stderr, "zelto-board submit: the board holds this run already\n");
    // Flushed before the wait, so that a program reading the output through a pipe has the id at
    // once.
    fflush(stdout);
    if (!(wait_seconds > 0.0)) return 0;

    // The steady clock is not moved when the system's time is set, so the wait keeps its length.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(wait_seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        const httplib::Result status = client->Get(address.prefix + "/v1/runs/" + id);
        if (status && status->status == 200) {
            const json answer = json::parse(status->body, nullptr, false);
            // An answer that is not an object gives an empty state. That matches neither verdict,
            // and the loop asks again.
            const std::string state =
                answer.is_object() ? answer.value("status", std::string()) : std::string();
            if (state == "verified") {
                // 61005 ms prints as "verified 61.005 s": 61 whole seconds, and a remainder of 5
                // padded to three digits.
                const uint64_t ms = answer.value("time_ms", (uint64_t)0);
                printf("verified %llu.%03llu s\n", (unsigned long long)(ms / 1000),
                       (unsigned long long)(ms % 1000));
                return 0;
            }
            if (state == "rejected") {
                printf("rejected: %s\n", answer.value("reason", std::string()).c_str());
                return 1;
            }
        } else if (status && status->status != 503) {
            // No answer at all and a 503 are taken as passing and asked again until the time is
            // up. Any other status ends the wait here.
            fprintf(stderr, "zelto-board submit: %s\n", refusal_of(status).c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    fprintf(stderr, "zelto-board submit: no verdict within %g s; the run stays pending\n",
            wait_seconds);
    return 3;
}

// Checks the name and the address before load_key, so that a mistyped command does not leave a new
// key file behind. The exit codes are 0, 1 and 2 as in board_submit_main.
int board_name_main(int argc, char** argv) {
    std::string name, board_url = default_board, key_path;
    bool have_name = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(name_usage, stdout);
            return 0;
        }
        // With no value after it, "--board" or "--key" falls to the last branch, because the
        // middle one refuses what starts with "--".
        if ((arg == "--board" || arg == "--key") && i + 1 < argc) {
            (arg == "--board" ? board_url : key_path) = argv[++i];
        } else if (!have_name && arg.rfind("--", 0) != 0) {
            name = arg;
            // Kept apart from name, so that an empty argument still counts as given and is judged
            // by name_is_valid.
            have_name = true;
        } else {
            fprintf(stderr, "zelto-board name: unknown or incomplete option '%s'\n%s", arg.c_str(),
                    name_usage);
            return 2;
        }
    }
    std::string error;
    if (!have_name) {
        fputs(name_usage, stderr);
        return 2;
    }
    if (!board::name_is_valid(name, &error)) {
        fprintf(stderr, "zelto-board name: %s\n", error.c_str());
        return 2;
    }
    BoardAddress address;
    if (!board_address_parse(board_url, &address, &error)) {
        fprintf(stderr, "zelto-board name: %s\n", error.c_str());
        return 2;
    }
    board::KeyPair key;
    if (!load_key(key_path, &key, "name")) return 1;
    const std::string nonce = board::new_nonce();
    // The nonce sent has to be the one inside the signed message, hence one variable for both.
    const json body = {{"key", key.public_hex()},
                       {"name", name},
                       {"nonce", nonce},
                       {"signature", board::sign_message(key, board::name_message(name, nonce))}};
    auto client = board_client(address);
    const httplib::Result posted =
        client->Post(address.prefix + "/v1/names", body.dump(), "application/json");
    if (!posted || posted->status != 200) {
        fprintf(stderr, "zelto-board name: %s\n", refusal_of(posted).c_str());
        return 1;
    }
    printf("%s (%s)\n", name.c_str(), board::key_fingerprint(key.public_hex()).c_str());
    return 0;
}

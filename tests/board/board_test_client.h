// What the server's tests send: run replays made up for a level, signed bodies of each request
// as a player's client makes them, and raw sockets for the requests no client would send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "board/common/board_keys.h"
#include "board/common/board_requests.h"
#include "verify/run_replay.h"

namespace board_test {

// A run replay of a few steady frames on the level of that hash (64 hex digits), by the rules
// given; salt makes runs of different bytes.
inline std::string made_up_replay(const std::string& level_hex, uint32_t rules, int salt = 0) {
    RunReplay run;
    run.rules = rules;
    run.build = "Zelto test";
    run_level_hash_parse(level_hex.c_str(), run.level);
    run.level_name = "Made up";
    run.clock = RUN_CLOCK_STEADY;
    for (int i = 0; i < 3; ++i) {
        RunFrame frame = {};
        frame.step = RUN_STEADY_STEP;
        frame.state = 0x1234u + (uint64_t)salt * 7u + (uint64_t)i;
        run.frames.push_back(frame);
    }
    return run_replay_format(&run);
}

// The body of POST /v1/runs, signed by pair over the replay as given.
inline nlohmann::json run_body(const board::KeyPair& pair, const std::string& replay,
                               const std::string& board, uint32_t time_bits,
                               const std::string& nonce = board::new_nonce()) {
    const std::string id = board::blake2b_256_hex(replay.data(), replay.size());
    return {
        {"key", pair.public_hex()},
        {"board", board},
        {"time", board::time_bits_hex(time_bits)},
        {"nonce", nonce},
        {"signature", board::sign_message(pair, board::run_message(id, board, time_bits, nonce))},
        {"replay", replay}};
}

inline nlohmann::json name_body(const board::KeyPair& pair, const std::string& name,
                                const std::string& nonce = board::new_nonce()) {
    return {{"key", pair.public_hex()},
            {"name", name},
            {"nonce", nonce},
            {"signature", board::sign_message(pair, board::name_message(name, nonce))}};
}

// A TCP connection to 127.0.0.1:port; -1 when it cannot be made.
inline int connect_to(int port) {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, (const sockaddr*)&address, sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

inline bool send_all(int sock, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += (size_t)n;
    }
    return true;
}

// What the server sends until it closes the connection or ms pass.
inline std::string read_until_closed(int sock, int ms, bool* closed = nullptr) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (closed != nullptr) *closed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return got;
        pollfd fd = {sock, POLLIN, 0};
        if (poll(&fd, 1, (int)left) <= 0) return got;
        char buffer[4096];
        const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (closed != nullptr) *closed = true;
            return got;
        }
        got.append(buffer, (size_t)n);
    }
}

} // namespace board_test

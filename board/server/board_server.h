// The boards' HTTP service (docs/boards.md, "API"): cpp-httplib with its connections run by our
// own loop (a whole request within a deadline, idle connections given up when others wait, a
// cap on connections), the routes over a Store, CORS, rate limits and the web page's files.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "board/store/store.h"

namespace board {

struct ServeSettings {
    std::string host = "127.0.0.1";
    int port = 8090;  // 0: any free port (BoardServer::port says which)
    std::string site; // the web page's folder, served from the same origin; "" for none
    std::vector<std::string> origins; // the origins whose pages may POST
    int threads = 64;                 // connections served at once
    int max_connections = 512;        // served and waiting; beyond it a connection gets 503
    int keep_alive_requests = 1000;   // requests on one connection
    double read_timeout = 5.0;        // seconds a read may wait for a byte
    double write_timeout = 5.0;       // seconds a write may wait
    double request_timeout = 15.0;    // seconds to receive a whole request, body included
    double idle_timeout = 5.0;        // seconds a connection may sit between requests
    // Token buckets: POSTs an address may make a minute, and signed requests a key may make
    // a minute (each bucket holding a minute's worth). 0 for no limit.
    double address_per_minute = 600.0;
    double key_per_minute = 120.0;
    // Seconds a board's answer is kept and given again to the same read; 0 reads the store
    // every time. With several servers on one store a read may be this much behind a verdict.
    double board_cache = 0.0;
};

// The largest request body: a whole 30-minute run replay as a JSON string (each line's newline
// escaped) with its signature around it.
size_t request_body_max_bytes();

// Checks a shared level as zelto-level lint does: the level file read with the game's checks,
// its map linted, its metadata parsed. "" when it passes, else the first message.
std::string level_check(const std::string& level, const std::string& meta);

class BoardServer {
  public:
    // The store must outlive the server.
    BoardServer(Store* store, const ServeSettings& settings);
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Binds the address; false with *error when it cannot.
    bool bind(std::string* error);
    int port() const;
    // Serves until stop(); then every connection's request in flight is finished.
    void run();
    // From any thread (not from a signal handler).
    void stop();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace board

// The server of online tables (`nebula --serve`): the lobby's page, which
// opens tables, and the table's page, which plays at one seat or watches,
// over HTTP and WebSocket. Each table's game runs in a process of its own
// (`nebula --table-process`), which this server starts and talks to in the
// cell protocol (seats/cell_protocol.h): a table that fails takes nothing
// else with it, and is not started again.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace nebula {

struct ServeSettings {
    std::string address = "127.0.0.1";
    unsigned short port = 8080;
    std::filesystem::path stateFolder;  // every table's folder is made in it; nothing is written elsewhere
    std::filesystem::path pages;        // the pages' files
    std::filesystem::path font;         // the PC font the pages draw with
    std::filesystem::path program;      // the game's binary, started for each table
    double speed = 1;                   // the tables' speed (--speed)
    std::string seed;                   // every table's seed (--seed); empty: each its own
    int maxTables = 64;                 // tables playing at once
    int maxConnections = 1024;          // HTTP and WebSocket connections at once
    std::size_t maxMessage = 1024;      // bytes of one message from a browser
    // Bytes waiting for one browser before its screens are dropped (it gets
    // the whole screen once it has caught up).
    std::size_t queueLimit = std::size_t{256} * 1024;
    std::chrono::seconds behindLimit{60};     // how long a browser may stay behind before it is put out
    std::chrono::seconds requestTimeout{10};  // for a request to come whole, or a WebSocket to open
    // A table without a key for this long is closed, its game kept in its
    // recording for the lobby to take up again.
    std::chrono::seconds idleLimit{std::chrono::hours(24)};
    std::string origin;  // the origin pages come from (scheme://host[:port]); empty: the request's own host
    std::string
        tablePrefix;  // put with a dash before every table's id: the host, for a proxy in front of several
};

// Serves until SIGINT or SIGTERM; `ready` is called once it listens, with
// the address. Returns the exit status; throws std::runtime_error when it
// cannot listen.
int serve(const ServeSettings& settings, void (*ready)(const std::string& address));

}  // namespace nebula

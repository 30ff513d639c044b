/*
 * Serves card-table style sessions to browsers on one thread: each table's game is a child
 * process, joined to the server by five socket pairs, and browsers reach it over HTTP and
 * WebSockets. An HttpSession answers plain requests and, for a valid link, hands its socket to a
 * Connection. What the game writes goes through Table::readFrom and Table::handle into screen
 * pictures and on to the Connections' queues; keys go the other way through Table::key. All
 * handlers run from the one io_context, so the shared state needs no locks. A table's end is
 * noticed by Server::reap, which lets the table tell its browsers.
 */
#include "server/server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seats/cell_protocol.h"
#include "server/beast.h"

namespace nebula {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Local = net::local::stream_protocol;
using Clock = std::chrono::steady_clock;
// How long the tables' games have to end once the server is stopped.
constexpr auto kStopGrace = std::chrono::seconds(10);

// Arrays by role have kSeats + 1 places: 0 for spectators, 1 to 4 for the seats. The test for '1'
// to '4' in createTable and the child's descriptors 3 to 7 go with this number.
constexpr int kSeats = 4;

// --- Tokens ------------------------------------------------------------------

// 128 bits from the system's random source, as 32 hex digits.
std::string newToken() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked for, or be interrupted by a signal; the loop goes
    // on from the bytes already there.
    while (got < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("no random bytes from the system");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7".
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// Compares in time that does not depend on where the two differ.
bool sameToken(std::string_view given, std::string_view real) {
    // A seat without a link yet has an empty token, and a request without a "k" gives an empty
    // one; without this test the two would match.
    if (real.empty() || given.size() != real.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < real.size(); ++i) {
        // A bit once set stays set, so the loop needs no early way out and one differing character
        // anywhere makes the result nonzero.
        differ = static_cast<unsigned char>(differ | (given[i] ^ real[i]));
    }
    return differ == 0;
}

// --- Small text helpers ------------------------------------------------------

std::string jsonText(std::string_view text) {
    // Gives the text with its quotes. Bytes from 0x80 up pass unchanged, so the text has to be
    // UTF-8 already.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The value of `name` in a query string ("a=1&b=2"), undecoded: the values
// used here are hex digits and numbers.
std::string queryValue(std::string_view target, std::string_view name) {
    // The first pair of that name wins; a missing name and an empty value both give "". With
    // "/table?t=ab&k=cd" and "k", the pair "t=ab" is passed over, five characters are dropped, and
    // "k=cd" gives "cd".
    auto q = target.find('?');
    if (q == std::string_view::npos) return "";
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return std::string(pair.substr(eq + 1));
        // The last pair has no '&' after it. Without this break npos + 1 would wrap to 0, nothing
        // would be removed and the loop would not end.
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return "";
}

// Without a '?' find gives npos, and the whole target is the path. The result points into
// `target`, which must outlive it.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// Gives nullopt when the file does not open, which callers turn into "not found"; an empty file
// gives an empty string. The read blocks the server's one thread until it is done.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Server;
class Table;

// --- One browser's WebSocket -------------------------------------------------

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server& server, tcp::socket socket, std::shared_ptr<Table> table, int seat);
    ~Connection();
    void start(const http::request<http::string_body>& request);
    // A message for the browser; binary ones are the cell protocol's, text
    // ones say what happened. A browser behind gets its whole screen once
    // it has caught up.
    void send(std::string message, bool binary = true);
    // Sends `text` as the last word, then closes.
    void finish(std::string text);
    int seat() const { return seat_; }

private:
    void read();
    void writeNext();
    void close();

    Server& server_;
    websocket::stream<beast::tcp_stream> ws_;
    // Keeps the table alive as long as the connection. The table points back with weak pointers
    // only, so the two do not hold each other for ever.
    std::shared_ptr<Table> table_;
    int seat_;  // 0: a spectator
    beast::flat_buffer input_;
    struct Out {
        std::string bytes;
        bool binary;
    };
    // Messages in the order they go out. While writing_ is set, the front one is being sent and
    // must stay where it is.
    std::deque<Out> queue_;
    // The bytes of all messages in queue_, the one being sent included; whatever adds to or
    // removes from the queue has to keep it in step.
    std::size_t queued_ = 0;
    // A WebSocket stream takes one write at a time; this flag holds the next one back until the
    // last is done.
    bool writing_ = false;
    bool open_ = false;
    // closing_ means the last word is queued and no more is taken; closed_ means the closing
    // itself has begun and nothing more is written.
    bool closing_ = false;
    bool closed_ = false;
    // Set from the moment a screen message did not fit the queue until the whole screen is queued
    // in its place.
    std::optional<Clock::time_point> behindSince_;
};

// --- One table: its process, its sockets, its seats and spectators --------

class Table : public std::enable_shared_from_this<Table> {
public:
    Table(Server& server, std::string id, int seats, std::filesystem::path folder)
        : server_(server), id_(std::move(id)), seatsAsked_(seats), folder_(std::move(folder)) {
        // The watch link and the seats asked for get tokens now; the other seats' stay empty, and
        // match nothing, until the game reports more players.
        tokens_[0] = newToken();
        for (int n = 1; n <= seats; ++n) tokens_[static_cast<std::size_t>(n)] = newToken();
    }

    // Starts the table's game; `resume` takes up the game its recording
    // holds, where it stopped.
    void start(net::io_context& io, bool resume = false);
    const std::string& id() const { return id_; }
    bool running() const { return running_; }
    // Whether its game stopped before its end, kept in its recording.
    bool resumable() const {
        // stopping_ stays set after a game the server stopped, and start() clears it. A game that
        // ended by itself is thus not resumable, even with its recording there.
        return !running_ && stopping_ && std::filesystem::exists(folder_ / "recording");
    }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& folder() const { return folder_; }
    // The role a token gives here: the seat, 0 for the watch link, -1 for none.
    int roleOf(std::string_view token) const {
        // Goes on after a match, so the time taken does not tell which role the token belongs to.
        int role = -1;
        for (int n = 0; n <= kSeats; ++n) {
            if (sameToken(token, tokens_[static_cast<std::size_t>(n)])) role = n;
        }
        return role;
    }
    std::string link(int role) const {
        return "/table?t=" + id_ + "&k=" + tokens_[static_cast<std::size_t>(role)];
    }
    std::string statusJson(int role) const;
    std::string whole(int seat) const { return pictures_[static_cast<std::size_t>(seat)].whole(); }
    void attach(const std::shared_ptr<Connection>& connection);
    void detach(const Connection* connection);
    void key(int seat, std::string_view message);
    // The process ended with `status` (from waitpid).
    void ended(int status);
    // Ends the process: the server stops, or the table was idle too long.
    void stop(const std::string& why);
    Clock::time_point lastKey() const { return lastKey_; }
    const std::string& outcome() const { return outcome_; }

private:
    void readFrom(int socket);
    void handle(int socket, const std::string& message);
    void toAll(const std::string& message, bool binary);
    std::string hello(int seat) const;

    Server& server_;
    std::string id_;
    int seatsAsked_;
    std::filesystem::path folder_;
    std::array<std::string, kSeats + 1> tokens_;  // 0: the watch link
    // The server's ends of the socket pairs, by role; the game holds the other ends. Empty before
    // the first start.
    std::array<std::unique_ptr<Local::socket>, kSeats + 1> sockets_;
    // Asio writes into these while a read is pending, so they live in the table, which the read's
    // handler keeps alive.
    std::array<std::array<char, 8192>, kSeats + 1> reads_{};
    // Bytes received that do not yet make a whole message, one buffer for each socket.
    std::array<std::string, kSeats + 1> inputs_;
    // The screen of each role as the game last drew it, kept up whether or not a browser is there,
    // so that one coming later or catching up can get it whole.
    std::array<cells::ScreenPicture, kSeats + 1> pictures_;
    // At most one browser plays a seat; a newer one takes the place of the older.
    std::array<std::weak_ptr<Connection>, kSeats + 1> seatConnections_;
    std::vector<std::weak_ptr<Connection>> watchers_;
    // -1 when there is no child, so that it matches no process reap() collects.
    pid_t pid_ = -1;
    bool running_ = false;
    int players_ = 0;
    int turn_ = 0;
    std::array<std::string, kSeats + 1> names_;  // each player's name message, once the game told it
    bool stopping_ = false;                      // the server stopped the game, and says why
    std::string outcome_;
    // The last valid key from any seat, or the last start; checkIdle measures a table's idle time
    // from here.
    Clock::time_point lastKey_ = Clock::now();
};

// --- The server --------------------------------------------------------------

class Server {
public:
    Server(const ServeSettings& settings)
        : settings_(settings),
          acceptor_(io_),
          signals_(io_, SIGINT, SIGTERM),
          children_(io_, SIGCHLD),
          idle_(io_),
          acceptPause_(io_) {}

    int run(void (*ready)(const std::string&));
    const ServeSettings& settings() const { return settings_; }
    net::io_context& io() { return io_; }
    // Counts HttpSession and Connection objects alive, through their constructors and destructors;
    // accept() holds it against the cap. During an upgrade one browser counts twice for a moment.
    int connections = 0;

    std::shared_ptr<Table> table(std::string_view id) {
        auto found = tables_.find(std::string(id));
        return found == tables_.end() ? nullptr : found->second;
    }
    http::response<http::string_body> handle(const http::request<http::string_body>& request);
    // Whether a WebSocket's page comes from where the pages are served.
    bool originAllowed(const http::request<http::string_body>& request) const;

private:
    void accept();
    void reap();
    void checkIdle();
    http::response<http::string_body> createTable(const http::request<http::string_body>& request);
    http::response<http::string_body> resumeTable(const http::request<http::string_body>& request);
    // Tables whose game has ended stay in tables_ but do not count against the cap.
    int runningTables() const {
        int running = 0;
        for (const auto& [id, t] : tables_) running += t->running() ? 1 : 0;
        return running;
    }

    ServeSettings settings_;
    net::io_context io_;
    tcp::acceptor acceptor_;
    net::signal_set signals_;
    // Listens for SIGCHLD from the server's construction on, before a first table can be started,
    // so an early end is not missed.
    net::signal_set children_;
    net::steady_timer idle_;
    net::steady_timer acceptPause_;
    // By table id. A table stays here after its game ended, so that its links still give its
    // status and recording and can resume it.
    std::map<std::string, std::shared_ptr<Table>> tables_;
};

http::response<http::string_body> reply(http::status status, std::string body,
                                        std::string_view type = "text/plain; charset=utf-8") {
    http::response<http::string_body> r{status, 11};
    r.set(http::field::server, "nebula");
    r.set(http::field::content_type, type);
    // The answers hold links and passing state, so by default no cache may keep them; page files
    // get another value in Server::handle.
    r.set(http::field::cache_control, "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    r.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    r.prepare_payload();
    return r;
}

http::response<http::string_body> refusal(http::status status, const std::string& text) {
    return reply(status, "{\"error\":" + jsonText(text) + "}", "application/json");
}

// --- The HTTP side of a connection: requests until one becomes a WebSocket

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
        ++server_.connections;
    }
    ~HttpSession() { --server_.connections; }

    void read() {
        // A parser serves for one message, so each request gets a new one. buffer_ stays, since it
        // may already hold the start of the next request.
        parser_.emplace();
        // A header over 8 KiB or a body over 4 KiB makes the read fail, and onRead then lets the
        // session go.
        parser_->header_limit(std::uint32_t{8} * 1024);
        parser_->body_limit(std::uint64_t{4} * 1024);
        // One deadline for the wait for a request, its reading and the writing of its answer; the
        // next read() sets it anew.
        stream_.expires_after(server_.settings().requestTimeout);
        // The handler's `self` is what keeps the session alive. When a handler starts nothing new,
        // the session is destroyed and its socket closes.
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code e, std::size_t) { self->onRead(e); });
    }

private:
    void onRead(beast::error_code error) {
        if (error) {
            if (error != http::error::end_of_stream) return;  // a timeout or a bad request: closed
            beast::error_code ignored;
            // The browser has finished sending; the server ends its side too, and the session goes
            // when this handler returns.
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        http::request<http::string_body> request = parser_->release();
        if (websocket::is_upgrade(request)) return upgrade(request);
        respond(server_.handle(request), request.keep_alive());
    }

    void respond(http::response<http::string_body> response, bool keepAlive) {
        response.keep_alive(keepAlive);
        // async_write only refers to the response, so it has to live until the handler runs; the
        // handler's copy of the pointer sees to that.
        auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
        http::async_write(stream_, *shared,
                          [self = shared_from_this(), shared](beast::error_code e, std::size_t) {
                              if (e) return;
                              if (!shared->keep_alive()) {
                                  beast::error_code ignored;
                                  self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                                  return;
                              }
                              // The next request is read only once this answer is out, so answers
                              // keep the order of their requests.
                              self->read();
                          });
    }

    // Checks the page's origin, then the link, while the connection is still plain HTTP, so that a
    // refusal can be an ordinary answer; after it the connection closes.
    void upgrade(const http::request<http::string_body>& request) {
        auto no = [&](http::status status, const std::string& text) {
            respond(refusal(status, text), false);
        };
        if (!server_.originAllowed(request))
            return no(http::status::forbidden, "Pages from elsewhere may not open tables here.");
        std::string target(request.target());
        std::shared_ptr<Table> table = server_.table(queryValue(target, "t"));
        // An unknown table and a wrong token both give -1 and so the same answer, which does not
        // tell whether the table exists.
        int role = table ? table->roleOf(queryValue(target, "k")) : -1;
        if (role < 0) return no(http::status::forbidden, "This link is not valid: wrong or old token.");
        // The HTTP deadline must not run on into the game; the Connection sets timeouts of its own
        // on the WebSocket.
        stream_.expires_never();
        auto connection =
            std::make_shared<Connection>(server_, stream_.release_socket(), std::move(table), role);
        connection->start(request);
    }

    Server& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

// --- Connection ----------------------------------------------------------------

Connection::Connection(Server& server, tcp::socket socket, std::shared_ptr<Table> table, int seat)
    : server_(server), ws_(std::move(socket)), table_(std::move(table)), seat_(seat) {
    ++server_.connections;
}

Connection::~Connection() { --server_.connections; }

void Connection::start(const http::request<http::string_body>& request) {
    // Beast's suggested values for a server include an idle timeout with pings, so a browser that
    // vanished ends in a read error. The handshake alone gets the server's own limit.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = server_.settings().requestTimeout;
    ws_.set_option(timeouts);
    // A longer message makes the read fail, which closes the connection.
    ws_.read_message_max(server_.settings().maxMessage);
    ws_.binary(true);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code e) {
        if (e) return;
        // Has to be set before attach(), whose messages would otherwise lie in the queue:
        // writeNext sends nothing until then.
        self->open_ = true;
        self->table_->attach(self);
        self->read();
        self->writeNext();
    });
}

void Connection::read() {
    // One read is pending at a time, and its handler starts the next. Its `self` keeps an idle
    // connection alive, as the table holds only weak pointers.
    ws_.async_read(input_, [self = shared_from_this()](beast::error_code e, std::size_t) {
        if (e) return self->close();
        std::string message = beast::buffers_to_string(self->input_.data());
        // Without this the next message would be appended to this one in the buffer.
        self->input_.consume(self->input_.size());
        // Keys from a seat; a spectator's, or anything else, are dropped.
        if (self->seat_ > 0 && self->ws_.got_binary()) self->table_->key(self->seat_, message);
        self->read();
    });
}

void Connection::send(std::string message, bool binary) {
    if (closed_ || closing_) return;
    const std::size_t limit = server_.settings().queueLimit;
    if (behindSince_) {
        // Behind: the whole screen follows once the queue drains; what comes
        // meanwhile is dropped, but for the words about the table.
        if (Clock::now() - *behindSince_ > server_.settings().behindLimit) return close();
        if (binary && message[0] == cells::kCells) return;
    } else if (queued_ + message.size() > limit && message[0] == cells::kCells) {
        // With a limit of 1000 bytes, 900 queued and a screen message of 200, the sum of 1100
        // starts the state of being behind. That message is dropped too: the table's picture
        // already has it, and the whole screen will show it.
        behindSince_ = Clock::now();
        // What has not started to go is dropped.
        while (queue_.size() > (writing_ ? 1u : 0u)) {
            // The message being sent stays, as the write still uses its bytes. Of five queued with
            // the first on its way, four go, and queued_ is left at the size of the first.
            queued_ -= queue_.back().bytes.size();
            queue_.pop_back();
        }
        return;
    }
    // Counted before the move below, after which the message's size is no longer its own.
    queued_ += message.size();
    queue_.push_back({std::move(message), binary});
    writeNext();
}

void Connection::finish(std::string text) {
    send(std::move(text), false);
    // Set after the send, which would refuse the text otherwise. The close itself waits in
    // writeNext until the queue is empty.
    closing_ = true;
    writeNext();
}

// Called after each message queued and each write done; it starts at most one write, and that
// write's handler calls it again, until the queue is empty.
void Connection::writeNext() {
    if (!open_ || writing_ || closed_) return;
    if (queue_.empty() && behindSince_) {
        // Caught up: the whole screen, as it is now.
        behindSince_.reset();
        // The table's picture is taken now, not when the browser fell behind, so whatever was
        // dropped meanwhile is in it. It then goes through the queue like other messages.
        std::string whole = table_->whole(seat_);
        queued_ += whole.size();
        queue_.push_back({std::move(whole), true});
    }
    if (queue_.empty()) {
        if (closing_) {
            // Set before the closing handshake so that no write or second close starts during it.
            // The table is not told: its weak pointer lapses when the last handler lets this
            // connection go.
            closed_ = true;
            ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
        }
        return;
    }
    writing_ = true;
    // Text and binary messages share the queue, so the kind is set anew for each write.
    ws_.binary(queue_.front().binary);
    // The buffer points at the queued string without a copy. Adding at the back of a deque leaves
    // its front in place, and the message is popped only in the handler.
    ws_.async_write(net::buffer(queue_.front().bytes),
                    [self = shared_from_this()](beast::error_code e, std::size_t) {
                        self->writing_ = false;
                        if (e) return self->close();
                        self->queued_ -= self->queue_.front().bytes.size();
                        self->queue_.pop_front();
                        self->writeNext();
                    });
}

// Ends the connection at once, without a closing handshake. Pending reads and writes then fail,
// and their handlers call this again, which closed_ makes harmless; they also keep the object
// alive until then.
void Connection::close() {
    if (closed_) return;
    closed_ = true;
    table_->detach(this);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
}

// --- Table ---------------------------------------------------------------------

void Table::start(net::io_context& io, bool resume) {
    constexpr std::size_t kSockets = kSeats + 1;
    // Pair i lies at 2i, the server's end, and 2i + 1, the game's: socket 3 has ends[6] and
    // ends[7].
    std::array<int, 2 * kSockets> ends{};
    for (std::size_t i = 0; i < kSockets; ++i) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, &ends[2 * i]) != 0) {
            // Closes the pairs made so far: when the third fails, i is 2 and ends[0] to ends[3]
            // are closed.
            for (std::size_t j = 0; j < 2 * i; ++j) ::close(ends[j]);
            throw std::runtime_error(std::string("cannot open the table's sockets: ") + std::strerror(errno));
        }
    }
    // The child's arguments are built before the fork; between fork and exec the child only points
    // at them.
    const std::string program = server_.settings().program.string();
    const std::string folder = folder_.string();
    const std::string speed = std::to_string(server_.settings().speed);
    const std::string log = (folder_ / "log").string();
    const std::string recording = (folder_ / "recording").string();
    // Signals wait while the child is made: until its exec the child has the
    // server's handlers, which would take a SIGTERM meant for the game and
    // leave the game running.
    sigset_t all{};
    sigset_t before{};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    pid_t pid = fork();
    // The server takes its old mask back, also when fork failed and gave -1.
    if (pid != 0) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        for (int fd : ends) ::close(fd);
        throw std::runtime_error(std::string("cannot start the table: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // A stop that came meanwhile now ends the child as it would the game.
        for (int sig : {SIGINT, SIGTERM, SIGCHLD}) ::signal(sig, SIG_DFL);
        // A signal mask survives exec: without this the game would run with its signals blocked
        // and not notice a SIGTERM. It follows the default handlers, so a waiting signal meets
        // those.
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        // The game's ends become descriptors 3 to 7; nothing else of the
        // server's is left open.
        std::array<int, kSockets> mine{};
        // First moved to 64 and up, out of the way of 3 to 7. If the end for socket 4 happened to
        // be descriptor 3, putting socket 0 there directly would destroy it.
        for (std::size_t i = 0; i < kSockets; ++i) mine[i] = fcntl(ends[2 * i + 1], F_DUPFD, 64);
        // Copies made by dup2 do not close on exec, unlike the pairs, so these five reach the
        // game.
        for (std::size_t i = 0; i < kSockets; ++i) dup2(mine[i], 3 + static_cast<int>(i));
        int null = open("/dev/null", O_RDONLY);
        // Opened for appending, so a resumed game adds to the log of its first run.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        // 3 + 4 + 1 is 8: closes that descriptor and those above it, the copies from 64 up
        // included. A listening or browser socket left open here would stay open as long as the
        // game runs.
        close_range(3 + kSeats + 1, ~0U, 0);
        // A session of its own: a Ctrl-C at the server's terminal does not reach the game
        // directly, and the server ends it by SIGTERM.
        setsid();
        const std::string& seed = server_.settings().seed;
        // A resumed game gets its recording and no seed, even when the settings have one.
        if (resume) {
            execl(program.c_str(), program.c_str(), "--table-process", folder.c_str(), "--speed",
                  speed.c_str(), "--resume", recording.c_str(), static_cast<char*>(nullptr));
        } else if (seed.empty()) {
            execl(program.c_str(), program.c_str(), "--table-process", folder.c_str(), "--speed",
                  speed.c_str(), static_cast<char*>(nullptr));
        } else {
            execl(program.c_str(), program.c_str(), "--table-process", folder.c_str(), "--speed",
                  speed.c_str(), "--seed", seed.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when exec failed. _exit leaves the server's buffers and exit handlers,
        // copied by the fork, alone; the 127 comes back as the status in ended().
        _exit(127);
    }
    pid_ = pid;
    running_ = true;
    // Cleared for a resumed table, or the new game's own last words would be ignored and its end
    // taken for a stop by the server.
    stopping_ = false;
    outcome_.clear();
    lastKey_ = Clock::now();
    for (std::size_t i = 0; i < kSockets; ++i) {
        // Half a message from an earlier game must not stand before the first of this one. The
        // game's end is closed below, so that the server's end reports the close when the game is
        // gone.
        inputs_[i].clear();
        ::close(ends[2 * i + 1]);
        sockets_[i] = std::make_unique<Local::socket>(io, Local(), ends[2 * i]);
        readFrom(static_cast<int>(i));
    }
}

// Runs as a loop for each socket: the handler takes in what came and starts the next read.
void Table::readFrom(int socket) {
    auto& s = *sockets_[static_cast<std::size_t>(socket)];
    auto& buf = reads_[static_cast<std::size_t>(socket)];
    s.async_read_some(net::buffer(buf),
                      [self = shared_from_this(), socket](beast::error_code e, std::size_t n) {
                          // The loop ends here when the game closed its end or the table closed
                          // the socket. What the end means is decided in ended(), not here.
                          if (e) return;
                          auto& input = self->inputs_[static_cast<std::size_t>(socket)];
                          input.append(self->reads_[static_cast<std::size_t>(socket)].data(), n);
                          try {
                              // The socket is a stream: one read may bring several messages, or
                              // part of one that waits in `input` for the rest.
                              while (std::optional<std::string> message = cells::unframe(input)) {
                                  // handle() looks at the first byte without asking, so an empty
                                  // message must not get there.
                                  if (!message->empty()) self->handle(socket, *message);
                              }
                          } catch (const std::runtime_error&) {
                              // The table's game speaks nonsense: it is stopped.
                              self->stop("the table's game sent what it may not");
                              return;
                          }
                          self->readFrom(socket);
                      });
}

// The first byte says what a message is, and the socket it came on says whose it is. Kinds not
// known here are dropped.
void Table::handle(int socket, const std::string& message) {
    auto seatOf = [&](int n) { return seatConnections_[static_cast<std::size_t>(n)].lock(); };
    switch (message[0]) {
        case cells::kCells:
            // The picture takes the change before a browser sees it, so a whole screen sent at any
            // moment fits the changes that follow. What the picture refuses is not passed on.
            if (!pictures_[static_cast<std::size_t>(socket)].apply(message)) return;
            if (socket == 0) {
                for (auto& w : watchers_) {
                    if (auto c = w.lock()) c->send(message);
                }
            } else if (auto c = seatOf(socket)) {
                c->send(message);
            }
            return;
        case cells::kTone:
            toAll(message, true);
            return;
        case cells::kBell:
            if (auto c = seatOf(socket)) c->send(message);
            return;
        case cells::kPlayers:
            if (message.size() < 2) return;
            // Through unsigned char, so that a large byte does not turn negative. A 0 counts as 1
            // and a 9 as 4, which keeps the loop below inside tokens_.
            players_ = std::clamp(static_cast<int>(static_cast<unsigned char>(message[1])), 1, kSeats);
            // More players than the lobby asked for: their links are made now.
            for (int n = 1; n <= players_; ++n) {
                // Tokens already given out stay as they are, so links in use keep working.
                if (tokens_[static_cast<std::size_t>(n)].empty())
                    tokens_[static_cast<std::size_t>(n)] = newToken();
            }
            toAll(message, true);
            return;
        case cells::kTurn:
            if (message.size() < 2) return;
            turn_ = static_cast<unsigned char>(message[1]);
            toAll(message, true);
            return;
        case cells::kName: {
            // A message without the number counts as player 0, which the next line drops; the test
            // also keeps the index inside names_.
            const int player = message.size() < 2 ? 0 : static_cast<unsigned char>(message[1]);
            if (player < 1 || player > kSeats) return;
            // Kept as it came, so that attach() can send it again to browsers that open later.
            names_[static_cast<std::size_t>(player)] = message;
            toAll(message, true);
            return;
        }
        case cells::kEnd:
            // The server's own reason to stop the game says more than the game's.
            if (!stopping_) outcome_ = message.substr(1);
            return;
        default:
            return;
    }
}

void Table::toAll(const std::string& message, bool binary) {
    for (int n = 1; n <= kSeats; ++n) {
        if (auto c = seatConnections_[static_cast<std::size_t>(n)].lock()) c->send(message, binary);
    }
    for (auto& w : watchers_) {
        if (auto c = w.lock()) c->send(message, binary);
    }
}

// The first message a browser gets: its seat and the counts so far. Later changes reach it as the
// game's own binary messages.
std::string Table::hello(int seat) const {
    return "{\"type\":\"hello\",\"seat\":" + std::to_string(seat) +
           ",\"players\":" + std::to_string(players_) + ",\"turn\":" + std::to_string(turn_) + "}";
}

std::string Table::statusJson(int role) const {
    std::string json =
        "{\"table\":" + jsonText(id_) + ",\"seat\":" + std::to_string(role) +
        ",\"seats\":" + std::to_string(seatsAsked_) + ",\"players\":" + std::to_string(players_) +
        ",\"running\":" + (running_ ? "true" : "false") + ",\"outcome\":" + jsonText(outcome_) +
        ",\"recording\":" + (!running_ && std::filesystem::exists(folder_ / "recording") ? "true" : "false") +
        ",\"resumable\":" + (resumable() ? "true" : "false");
    // The other roles get the same status without links, so a spectator cannot learn a seat's
    // token here.
    if (role == 1) {
        // The first seat opened the table: it hands the others their links.
        json += ",\"links\":{\"watch\":" + jsonText(link(0));
        for (int n = 1; n <= kSeats; ++n) {
            // Seats without a token have no link to hand out.
            if (!tokens_[static_cast<std::size_t>(n)].empty())
                json += ",\"" + std::to_string(n) + "\":" + jsonText(link(n));
        }
        json += "}";
    }
    return json + "}";
}

void Table::attach(const std::shared_ptr<Connection>& connection) {
    const int seat = connection->seat();
    if (seat > 0) {
        // The seat's link opened again: the newest tab plays.
        if (auto old = seatConnections_[static_cast<std::size_t>(seat)].lock()) {
            old->finish("{\"type\":\"over\",\"text\":\"This seat was opened in another tab.\"}");
        }
        // From here on the game's messages go to the new tab. The older one is still sending its
        // last word and closes after it.
        seatConnections_[static_cast<std::size_t>(seat)] = connection;
    } else {
        std::erase_if(watchers_, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
        watchers_.push_back(connection);
    }
    // The order matters to a new browser: who it is, then the names, then the whole screen that
    // later changes build on.
    connection->send(hello(seat), false);
    for (const std::string& name : names_) {
        if (!name.empty()) connection->send(name);
    }
    connection->send(pictures_[static_cast<std::size_t>(seat)].whole());
    // The link of a table whose game has ended still shows the last screen, then says how it ended
    // and closes.
    if (!running_) {
        connection->finish("{\"type\":\"over\",\"text\":" + jsonText(outcome_) + "}");
    }
}

void Table::detach(const Connection* connection) {
    for (auto& s : seatConnections_) {
        // Compares the connection itself, not its seat: an old tab closing late must not take the
        // seat from the tab that replaced it.
        if (auto c = s.lock(); c.get() == connection) s.reset();
    }
    std::erase_if(watchers_, [&](const std::weak_ptr<Connection>& w) {
        auto c = w.lock();
        return !c || c.get() == connection;
    });
}

void Table::key(int seat, std::string_view message) {
    // Only a valid key counts for the idle clock and reaches the game; after the game's end the
    // sockets are closed, so running_ has to be tested first.
    if (!running_ || !cells::keyOf(message)) return;
    lastKey_ = Clock::now();
    // Never waits: a game that does not read its keys loses them.
    std::string bytes = cells::framed(message);
    ::send(sockets_[static_cast<std::size_t>(seat)]->native_handle(), bytes.data(), bytes.size(),
           MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Picks the reason in this order: the server's, a signal, a failing status if the game said
// nothing, the game's own words, and last a plain "over". Then each browser gets it as its last
// word.
void Table::ended(int status) {
    running_ = false;
    // The system may give the number to another process later, which must not be taken for this
    // table's.
    pid_ = -1;
    if (stopping_) {
        // The server's reason stands.
    } else if (WIFSIGNALED(status)) {
        // A game ended by signal 11 gives "(signal 11)", whatever it had said before.
        outcome_ = "The game of this table stopped (signal " + std::to_string(WTERMSIG(status)) +
                   "); the table is closed. Other tables play on.";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && outcome_.empty()) {
        outcome_ = "The game of this table failed (status " + std::to_string(WEXITSTATUS(status)) +
                   "); the table is closed. Other tables play on.";
    } else if (outcome_.empty()) {
        outcome_ = "The game is over.";
    }
    const std::string over = "{\"type\":\"over\",\"text\":" + jsonText(outcome_) + "}";
    for (auto& s : seatConnections_) {
        if (auto c = s.lock()) c->finish(over);
    }
    for (auto& w : watchers_) {
        if (auto c = w.lock()) c->finish(over);
    }
    // Closing cancels the pending reads; their handlers see an error and stop, which ends their
    // hold on the table.
    for (auto& s : sockets_) {
        beast::error_code ignored;
        if (s) s->close(ignored);
    }
}

void Table::stop(const std::string& why) {
    // Without a running game pid_ is -1, and kill would take that for every process it may signal.
    if (!running_) return;
    outcome_ = why;
    // Makes the reason above stand against the game's last words, and the table resumable. The
    // game is only asked to end: running_ stays true until reap() has collected it.
    stopping_ = true;
    ::kill(pid_, SIGTERM);
}

// --- Server ----------------------------------------------------------------

bool Server::originAllowed(const http::request<http::string_body>& request) const {
    std::string origin(request[http::field::origin]);
    // Browsers name the page's origin when they open a WebSocket; a request without one is
    // refused.
    if (origin.empty()) return false;
    if (!settings_.origin.empty()) return origin == settings_.origin;
    // The page's origin names the host the request went to.
    auto scheme = origin.find("://");
    // For an origin that starts with "http" the "://" is found at 4, so the host and its port
    // start at 7 and are held against the Host header.
    return scheme != std::string::npos &&
           origin.substr(scheme + 3) == std::string(request[http::field::host]);
}

http::response<http::string_body> Server::createTable(const http::request<http::string_body>& request) {
    std::string players = queryValue(request.target(), "players");
    // Exactly one digit from 1 to 4: "", "0" and "12" are refused. It also makes `players[0] -
    // '0'` below the right number, '3' giving 3.
    if (players.size() != 1 || players[0] < '1' || players[0] > '4') {
        return refusal(http::status::bad_request, "A table seats 1 to 4 players.");
    }
    if (runningTables() >= settings_.maxTables) {
        return refusal(http::status::service_unavailable,
                       "This server holds all the tables it can; try again when a game is over.");
    }
    // 16 of the 32 hex digits. The id names the table and its folder; the right to a seat comes
    // from the separate token.
    std::string id = newToken().substr(0, 16);
    if (!settings_.tablePrefix.empty()) id = settings_.tablePrefix + "-" + id;
    std::filesystem::path folder = settings_.stateFolder / "tables" / id;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return refusal(http::status::internal_server_error, "Cannot make the table's folder.");
    // Has to be held by a shared pointer before start(), whose reads take shared_from_this().
    auto table = std::make_shared<Table>(*this, id, players[0] - '0', folder);
    try {
        table->start(io_);
    } catch (const std::exception& e) {
        return refusal(http::status::internal_server_error, e.what());
    }
    // Stored only after the start worked, so a failed one leaves no table behind to be found.
    tables_[id] = table;
    // Answered as for seat 1, so whoever opened the table gets all its links.
    return reply(http::status::ok, table->statusJson(1), "application/json");
}

// The first seat takes up a table closed before its game's end: the same
// links, the game from where it stopped.
http::response<http::string_body> Server::resumeTable(const http::request<http::string_body>& request) {
    std::shared_ptr<Table> t = table(queryValue(request.target(), "t"));
    int role = t ? t->roleOf(queryValue(request.target(), "k")) : -1;
    // The token is tested before the table's state, so the refusals below reach only holders of a
    // link.
    if (role < 0) return refusal(http::status::forbidden, "This link is not valid: wrong or old token.");
    if (role != 1) return refusal(http::status::forbidden, "The first seat takes a table up again.");
    if (t->running()) return refusal(http::status::conflict, "This table is playing.");
    if (!t->resumable()) return refusal(http::status::conflict, "This table's game reached its end.");
    if (runningTables() >= settings_.maxTables) {
        return refusal(http::status::service_unavailable,
                       "This server holds all the tables it can; try again when a game is over.");
    }
    try {
        // The same Table object starts again, which is why the tokens and links stay the same.
        t->start(io_, true);
    } catch (const std::exception& e) {
        return refusal(http::status::internal_server_error, e.what());
    }
    return reply(http::status::ok, t->statusJson(1), "application/json");
}

http::response<http::string_body> Server::handle(const http::request<http::string_body>& request) {
    const std::string target(request.target());
    // A view into `target`, which therefore has to stay in scope for the whole method.
    const std::string_view path = pathOf(target);
    if (path == "/api/tables") {
        if (request.method() != http::verb::post)
            return refusal(http::status::method_not_allowed, "POST opens a table.");
        return createTable(request);
    }
    if (path == "/api/resume") {
        if (request.method() != http::verb::post)
            return refusal(http::status::method_not_allowed, "POST takes a table up again.");
        return resumeTable(request);
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return refusal(http::status::method_not_allowed, "Only GET here.");
    }
    if (path == "/api/table" || path == "/recording") {
        std::shared_ptr<Table> t = table(queryValue(target, "t"));
        // Any valid link will do here, the watch link included.
        int role = t ? t->roleOf(queryValue(target, "k")) : -1;
        if (role < 0) return refusal(http::status::forbidden, "This link is not valid: wrong or old token.");
        if (path == "/api/table") return reply(http::status::ok, t->statusJson(role), "application/json");
        if (t->running())
            return refusal(http::status::conflict, "The recording comes when the game is over.");
        std::optional<std::string> text = readWhole(t->folder() / "recording");
        if (!text) return refusal(http::status::not_found, "This table has no recording.");
        auto r = reply(http::status::ok, std::move(*text), "text/plain; charset=utf-8");
        r.set(http::field::content_disposition, "attachment; filename=\"table-" + t->id() + ".rec\"");
        return r;
    }
    // The pages' files, by name only.
    static const std::map<std::string_view, std::pair<std::string_view, std::string_view>> kFiles = {
        {"/", {"lobby.html", "text/html; charset=utf-8"}},
        {"/table", {"table.html", "text/html; charset=utf-8"}},
        {"/lobby.js", {"lobby.js", "text/javascript"}},
        {"/table.js", {"table.js", "text/javascript"}},
        {"/screen.js", {"screen.js", "text/javascript"}},
        {"/keys.js", {"keys.js", "text/javascript"}},
        {"/speaker.js", {"speaker.js", "text/javascript"}},
        {"/cp437.js", {"cp437.js", "text/javascript"}},
        {"/page.css", {"page.css", "text/css"}},
        {"/Px_IBM_VGA9.ttf", {"", "font/ttf"}},
    };
    // The whole path must be one of the keys. Text from the request is not joined to the pages'
    // folder, so it cannot name a file outside the list.
    auto found = kFiles.find(path);
    if (found == kFiles.end()) return refusal(http::status::not_found, "Nothing here.");
    const auto& [name, type] = found->second;
    // The empty name marks the font, which has a path of its own in the settings. Files are read
    // anew for each request, so a changed page shows without a restart.
    std::optional<std::string> body = readWhole(name.empty() ? settings_.font : settings_.pages / name);
    if (!body) return refusal(http::status::not_found, "The server lacks its page files.");
    auto r = reply(http::status::ok, std::move(*body), type);
    // Unlike the default, lets the browser keep the file but makes it ask again before using it.
    r.set(http::field::cache_control, "no-cache");
    return r;
}

void Server::accept() {
    acceptor_.async_accept([this](beast::error_code e, tcp::socket socket) {
        if (!e) {
            if (connections >= settings_.maxConnections) {
                // Over the cap: closed at once, before reading anything.
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                // Screens go out as they come: without this a small message
                // after another waits for the browser's delayed ACK.
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                // The session is kept alive by the handler of the read started here; this method
                // holds on to nothing.
                std::make_shared<HttpSession>(*this, std::move(socket))->read();
            }
        }
        // The acceptor was closed because the server stops; accepting again would be pointless.
        if (e == net::error::operation_aborted) return;
        if (!e) return accept();
        // Out of descriptors, say: the waiting connection stays ready, so
        // accepting again at once would spin; a tenth of a second later.
        acceptPause_.expires_after(std::chrono::milliseconds(100));
        acceptPause_.async_wait([this](beast::error_code te) {
            if (!te) accept();
        });
    });
}

// A wait on a signal set serves once, so the handler starts the next.
void Server::reap() {
    children_.async_wait([this](beast::error_code e, int) {
        if (e) return;
        int status = 0;
        pid_t pid = 0;
        // Several children ending close together may raise one SIGCHLD, so this collects until
        // none is left. WNOHANG keeps the server from waiting for games still running.
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            for (auto& [id, t] : tables_) {
                if (t->pid() == pid) t->ended(status);
            }
        }
        reap();
    });
}

void Server::checkIdle() {
    // A limit of 20 seconds is checked every 20, one of 900 every 60, so a table may stay open
    // past its limit by about one such step.
    idle_.expires_after(std::chrono::seconds(std::min<long long>(60, settings_.idleLimit.count())));
    idle_.async_wait([this](beast::error_code e) {
        if (e) return;
        for (auto& [id, t] : tables_) {
            // A table already asked to stop still counts as running until it is collected, and is
            // simply asked again.
            if (t->running() && Clock::now() - t->lastKey() > settings_.idleLimit) {
                t->stop(
                    "The table was closed: nobody pressed a key for a long time. Its game is kept; "
                    "the lobby of the first seat takes it up again.");
            }
        }
        checkIdle();
    });
}

int Server::run(void (*ready)(const std::string&)) {
    tcp::endpoint endpoint(net::ip::make_address(settings_.address), settings_.port);
    acceptor_.open(endpoint.protocol());
    // Has to come before bind to matter; it lets a restarted server take its port while old
    // connections still linger there.
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    // Asked of the socket, since port 0 in the settings lets the system choose the number.
    const auto bound = acceptor_.local_endpoint();
    // These three only set up their first waits; nothing is handled until io_.run() below.
    accept();
    reap();
    checkIdle();
    signals_.async_wait([this](beast::error_code, int) {
        for (auto& [id, t] : tables_) t->stop("The server stopped.");
        acceptor_.close();
        // Ends io_.run(), so reap() does not collect the games stopped here; the code after the
        // loop does.
        io_.stop();
    });
    // Called when the socket already listens, so whoever hears the address can connect at once.
    if (ready) ready(bound.address().to_string() + ":" + std::to_string(bound.port()));
    io_.run();
    // The tables' games end with the server; each keeps its recording. A
    // game that does not end within the grace time is killed, so that one
    // hung table cannot hold the server's exit.
    std::vector<pid_t> games;
    for (auto& [id, t] : tables_) {
        // Tables without a process have -1, which waitpid would read as any child and kill as
        // every process it may signal.
        if (t->pid() > 0) games.push_back(t->pid());
    }
    const auto grace = Clock::now() + kStopGrace;
    while (!games.empty() && Clock::now() < grace) {
        // 0 means the game still runs. Its own number, or -1 for a child already collected, takes
        // it off the list.
        std::erase_if(games, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
        if (!games.empty()) usleep(20'000);
    }
    for (pid_t pid : games) {
        ::kill(pid, SIGKILL);
        // May wait without a limit of time, as SIGKILL cannot be caught or ignored; it collects
        // the ended process.
        waitpid(pid, nullptr, 0);
    }
    return 0;
}

}  // namespace

// Returns once a signal stopped the server and its games are gone. Throws std::runtime_error when
// the state folder cannot be made or the address cannot be served.
int serve(const ServeSettings& settings, void (*ready)(const std::string& address)) {
    ::signal(SIGPIPE, SIG_IGN);
    // Each table holds five sockets and each connection one: the usual soft
    // limit of 1024 descriptors is below the default caps.
    rlimit files{};
    // A process may raise its soft limit up to the hard one by itself. If that fails the server
    // goes on with what it has.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    std::error_code error;
    std::filesystem::create_directories(settings.stateFolder / "tables", error);
    if (error) throw std::runtime_error("cannot make the state folder " + settings.stateFolder.string());
    Server server(settings);
    try {
        return server.run(ready);
    } catch (const boost::system::system_error& e) {
        // Gives a failed bind, a port in use for example, a message with the address, in the
        // exception type used elsewhere here.
        throw std::runtime_error("cannot serve on " + settings.address + ":" + std::to_string(settings.port) +
                                 ": " + e.code().message());
    }
}

}  // namespace nebula

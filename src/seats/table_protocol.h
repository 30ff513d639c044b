// What both ends of a table share: the first line of a request, the
// socket's address, and sending on a socket that may not wait.
#pragma once

#include <sys/un.h>

#include <string>
#include <string_view>

namespace nebula {

// A request: this line, then "term=", "utf8=" and "seat=" lines, with the
// terminal's two descriptors; "screen=1" when the joiner runs inside GNU
// screen (a joiner that does not say is not).
inline constexpr std::string_view kJoinHello = "nebula-join 1";

// Throws std::runtime_error when the path is too long for a socket.
sockaddr_un tableAddress(const std::string& path);
// The folder that holds `path`.
std::string folderOf(const std::string& path);
// Sends what the socket takes; gives up quietly where it takes no more.
void sendAll(int socket, std::string_view bytes);

}  // namespace nebula

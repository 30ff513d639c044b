// The cell protocol between a table's game and the server that hosts it,
// one socket for each seat and one for the spectators: each message is a
// type byte and its payload, framed on the sockets by a 4-byte
// little-endian length (a WebSocket message carries one without it).
//
//   'C' cells:   cursor column, cursor row, 1 while a line is read, then
//                runs of changed cells: row, column, length, and for each
//                cell its character and attribute (1-based, as the console)
//   'T' tone:    hertz, 2 bytes little-endian (0 is silence)
//   'B' bell:    the seat's turn begins
//   'K' key:     1 for an extended key, then its code (server to game)
//   'P' players: the number of human players, once the game knows it
//   'W' turn:    whose screen it is (0: everyone's)
//   'N' name:    a player's number, then his name as typed (code page 437)
//   'E' end:     the game is over; the text says how
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cell.h"

namespace nebula::cells {

inline constexpr char kCells = 'C';
inline constexpr char kTone = 'T';
inline constexpr char kBell = 'B';
inline constexpr char kKey = 'K';
inline constexpr char kPlayers = 'P';
inline constexpr char kTurn = 'W';
inline constexpr char kName = 'N';
inline constexpr char kEnd = 'E';

// No message of the protocol is longer (a whole screen is about 4 KB).
inline constexpr std::size_t kMaxMessage = std::size_t{16} * 1024;

// A message framed for a socket.
std::string framed(std::string_view message);
// The next whole message at the front of `buffer`, taken from it; no value
// while it has not all come. Throws std::runtime_error on a frame over
// kMaxMessage.
std::optional<std::string> unframe(std::string& buffer);

std::string keyMessage(KeyPress key);
std::optional<KeyPress> keyOf(std::string_view message);
std::string toneMessage(int hertz);
std::string byteMessage(char type, int value);

// A screen as its viewer has it: the cells, the cursor, whether a line is
// read. `change` gives the message that brings a viewer from this picture
// to another (empty when nothing changed) and takes the other; `whole` the
// message that draws all of it; `apply` takes a cells message.
struct ScreenPicture {
    Screen cells{};
    int cursorColumn = 1;
    int cursorRow = 1;
    bool reading = false;

    std::string change(const Screen& to, int column, int row, bool line);
    std::string whole() const;
    // False when the message is not a well-formed cells message.
    bool apply(std::string_view message);
};

}  // namespace nebula::cells

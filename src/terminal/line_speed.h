// The speed of a terminal's line as the kernel knows it: any rate, not only
// the classic ones termios names (a serial line, or a pseudo-terminal whose
// owner set the speed of the link behind it).
#pragma once

namespace nebula {

// The output speed of the terminal on `fd` in bits per second, 0 when it
// cannot be read.
unsigned outputBaud(int fd);

// Sets both speeds of the terminal on `fd`; false when it cannot.
bool setLineBaud(int fd, unsigned baud);

}  // namespace nebula

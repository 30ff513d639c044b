// termios2 carries any speed; it cannot share a file with <termios.h>.
#include "terminal/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace nebula {

unsigned outputBaud(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

bool setLineBaud(int fd, unsigned baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    t.c_cflag |= BOTHER;
    t.c_ospeed = baud;
    t.c_ispeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace nebula

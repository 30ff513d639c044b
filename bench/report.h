// Numbers as the benchmarks' table shows them.
#pragma once

#include <cstdio>
#include <string>

namespace nebula::bench {

// `value` with `decimals` digits after the point.
inline std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

}  // namespace nebula::bench

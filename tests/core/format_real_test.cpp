// Real numbers far outside what the game shows still become text, without
// a conversion that cannot hold them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/console.h"

namespace nebula {
namespace {

TEST(FormatReal, AnyDoubleBecomesText) {
    struct Case {
        double value;
        int width, decimals;
        std::string text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {std::nan(""), 5, 2, "  NAN"},
        {inf, 5, 2, "  INF"},
        {-inf, 5, 2, " -INF"},
        // The last value counted in units of the last decimal, and the first
        // one written from its own digits.
        {9999999999999.99, 5, 2, "9999999999999.99"},
        {1e13, 5, 2, "10000000000000.00"},
        {-92233720368547758.08, 5, 2, "-92233720368547760.00"},
        {1e30, 0, 0, "1000000000000000019884624838656"},
        {-1e20, 24, 1, "-100000000000000000000.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatReal(c.value, c.width, c.decimals), c.text) << c.value;

    const std::string largest = formatReal(std::numeric_limits<double>::max(), 5, 2);
    EXPECT_EQ(largest.size(), 309u + 3u);
    EXPECT_EQ(largest.substr(0, 6), "179769");
    EXPECT_EQ(largest.substr(largest.size() - 3), ".00");
}

}  // namespace
}  // namespace nebula

#include "usart.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseBaud, PicksTheNearestSettingAndReportsItsError)
{
    const struct {
        int requested;
        int mantissa;
        int exponent;
        int rate;
        const char *percent;
    } cases[] = {
        {9600, 59, 8, 9613, "0.135417"},
        {19200, 59, 9, 19226, "0.135417"},
        {38400, 59, 10, 38452, "0.135417"},
        {57600, 216, 10, 57617, "0.0295139"},
        {115200, 216, 11, 115234, "0.0295139"},
        {230400, 216, 12, 230468, "0.0295139"},
        {1200, 59, 5, 1201, "0.0833333"},
        {250000, 0, 13, 250000, "0"},
        {1000000, 0, 15, 1000000, "0"},
        {2000000, 0, 16, 2000000, "0"},
        // Very small errors switch to exponent notation.
        {1000001, 0, 15, 1000000, "9.99999e-05"},
        // Beyond the fastest setting the fastest one is taken.
        {4000000, 255, 16, 3992187, "0.195325"},
        {13992186, 255, 16, 3992187, "71.4685"},
        // Below the slowest setting the slowest one is taken.
        {1, 0, 0, 30, "2900"},
        // Many mantissas give 30 and 31 at exponent 0: the smallest wins.
        {30, 0, 0, 30, "0"},
        {31, 5, 0, 31, "0"},
        // 1949 (exponent 5) and 1953 (exponent 6) are both 2 away: the
        // smaller exponent wins.
        {1951, 255, 5, 1949, "0.102512"},
    };
    for (const auto &c : cases) {
        const BaudChoice choice = chooseBaud(c.requested);
        EXPECT_EQ(choice.mantissa, c.mantissa) << c.requested;
        EXPECT_EQ(choice.exponent, c.exponent) << c.requested;
        EXPECT_EQ(choice.rate, c.rate) << c.requested;
        EXPECT_EQ(baudErrorPercent(c.requested, choice.rate).toStdString(), c.percent) << c.requested;
    }
}

TEST(ChooseBaud, FindsNothingFromTheStartingErrorOn)
{
    // 13,992,187 is 10,000,000 above the fastest rate: no candidate is
    // strictly closer than the search's starting error.
    for (int requested : {13992187, 20000000, 2147483647}) {
        const BaudChoice choice = chooseBaud(requested);
        EXPECT_EQ(choice.rate, 0) << requested;
    }
}

} // namespace

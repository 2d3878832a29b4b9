// The grid correction both spin boxes rely on.
#include <gtest/gtest.h>

#include <climits>

#include "featurecontrols/CorrectValue.h"

namespace {

// The grid starts at the minimum, not at zero: from -5 in steps of 10, 47 is 52 away and lands on
// 45. The rows with INT_MIN and INT_MAX need a distance of 4294967295, which no int holds; with
// step 1000000000, four steps fit and give 1852516352.
TEST(CorrectValue, IntForm) {
    struct CASE {
        int value, minimum, maximum, increment, expected;
    };
    const std::vector<CASE> cases = {
        {47, -5, 100, 10, 45},   {50, -5, 100, 10, 55},   // half a step goes up
        {100, -5, 100, 10, 95},  {250, -5, 100, 10, 95},  // never above the maximum, always on the grid
        {250, 0, 100, 10, 100},  {-9, -5, 100, 10, -5},   {1, 0, 10, 2, 2},
        {7, 0, 10, 0, 7},        // no grid
        {INT_MAX, INT_MIN, INT_MAX, 1, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, 3, INT_MIN},
        {INT_MAX, INT_MIN, INT_MAX, 1000000000, 1852516352},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(CorrectValue(c.value, c.minimum, c.maximum, c.increment), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum << " step " << c.increment;
    }
    // Unreadable text returns the current value as it is: 33 stays although it is off the grid of
    // 10.
    EXPECT_EQ(CorrectTextValue(QString("x"), 33, 0, 100, 10), 33);
    EXPECT_EQ(CorrectTextValue(QString("44"), 33, 0, 100, 10), 40);
}

TEST(CorrectValue, DoubleForm) {
    struct CASE {
        double value, minimum, maximum, increment, expected;
    };
    const std::vector<CASE> cases = {
        {2.5, 0, 10, 1, 2},   {2.5000001, 0, 10, 1, 3},  // exactly half goes down here
        {3.3, 0, 100, 0.5, 3.5}, {3.25, 0, 100, 0.5, 3.0},
        {100, -5, 100, 10, 95},  {250, -5, 100, 10, 95},  {250, 0, 100, 10, 100},
        {-1, 0, 100, 0.5, 0},    {1.23, 0, 10, 0, 1.23},
    };
    for (const CASE& c : cases) {
        // Compares within a few units in the last place, since grid points are computed in
        // floating point.
        EXPECT_DOUBLE_EQ(CorrectValue(c.value, c.minimum, c.maximum, c.increment), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum << " step " << c.increment;
    }
    // Exponent notation counts as a number, so 1e1 replaces the current 0.
    EXPECT_DOUBLE_EQ(CorrectTextValue(QString("1e1"), 0.0, 0.0, 100.0, 0.5), 10.0);
    EXPECT_DOUBLE_EQ(CorrectTextValue(QString(""), 4.5, 0.0, 100.0, 0.5), 4.5);
}

}  // namespace

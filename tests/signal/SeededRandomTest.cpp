#include "signal/SeededRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sonoloom::signal {
namespace {

std::vector<double> draw(SeededRandom& random, int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(random.uniform());
    return values;
}

TEST(SeededRandom, SameSeedSameSequenceOtherSeedOtherSequence) {
    SeededRandom a(42);
    SeededRandom b(42);
    SeededRandom c(43);
    const std::vector<double> first = draw(a, 1000);
    EXPECT_EQ(first, draw(b, 1000));
    EXPECT_NE(first, draw(c, 1000));
}

// The engine's output is fixed by the C++ standard (the 10000th number of a default-seeded
// mt19937), which is what makes the test signals the same on every platform.
TEST(SeededRandom, FollowsTheStandardMersenneTwister) {
    SeededRandom random(5489);
    double value = 0.0;
    for (int i = 0; i < 10000; ++i) value = random.uniform();
    EXPECT_EQ(value * 4294967296.0, 4123659995.0);
}

TEST(SeededRandom, StaysInItsRanges) {
    SeededRandom random(1);
    bool sawNegative = false;
    bool sawLastWholeNumber = false;
    for (int i = 0; i < 100000; ++i) {
        const double uniform = random.uniform();
        ASSERT_GE(uniform, 0.0);
        ASSERT_LT(uniform, 1.0);
        const double bipolar = random.bipolar();
        ASSERT_GE(bipolar, -1.0);
        ASSERT_LT(bipolar, 1.0);
        sawNegative |= bipolar < 0.0;
        const unsigned whole = random.below(6);
        ASSERT_LT(whole, 6u);
        sawLastWholeNumber |= whole == 5;
    }
    EXPECT_TRUE(sawNegative);
    EXPECT_TRUE(sawLastWholeNumber);
}

}  // namespace
}  // namespace sonoloom::signal

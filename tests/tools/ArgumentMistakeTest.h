#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

// A command line the parser must refuse as a usage error (status 2), and a piece of the message
// that names the problem. The test is in ArgumentParserTest.cpp; each group of options brings its
// own table of rows.
struct Mistake {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

inline void PrintTo(const Mistake& mistake, std::ostream* out) {
    *out << mistake.name;
}

class ArgumentMistakeTest : public ::testing::TestWithParam<Mistake> {};

}  // namespace sonoloom::tools::denoise::test

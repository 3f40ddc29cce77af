// SPDX-License-Identifier: MIT
#include "driver/longopts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Runs TakeLongOptions on an argument list and keeps all it leaves behind: the result, the flags,
// the printed text and the shortened list. The argv pointers lead into storage, which therefore
// has to stay unchanged for as long as they are used. Left reads up to the null pointer and not to
// the vector's size, since the list is shortened in place and the vector does not learn of it.
struct Take {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    LongOptions options;
    int result;
    std::string out;

    Take(std::vector<std::string> args, uint8_t program) : storage(std::move(args)) {
        for (std::string& a : storage) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        options.help = options.version = true;  // must be reset
        CaptureStdout();
        result = TakeLongOptions(argv.data(), program, &options);
        out = GetCapturedStdout();
    }
    std::vector<std::string> Left() const {
        std::vector<std::string> left;
        for (char* const* a = argv.data(); *a != nullptr; ++a) left.push_back(*a);
        return left;
    }
};

}  // namespace

TEST(LongOptions, TakenOutWhereverTheyStandTheRestKeepsOrderAndCase) {
    // Both programs must treat these two options alike.
    for (uint8_t program : {uint8_t{kForFwopx}, uint8_t{kForFwid}}) {
        Take t({"-c", "--help", "fw.mot", "/$1f0", "--version", "boot.mot"}, program);
        EXPECT_EQ(t.result, 0);
        EXPECT_EQ(t.out, "");
        EXPECT_TRUE(t.options.help);
        EXPECT_TRUE(t.options.version);
        EXPECT_EQ(t.Left(), (std::vector<std::string>{"-c", "fw.mot", "/$1f0", "boot.mot"}));

        // A lone "-" is no long option and stays for the next parser.
        Take none({"-c", "-", "fw.mot"}, program);
        EXPECT_EQ(none.result, 0);
        EXPECT_FALSE(none.options.help);
        EXPECT_FALSE(none.options.version);
        EXPECT_EQ(none.Left(), (std::vector<std::string>{"-c", "-", "fw.mot"}));
    }
}

TEST(LongOptions, AnswersHelpBeforeVersionAndNothingWithout) {
    LongOptions options = {};
    CaptureStdout();
    // With neither flag set the result is 0 and the caller goes on with its run.
    EXPECT_EQ(AnswerHelpOrVersion(&options, kForFwid, [](const char*) { std::printf("USAGE\n"); }, "fwid"), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    options.help = options.version = true;
    CaptureStdout();
    EXPECT_EQ(AnswerHelpOrVersion(&options, kForFwid, [](const char*) { std::printf("USAGE\n"); }, "fwid"), 1);
    std::string out = GetCapturedStdout();
    // rfind from position 0 matches only at the very start, so the usage must come first.
    EXPECT_EQ(out.rfind("USAGE\nlong options:\n", 0), 0u) << out;
    EXPECT_EQ(out.find("(build "), std::string::npos) << out;
}

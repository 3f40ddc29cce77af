// SPDX-License-Identifier: MIT
// The long options of the three programs: --version, --help, and what an
// unknown or malformed one does.  Everything else on such a command line
// is left unread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

struct Program {
    const char* name;
    const char* path;
    std::string usage;  // what --help shows first
    const char* after;  // what follows the usage at once
};

const Program kPrograms[] = {
    {"fwopx", FWOPX_BIN, std::string("usage:fwopx ") + kUsageAfterName,
     // The one-letter options the usage text leaves out.
     "other options:\n"
     "  -,                  dry run: the whole sequence, no port touched, nothing checked\n"
     "  -E0, -E1            the form of the commit command, default 0\n"
     "long options:\n"},
    {"fwid", FWID_BIN, "usage:fwid [-P|-S|-$xxx] [-M|-L] [-.]\n", "long options:\n"},
    {"fwsim", FWSIM_BIN, "usage: fwsim [drive options] -- PROGRAM [arguments]\n", ""},
};

RunResult RunIn(const char* path, std::vector<std::string> args, const TempDir& dir) {
    args.insert(args.begin(), path);
    RunResult r = RunProgram(args, dir.path());
    EXPECT_EQ(r.err, "");
    return r;
}

// "NAME VERSION (build ID)" and nothing else; returns ID.
std::string BuildOf(const std::string& out, const std::string& name) {
    std::string head = name + " " + FWOPX_VERSION_TEXT + " (build ";
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    EXPECT_GE(out.size(), head.size() + 3) << out;
    if (out.rfind(head, 0) != 0 || out.size() < head.size() + 3) return "";
    EXPECT_EQ(out.substr(out.size() - 2), ")\n") << out;
    std::string id = out.substr(head.size(), out.size() - head.size() - 2);
    EXPECT_EQ(id.find_first_of(" ()\n"), std::string::npos) << out;
    return id;
}

}  // namespace

TEST(LongOptions, VersionIsOneLineWithTheSameBuildForEveryProgram) {
    TempDir dir;
    std::string build;
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        // Other arguments, even bad ones, are not looked at (fwsim reads
        // its options in order, so only the ones before it).
        std::vector<std::string> others = {"-Q", "--version", "x.mot"};
        if (p.name == std::string("fwsim")) others = {"--at", "1F0", "--version", "-Q"};
        for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, others}) {
            RunResult r = RunIn(p.path, args, dir);
            EXPECT_EQ(r.status, 0);
            std::string id = BuildOf(r.out, p.name);
            if (build.empty()) build = id;
            EXPECT_EQ(id, build);
        }
    }
    // Through fwsim, the program's own option.
    RunResult r = RunIn(FWSIM_BIN, {"--", "fwopx", "--version"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(BuildOf(r.out, "fwopx"), build);
}

TEST(LongOptions, HelpShowsTheUsageTheLongOptionsAndTheManual) {
    TempDir dir;
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        RunResult r = RunIn(p.path, {"--help"}, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(p.usage + p.after, 0), 0u) << r.out;  // no banner before it
        for (const char* option : {"  --help ", "  --version "})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        std::string manual = std::string("manual: man ") + p.name + " (the manual page " +
                             p.name + "(1))\n";
        EXPECT_EQ(r.out.substr(r.out.size() - manual.size()), manual) << r.out;
    }
}

TEST(LongOptions, BadLongOptionsEndTheRunBeforeAnythingElse) {
    struct Case {
        std::vector<std::string> args;
        const char* message;          // after "NAME: "
        const char* only = nullptr;   // the one program it is for; else both
    };
    const Case cases[] = {
        {{"--bogus", "-C", "FW.MOT", "BOOT.MOT"}, "unknown option --bogus (NAME --help lists the options)\n"},
        {{"-C", "FW.MOT", "BOOT.MOT", "--VERSION"}, "unknown option --VERSION (NAME --help lists the options)\n"},
        {{"--", "-C", "FW.MOT", "BOOT.MOT"}, "unknown option -- (NAME --help lists the options)\n"},
        {{"--bogus=1", "--help"}, "unknown option --bogus (NAME --help lists the options)\n"},
        {{"--version=2"}, "--version takes no value\n"},
        {{"--help="}, "--help takes no value\n"},
        {{"--device=", "-C", "FW.MOT", "BOOT.MOT"}, "--device needs a value: PATH\n"},
        {{"-C", "FW.MOT", "BOOT.MOT", "--device"}, "--device needs a value: PATH\n"},
        // Another program's long option is unknown here.
        {{"--check", "FW.MOT"}, "unknown option --check (fwid --help lists the options)\n", "fwid"},
        {{"--force", "FW.MOT"}, "unknown option --force (fwid --help lists the options)\n", "fwid"},
        {{"--scan", "-C", "FW.MOT", "BOOT.MOT"}, "unknown option --scan (fwopx --help lists the options)\n",
         "fwopx"},
    };
    for (const char* name : {"fwopx", "fwid"}) {
        TempDir dir;
        WriteFileBytes(dir / "FW.MOT", "S00E00004F50583444495343204657E6\nS9030000FC\n");
        WriteFileBytes(dir / "BOOT.MOT", "S00E00004F50583444495343204657E6\nS9030000FC\n");
        for (const Case& c : cases) {
            if (c.only != nullptr && c.only != std::string(name)) continue;
            SCOPED_TRACE(std::string(name) + " " + c.args[0]);
            RunResult r = RunIn(name == std::string("fwid") ? FWID_BIN : FWOPX_BIN, c.args, dir);
            EXPECT_EQ(r.status, 1);
            std::string message = std::string(name) + ": " + c.message;
            size_t at = message.find("NAME");
            if (at != std::string::npos) message.replace(at, 4, name);
            EXPECT_EQ(r.out, message);
            EXPECT_FALSE(FileExists(dir / "BOOT.bin"));
        }
    }
}

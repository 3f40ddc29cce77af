// SPDX-License-Identifier: MIT
#include "driver/settings.h"
#include "image/hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "atapi/ports.h"
#include "atapi/run.h"
#include "tests/support/texts.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Tests how a command line becomes Settings: the defaults, the hex reader, the program name for
// the usage text, then options and file names. Parse does one whole run in its constructor,
// defaults first and ParseCommandLine after, and keeps the result, the names found and the printed
// text for the checks. The arguments are changed in place and the settings point into them, so a
// Parse holds them for as long as its settings are looked at.
const char* const kUsage = kUsageAfterName;

// One parse of a command line (the arguments after the program path).
struct Parse {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    Settings settings;
    const char* fw = nullptr;
    const char* boot = nullptr;
    const char* header = nullptr;
    int result;
    std::string out;

    explicit Parse(std::vector<std::string> args) : storage(std::move(args)) {
        for (std::string& a : storage) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // Must come before the parse: options overwrite single fields, and a field without an
        // option keeps what is set here.
        SetDefaults(&settings);
        CaptureStdout();
        result = ParseCommandLine("fwopx", argv.data(), &settings, &fw, &boot, &header);
        out = GetCapturedStdout();
    }
};

const std::vector<std::string> kFiles = {"fw.mot", "boot.mot", "header.txt"};

// Adds the three file names after the options, which makes the line complete. When such a line is
// rejected, the option alone is the reason.
std::vector<std::string> With(std::vector<std::string> options) {
    options.insert(options.end(), kFiles.begin(), kFiles.end());
    return options;
}

}  // namespace

TEST(Settings, Defaults) {
    Settings s;
    // Filled with a nonzero pattern so that a field SetDefaults forgets cannot pass as zero or
    // null by chance.
    std::memset(&s, 0x5A, sizeof s);
    SetDefaults(&s);
    EXPECT_EQ(s.portBase, 0x170);
    EXPECT_EQ(s.isMaster, 1);
    EXPECT_EQ(s.startOffset, 0x1000);
    EXPECT_EQ(s.convertOnly, 0);
    EXPECT_EQ(s.syncMode, 0);
    EXPECT_EQ(s.lun, 0);
    EXPECT_EQ(s.controlByte, 0);
    EXPECT_EQ(s.dscFile, nullptr);
    EXPECT_EQ(s.odcFile, nullptr);
}

TEST(Settings, HexDigitAndHexNumber) {
    const char* digits = "0123456789ABCDEFabcdef";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (int i = 0; digits[i] != '\0'; ++i) EXPECT_EQ(HexDigit(digits[i]), values[i]) << digits[i];
    // Characters just outside the digit and letter ranges, and negative values such as a signed
    // char gives, must yield 0. The result 0 therefore does not tell a digit from anything else.
    for (int c : {int{'G'}, int{'g'}, int{'x'}, int{' '}, int{'/'}, int{':'}, int{'@'}, int{'`'}, 0, -1, -128, int{static_cast<char>(0xE9)}})
        EXPECT_EQ(HexDigit(c), 0) << c;
    // Reading stops at the first character that is no hex digit: "17G0" gives 0x17 and "0x1F0"
    // gives 0. Only the low 16 bits are kept, so "12345" becomes 0x2345 and "10000" becomes 0.
    struct Case {
        const char* text;
        uint16_t value;
    } cases[] = {
        {"1f0", 0x1F0}, {"1F0", 0x1F0}, {"0x1F0", 0}, {"12345", 0x2345},
        {"", 0},        {"FFFF", 0xFFFF}, {"10000", 0}, {"17G0", 0x17},
    };
    for (const Case& c : cases) EXPECT_EQ(HexNumber(c.text), c.value) << c.text;
}

TEST(Settings, ProgramNameFromThePath) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\UTIL\\FLASH.EXE", "flash"},
        {"", ""},
        {nullptr, "fwopx"},
        {"/usr/local/bin/fwopx", "fwopx"},
        {"./build/FirmwareWriter.exe", "firmware"},
        {"A:FLASH", "flash"},
        {"dir.d/prog", "prog"},
        {"x/FW.V2.EXE", "fw.v2"},
        {"NAME_1$.", "name_1$"},
    };
    // The name starts after the last '/', '\' or ':', loses its last extension only, is cut to 8
    // characters and goes to lower case: "FirmwareWriter.exe" gives "firmware" and "FW.V2.EXE"
    // gives "fw.v2". A null path gives "fwopx", an empty one an empty name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        char programName[kNamePartSize];
        SetupProgramName(c.path, programName);
        EXPECT_STREQ(programName, c.name);
        CaptureStdout();
        PrintUsage(programName);
        EXPECT_EQ(GetCapturedStdout(), std::string("usage:") + c.name + " " + kUsage);
    }
    char name[kNamePartSize];
    FileNamePart("C:\\SRC\\BOOT.MOT", name);
    EXPECT_STREQ(name, "BOOT");  // the output name keeps its case
}

TEST(Settings, OptionsSetTheirFields) {
    struct Case {
        std::vector<std::string> options;
        uint16_t portBase;
        int16_t isMaster;
        uint16_t startOffset;
        // The lun is the character after U minus '0', with no range check. "-U3" gives 3; a bare
        // "-U" takes the terminator, and 0 - 48 in eight bits is 0xD0.
        uint8_t convertOnly, lun, controlByte;
        int16_t syncMode;
    } cases[] = {
        {{"-P"}, 0x1F0, 1, 0x1000, 0, 0, 0, 0},
        {{"/P"}, 0x1F0, 1, 0x1000, 0, 0, 0, 0},
        {{"-p"}, 0x1F0, 1, 0x1000, 0, 0, 0, 0},
        {{"-P", "-s"}, 0x170, 1, 0x1000, 0, 0, 0, 0},
        {{"-PM"}, 0x1F0, 1, 0x1000, 0, 0, 0, 0},
        {{"-PX"}, 0x1F0, 1, 0x1000, 0, 0, 0, 0},
        {{"-$1f0"}, 0x1F0, 1, 0x1000, 0, 0, 0, 0},
        {{"-$1F0"}, 0x1F0, 1, 0x1000, 0, 0, 0, 0},
        {{"-$0x1F0"}, 0, 1, 0x1000, 0, 0, 0, 0},
        {{"-$12345"}, 0x2345, 1, 0x1000, 0, 0, 0, 0},
        {{"-$"}, 0, 1, 0x1000, 0, 0, 0, 0},
        {{"-L"}, 0x170, 0, 0x1000, 0, 0, 0, 0},
        {{"-l", "/m"}, 0x170, 1, 0x1000, 0, 0, 0, 0},
        {{"-C"}, 0x170, 1, 0x1000, 1, 0, 0, 0},
        {{"-U3"}, 0x170, 1, 0x1000, 0, 3, 0, 0},
        {{"-U"}, 0x170, 1, 0x1000, 0, 0xD0, 0, 0},
        {{"-UZ"}, 0x170, 1, 0x1000, 0, 'Z' - '0', 0, 0},
        {{"-A"}, 0x170, 1, 0, 0, 0, 0x41, 0},
        {{"-A", "-$1F0"}, 0x1F0, 1, 0, 0, 0, 0x41, 0},
        {{"-E0"}, 0x170, 1, 0x1000, 0, 0, 0, 0},
        {{"-E1"}, 0x170, 1, 0x1000, 0, 0, 0, 1},
        {{"-e1z"}, 0x170, 1, 0x1000, 0, 0, 0, 1},
    };
    // Options are applied from left to right, so "-P -s" ends at 0x170 again and "-l /m" at
    // master. "-A" changes two fields at once, startOffset to 0 and controlByte to 0x41.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        Parse p(With(c.options));
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.settings.portBase, c.portBase);
        EXPECT_EQ(p.settings.isMaster, c.isMaster);
        EXPECT_EQ(p.settings.startOffset, c.startOffset);
        EXPECT_EQ(p.settings.convertOnly, c.convertOnly);
        EXPECT_EQ(p.settings.lun, c.lun);
        EXPECT_EQ(p.settings.controlByte, c.controlByte);
        EXPECT_EQ(p.settings.syncMode, c.syncMode);
        // No option in the table touches the run mode, so it must still be the default.
        EXPECT_EQ(p.settings.runMode, RunMode::kNormal);
    }
}

TEST(Settings, RejectedCommandLinesPrintTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        With({"-X"}),
        With({"-"}),
        With({"/"}),
        With({"-E"}),
        With({"-E2"}),
        With({"-EX"}),
        With({"-E/"}),
        {"fw.mot", "boot.mot"},                       // no header file without -C
        {"-C", "fw.mot"},                             // no boot file
        {"fw.mot", "boot.mot", "h.txt", "fourth"},    // a fourth name
        {"/tmp", "boot.mot", "h.txt"},                // '/' and no other '/': option /T
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        // Whatever the reason for the rejection, the outcome is the same: result 1 and the usage
        // text alone, with no message of its own.
        Parse p(args);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.out, std::string("usage:fwopx ") + kUsage);
    }
}

TEST(Settings, FileNamesAndOptionTexts) {
    // Options may come anywhere and are upper-cased in place; positional
    // names keep their case; -C needs no header file and ignores one.
    Parse p({"-dboot.dsc", "fw.mot", "-c", "Boot.Mot", "-Oodc.bin"});
    ASSERT_EQ(p.result, 0);
    EXPECT_STREQ(p.fw, "fw.mot");
    EXPECT_STREQ(p.boot, "Boot.Mot");
    EXPECT_EQ(p.header, nullptr);
    EXPECT_STREQ(p.settings.dscFile, "BOOT.DSC");
    EXPECT_STREQ(p.settings.odcFile, "ODC.BIN");
    EXPECT_STREQ(p.argv[0], "-DBOOT.DSC");
    // The text is not copied: it begins two characters into the argument, after the '-' and the
    // letter. The argument list must outlive the settings.
    EXPECT_EQ(p.settings.dscFile, p.argv[0] + 2);  // points into the argument

    // An argument that begins with '/' and holds another '/' is a file name;
    // "/DX.DSC" and "/," are options.
    Parse absolute({"/media/usb/fw.mot", "/DX.DSC", "/,", "./boot.mot", "/tmp/h.txt"});
    ASSERT_EQ(absolute.result, 0);
    EXPECT_STREQ(absolute.fw, "/media/usb/fw.mot");
    EXPECT_STREQ(absolute.boot, "./boot.mot");
    EXPECT_STREQ(absolute.header, "/tmp/h.txt");
    // The leading '/' and the D are dropped, which leaves "X.DSC" of "/DX.DSC".
    EXPECT_STREQ(absolute.settings.dscFile, "X.DSC");
    EXPECT_EQ(absolute.settings.runMode, RunMode::kDryRun);

    // Whether an option or a name was given shows in the pointer, not in the length: a bare "-D"
    // gives an empty text where no "-D" at all leaves null.
    Parse empty({"-D", "-O", "", "b", "h"});
    ASSERT_EQ(empty.result, 0);
    EXPECT_STREQ(empty.settings.dscFile, "");  // empty but not null
    EXPECT_STREQ(empty.settings.odcFile, "");
    EXPECT_STREQ(empty.fw, "");                 // an empty argument is a name
    EXPECT_STREQ(empty.header, "h");

    // After a fourth name nothing more is looked at: the option after it
    // is neither taken nor upper-cased.
    Parse four({"a", "b", "c", "d", "-p"});
    EXPECT_EQ(four.result, 1);
    // Had "-p" been taken, this would be 0x1F0.
    EXPECT_EQ(four.settings.portBase, 0x170);
    EXPECT_STREQ(four.argv[4], "-p");
}

// Both modes share one field, so a later option replaces an earlier one; each order is tried, once
// with '-' and once with '/'.
TEST(Settings, TheLastRunModeOptionCounts) {
    Parse debugThenDry(With({"-.", "-,"}));
    EXPECT_EQ(debugThenDry.settings.runMode, RunMode::kDryRun);
    Parse dryThenDebug(With({"/,", "/."}));
    EXPECT_EQ(dryThenDebug.settings.runMode, RunMode::kDebug);
}

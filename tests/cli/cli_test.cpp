// SPDX-License-Identifier: MIT
// fwopx as a user runs it: whole standard output, exit status, files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/expected_image.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

void UpperCaseAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

const std::string kBanner = kBannerText;
const std::string kUsage = std::string("usage:fwopx ") + kUsageAfterName;
const uint32_t kImageSize = 0x21000;

std::string Noise(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

// S-record text for bytes at address, in records of 16 bytes of the given
// type ('1', '2' or '3'), behind an S0 line of 11 characters.
std::string SRecords(char type, uint32_t address, const std::string& bytes) {
    int addressBytes = type - '0' + 1;
    std::string text = "S00E00004F50583444495343204657E6\r\n";
    for (size_t at = 0; at < bytes.size(); at += 16) {
        size_t n = bytes.size() - at < 16 ? bytes.size() - at : 16;
        char field[16];
        std::snprintf(field, sizeof field, "S%c%02X", type, static_cast<unsigned>(addressBytes + n + 1));
        text += field;
        uint32_t a = static_cast<uint32_t>(address + at);
        for (int i = addressBytes - 1; i >= 0; --i) {
            std::snprintf(field, sizeof field, "%02X", (a >> (8 * i)) & 0xFF);
            text += field;
        }
        unsigned sum = static_cast<unsigned>(addressBytes + n + 1);
        for (int i = 0; i < addressBytes; ++i) sum += (a >> (8 * i)) & 0xFF;
        for (size_t k = 0; k < n; ++k) {
            std::snprintf(field, sizeof field, "%02X", static_cast<uint8_t>(bytes[at + k]));
            text += field;
            sum += static_cast<uint8_t>(bytes[at + k]);
        }
        std::snprintf(field, sizeof field, "%02X\r\n", ~sum & 0xFF);
        text += field;
    }
    return text + "S9030000FC\r\n";
}

// A directory with an S-record F/W file and boot file, and the image they
// make before it is stamped.
struct Fixture {
    TempDir dir;
    using Parts = std::vector<std::pair<uint32_t, std::string>>;
    // The boot file: S1 records low, S3 records in the top 4 KB.
    const Parts bootLow = {{0x0700, Noise(0x900, 3)}};
    const Parts bootTop = {{0x20F00, Noise(0x100, 4)}};
    std::string image = std::string(kImageSize, '\xFF');  // both files loaded

    Fixture() {
        WriteFileBytes(dir / "FW.MOT", SRecordsOf(image, '2', {{0x1000, Noise(0x300, 1)}, {0x1F700, Noise(0x200, 2)}}));
        LoadBoot(image);
    }
    // Writes BOOT.MOT and places its bytes into an expected image.
    void LoadBoot(std::string& into) {
        std::string boot = SRecordsOf(into, '1', bootLow);
        WriteFileBytes(dir / "BOOT.MOT", boot + SRecordsOf(into, '3', bootTop).substr(34));
    }
    // S-record text for the parts (one S0 line), placed into into as well.
    static std::string SRecordsOf(std::string& into, char type, const Parts& parts) {
        std::string text;
        for (const auto& p : parts) {
            std::string part = SRecords(type, p.first, p.second);
            text += text.empty() ? part : part.substr(34);
            into.replace(p.first, p.second.size(), p.second);
        }
        return text;
    }
    RunResult Run(std::vector<std::string> args, const std::string& input = std::string()) {
        args.insert(args.begin(), FWOPX_BIN);
        RunResult r = RunProgram(args, dir.path(), input);
        EXPECT_EQ(r.err, expectedErr);
        return r;
    }
    std::string expectedErr;  // what the next run prints on standard error
    std::string File(const std::string& name) { return ReadFileBytes(dir / name); }
    bool Has(const std::string& name) { return FileExists(dir / name); }
};

// Equal byte strings, or where they first differ (never the whole bytes).
testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    char where[80];
    std::snprintf(where, sizeof where, "sizes %zu and %zu, first difference at 0x%zX", got.size(),
                  want.size(), at);
    return testing::AssertionFailure() << where;
}

}  // namespace

TEST(Cli, NoArgumentsGiveTheUsage) {
    Fixture f;
    RunResult r = f.Run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + kUsage);
}

TEST(Cli, RejectedCommandLines) {
    Fixture f;
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"FW.MOT", "BOOT.MOT"},
             {"-C", "FW.MOT", "BOOT.MOT", "H.TXT", "MORE"},
             {"-C", "-E2", "FW.MOT", "BOOT.MOT"},
             {"-C", "-Q", "FW.MOT", "BOOT.MOT"},
             {"-C", "/FW.MOT", "BOOT.MOT"},  // '/' and no other '/': an option (/F)
         }) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        RunResult r = f.Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + kUsage);
        EXPECT_FALSE(f.Has("BOOT.bin"));
    }
}

TEST(Cli, ConvertOnlyWritesBothBinFiles) {
    Fixture f;
    std::string image = f.image;
    std::string sums = StampExpected(image);
    // The header file named is neither needed nor opened.  An argument that
    // begins with '/' and holds another '/' is a file name; "/C" is -C.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-C", "FW.MOT", "BOOT.MOT", "NO-SUCH-HEADER.TXT"},
             {f.dir / "FW.MOT", "/C", f.dir / "BOOT.MOT"},
         }) {
        SCOPED_TRACE(args[0]);
        std::remove((f.dir / "BOOT.bin").c_str());
        std::remove((f.dir / "FW.bin").c_str());
        RunResult r = f.Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner + sums + "Write Bin:BOOT.bin done\nWrite Bin:FW.bin done\n");
        EXPECT_TRUE(SameBytes(f.File("BOOT.bin"), image));
        EXPECT_TRUE(SameBytes(f.File("FW.bin"), image.substr(0, 0x20000)));
    }
}

// An output's name with a control byte, printed as \xHH; the file has the
// name as given.
TEST(Cli, ConvertOnlyShowsControlBytesOfANameEscaped) {
    Fixture f;
    std::string image = f.image;
    std::string sums = StampExpected(image);
    ASSERT_EQ(::rename((f.dir / "BOOT.MOT").c_str(), (f.dir / "B\x1b" "c.MOT").c_str()), 0);
    RunResult r = f.Run({"-C", "FW.MOT", "B\x1b" "c.MOT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + sums + "Write Bin:B\\x1Bc.bin done\nWrite Bin:FW.bin done\n");
    EXPECT_TRUE(SameBytes(f.File("B\x1b" "c.bin"), image));
}

TEST(Cli, ConvertOnlyWithWindowsNamesAndOptionSlash) {
    Fixture f;
    std::string dsc = Noise(0x5A00, 5);  // long enough to reach the mirror
    std::string odc = Noise(0x8800, 6);  // long enough to reach the Dsc data
    WriteFileBytes(f.dir / "boot.dsc", dsc);
    WriteFileBytes(f.dir / "odc.bin", odc);
    ASSERT_EQ(::mkdir((f.dir / "src").c_str(), 0755), 0);
    ASSERT_EQ(::rename((f.dir / "FW.MOT").c_str(), (f.dir / "src/FIRMWARE1.MOT").c_str()), 0);
    std::string image = f.image;
    image.replace(0x19F00, dsc.size(), dsc);
    image.replace(0x11800, odc.size(), odc);
    std::string sums = StampExpected(image);
    // -dboot.dsc becomes BOOT.DSC and still finds boot.dsc, as on DOS; so
    // does a Dsc file named by its absolute path.  Absolute inputs too.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"/c", "-dboot.dsc", "src/FIRMWARE1.MOT", "/Oodc.bin", "BOOT.MOT"},
             {"/c", "-d" + f.dir / "boot.dsc", f.dir / "src/FIRMWARE1.MOT", "/Oodc.bin",
              f.dir / "BOOT.MOT"},
         }) {
        SCOPED_TRACE(args[1]);
        RunResult r = f.Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner + sums + "Write Bin:BOOT.bin done\nWrite Bin:FIRMWARE.bin done\n");
        EXPECT_TRUE(SameBytes(f.File("BOOT.bin"), image));
        EXPECT_TRUE(SameBytes(f.File("FIRMWARE.bin"), image.substr(0, 0x20000)));
        EXPECT_FALSE(f.Has("src/FIRMWARE.bin"));
    }
}

TEST(Cli, ConvertOnlyRefusesBinaryInputs) {
    Fixture f;
    std::string bin = Noise(0x1800, 7);
    WriteFileBytes(f.dir / "BOOT.IMG", bin);
    WriteFileBytes(f.dir / "FW.IMG", bin);
    {
        SCOPED_TRACE("binary boot file");
        std::string image = f.image;
        image.replace(0, bin.size(), bin);
        std::string sums = StampExpected(image);
        RunResult r = f.Run({"-C", "FW.MOT", "BOOT.IMG"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + sums + "Error BOOT.IMG is a Bin\n");
        EXPECT_FALSE(f.Has("BOOT.bin"));
        EXPECT_FALSE(f.Has("FW.bin"));
    }
    {
        SCOPED_TRACE("binary F/W file");
        std::string image(kImageSize, '\xFF');
        image.replace(0, bin.size(), bin);
        Fixture g;
        g.LoadBoot(image);  // its BOOT.MOT on top of the binary F/W file
        WriteFileBytes(g.dir / "FW.IMG", bin);
        std::string sums = StampExpected(image);
        RunResult r = g.Run({"-C", "FW.IMG", "BOOT.MOT"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + sums + "Write Bin:BOOT.bin done\nError FW.IMG is a Bin\n");
        EXPECT_TRUE(SameBytes(g.File("BOOT.bin"), image));
        EXPECT_FALSE(g.Has("FW.bin"));
    }
}

// Standard input by a relative path; "/dev/stdin" is tried as well.
const char kStdin[] = "../../../../../../../../../../../../dev/stdin";

TEST(Cli, InputFailuresEndTheRun) {
    Fixture f;
    WriteFileBytes(f.dir / "BAD.MOT", "S00E00004F50583444495343204657E6\nS1050010AABB00\n\n");
    WriteFileBytes(f.dir / "EMPTY.BIN", "");
    WriteFileBytes(f.dir / "big.dsc", std::string(0x6001, 'x'));
    Plant("fifo", f.dir / "PIPE");
    Plant("dir", f.dir / "SUB");
    std::string sums;
    {
        std::string image = f.image;
        sums = StampExpected(image);
    }
    // Opens, has no S0 line, and fails at its first read: the process's own
    // memory at address 0.
    ASSERT_EQ(::symlink("/proc/self/mem", (f.dir / "MEM.BIN").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string input = std::string();  // standard input
    };
    std::vector<Case> cases = {
        // Reported once, before the boot file is looked at.
        {{"-C", "NONE.MOT", "NOBOOT.MOT"}, "can't open NONE.MOT\n"},
        {{"-C", "FW.MOT", "NOBOOT.MOT"}, "can't open NOBOOT.MOT\n"},
        {{"-C", "FW.MOT", "BAD.MOT"}, "format error\n"},
        {{"-C", "FW.MOT", "MEM.BIN"}, "read error MEM.BIN\n"},
        {{"-C", "MEM.BIN", "BOOT.MOT"}, "read error MEM.BIN\n"},
        {{"-C", "EMPTY.BIN", "BOOT.MOT"}, ""},
        {{"-C", "-dnothere.dsc", "FW.MOT", "BOOT.MOT"}, "can't open NOTHERE.DSC\nerror\n"},
        {{"-C", "-D", "FW.MOT", "BOOT.MOT"}, "can't open \nerror\n"},
        {{"-C", "-Oempty.bin", "FW.MOT", "BOOT.MOT"}, "error\n"},
        {{"-C", "-Dbig.dsc", "FW.MOT", "BOOT.MOT"}, "BIG.DSC so big\nerror\n"},
        // A name is printed with its control bytes as \xHH: it cannot move
        // the cursor or split the line.
        {{"-C", "\x1b[2J\tA\n\x7f.MOT", "BOOT.MOT"}, "can't open \\x1B[2J\\x09A\\x0A\\x7F.MOT\n"},
    };
    // Only a regular file is an input: a FIFO, standard input (a pipe that
    // holds a whole boot file) and a directory are refused for every input,
    // before any drive is touched.
    std::string stdinUpper = kStdin;
    UpperCaseAscii(stdinUpper);  // as the option is upper-cased; still found, as on DOS
    const std::string boot = f.File("BOOT.MOT");
    for (const char* name : {"PIPE", "stdin", "SUB"}) {
        std::string file = std::string(name) == "stdin" ? kStdin : name;
        std::string option = std::string(name) == "stdin" ? stdinUpper : name;
        std::string input = std::string(name) == "stdin" ? boot : "";
        cases.push_back({{"-C", file, "BOOT.MOT"}, "can't open " + file + "\n", input});
        cases.push_back({{"-C", "FW.MOT", file}, "can't open " + file + "\n", input});
        cases.push_back({{"-C", "-D" + file, "FW.MOT", "BOOT.MOT"}, "can't open " + option + "\nerror\n", input});
        cases.push_back({{"-C", "FW.MOT", "-O" + file, "BOOT.MOT"}, "can't open " + option + "\nerror\n", input});
        // The header file is read after the image is stamped, in an update.
        cases.push_back({{"FW.MOT", "BOOT.MOT", file}, sums + "can't open " + file + "\n", input});
    }
    cases.push_back({{"-C", "/dev/stdin", "BOOT.MOT"}, "can't open /dev/stdin\n", boot});
    cases.push_back({{"FW.MOT", "BOOT.MOT", "/dev/stdin"}, sums + "can't open /dev/stdin\n", boot});
    ::alarm(60);
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        // A file that stops the build, and a header file read afterwards,
        // is followed by the --check line to run (the run's arguments,
        // options upper-cased as the run reads them).
        std::string check = "fwopx --check";
        for (std::string a : c.args) {
            if (a[0] == '-') UpperCaseAscii(a);
            // quoted, control bytes as \xHH, unless it is plain
            std::string shown;
            bool plain = true;
            for (unsigned char ch : a) {
                plain = plain && (isalnum(ch) || std::strchr("./_-:,=+@%", ch) != nullptr);
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", ch);
                shown += ch < 0x20 || ch == 0x7F ? std::string(hex) : std::string(1, static_cast<char>(ch));
            }
            check += " " + (plain ? a : "'" + shown + "'");
        }
        f.expectedErr = std::string(c.out.rfind(sums, 0) == 0 ? "the header file was not read"
                                                               : "the image was not built") +
                        " and nothing was sent to a drive: " + check + " shows where it stops\n";
        RunResult r = f.Run(c.args, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + c.out);
        EXPECT_FALSE(f.Has("BOOT.bin"));
    }
    f.expectedErr = "";
    ::alarm(0);
}

TEST(Cli, HeaderFileIsReadAfterTheImageIsStamped) {
    Fixture f;
    std::string image = f.image;
    std::string sums = StampExpected(image);
    WriteFileBytes(f.dir / "H3.TXT", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\n");
    f.expectedErr = "the header file was not read and nothing was sent to a drive: "
                    "fwopx --check FW.MOT BOOT.MOT H3.TXT shows where it stops\n";
    RunResult r = f.Run({"FW.MOT", "BOOT.MOT", "H3.TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + sums + "illegal header file H3.TXT\n");
    f.expectedErr = "the header file was not read and nothing was sent to a drive: "
                    "fwopx --check FW.MOT BOOT.MOT NOPE.TXT shows where it stops\n";
    r = f.Run({"FW.MOT", "BOOT.MOT", "NOPE.TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + sums + "can't open NOPE.TXT\n");
    f.expectedErr = "";
}

TEST(Cli, OutputThatCannotBeWritten) {
    Fixture f;
    std::string image = f.image;
    std::string sums = StampExpected(image);
    {
        SCOPED_TRACE("BOOT.bin is a directory");
        ASSERT_EQ(::mkdir((f.dir / "BOOT.bin").c_str(), 0755), 0);
        RunResult r = f.Run({"-C", "FW.MOT", "BOOT.MOT"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + sums + "Write Bin:BOOT.bin can't open BOOT.bin\n");
        EXPECT_FALSE(f.Has("FW.bin"));
        ASSERT_EQ(::rmdir((f.dir / "BOOT.bin").c_str()), 0);
    }
    {
        SCOPED_TRACE("FW.bin is a link to a device");
        ASSERT_EQ(::symlink("/dev/full", (f.dir / "FW.bin").c_str()), 0);
        RunResult r = f.Run({"-C", "FW.MOT", "BOOT.MOT"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + sums + "Write Bin:BOOT.bin done\nWrite Bin:FW.bin can't open FW.bin\n");
        EXPECT_TRUE(SameBytes(f.File("BOOT.bin"), image));  // already written: stays
        ASSERT_EQ(::unlink((f.dir / "FW.bin").c_str()), 0);
    }
    // A file-size limit stands in for a full disk (SIGXFSZ ignored), and is
    // a write error as well when its signal would end the process.  The old
    // BOOT.bin, a link planted there, goes; what it pointed to stays as it
    // was.
    for (const char* trap : {"trap '' XFSZ; ", ""}) {
        SCOPED_TRACE(std::string("BOOT.bin beyond the file-size limit: ") + trap);
        WriteFileBytes(f.dir / "victim", "not yours");
        ::unlink((f.dir / "BOOT.bin").c_str());
        Plant("link", f.dir / "BOOT.bin", "victim");
        RunResult r = RunProgram({"/bin/sh", "-c", std::string(trap) + "ulimit -f 100; exec \"$0\" \"$@\"",
                                  FWOPX_BIN, "-C", "FW.MOT", "BOOT.MOT"},
                                 f.dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + sums + "Write Bin:BOOT.bin write error BOOT.bin\n");
        EXPECT_EQ(f.File("victim"), "not yours");
        EXPECT_EQ(Entries(f.dir.path()), (std::vector<std::string>{"BOOT.MOT", "FW.MOT", "victim"}));
    }
}

// A link or a FIFO planted under an output's name is replaced by the new
// file: nothing is written through the link, the run does not wait on the
// FIFO.
TEST(Cli, PlantedOutputsAreReplacedNotWrittenThrough) {
    for (const char* kind : {"link", "fifo"}) {
        for (const char* name : {"BOOT.bin", "FW.bin"}) {
            SCOPED_TRACE(std::string(kind) + " " + name);
            Fixture f;
            std::string image = f.image;
            std::string sums = StampExpected(image);
            WriteFileBytes(f.dir / "victim", "not yours");
            Plant(kind, f.dir / name, f.dir / "victim");
            ::alarm(30);
            RunResult r = f.Run({"-C", "FW.MOT", "BOOT.MOT"});
            ::alarm(0);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, kBanner + sums + "Write Bin:BOOT.bin done\nWrite Bin:FW.bin done\n");
            EXPECT_TRUE(IsRegularFile(f.dir / name));
            EXPECT_TRUE(SameBytes(f.File("BOOT.bin"), image));
            EXPECT_TRUE(SameBytes(f.File("FW.bin"), image.substr(0, 0x20000)));
            EXPECT_EQ(f.File("victim"), "not yours");
            EXPECT_EQ(Entries(f.dir.path()),
                      (std::vector<std::string>{"BOOT.MOT", "BOOT.bin", "FW.MOT", "FW.bin", "victim"}));
        }
    }
}

// Two inputs whose output names are equal but for case would give one file:
// the run stops before writing either.
TEST(Cli, TwoOutputsOfOneNameAreRefused) {
    Fixture f;
    std::string image = f.image;
    std::string sums = StampExpected(image);
    ASSERT_EQ(::rename((f.dir / "FW.MOT").c_str(), (f.dir / "FIRMWARE1.MOT").c_str()), 0);
    ASSERT_EQ(::rename((f.dir / "BOOT.MOT").c_str(), (f.dir / "firmware2.mot").c_str()), 0);
    RunResult r = f.Run({"-C", "FIRMWARE1.MOT", "firmware2.mot"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + sums +
                         "Error firmware2.mot and FIRMWARE1.MOT would both be written as "
                         "firmware.bin: rename one of them so that the first 8 characters of "
                         "their names differ\n");
    EXPECT_EQ(Entries(f.dir.path()), (std::vector<std::string>{"FIRMWARE1.MOT", "firmware2.mot"}));
}

// An output whose name is one of the run's inputs would replace that input
// with the image: the run stops before writing either output.  A link of
// that name is an input's name only, and is replaced as any planted link.
TEST(Cli, OutputOverAnInputIsRefused) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> renames;  // FW.MOT, BOOT.MOT to
        const char* dsc;                                            // a copy of BOOT.MOT, or null
        std::vector<std::string> args;
        std::string tail;  // after the banner and the sums
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"both inputs named .bin", {{"FW.MOT", "fw.bin"}, {"BOOT.MOT", "boot.bin"}}, nullptr,
         {"-C", "fw.bin", "boot.bin"},
         "Error boot.bin would be written over the input boot.bin: convert in another "
         "directory or rename the input\n",
         {"boot.bin", "fw.bin"}},
        {"the F/W file, after BOOT.bin would be fine", {{"FW.MOT", "FW.bin"}}, nullptr,
         {"-C", "FW.bin", "BOOT.MOT"},
         "Error FW.bin would be written over the input FW.bin: convert in another directory "
         "or rename the input\n",
         {"BOOT.MOT", "FW.bin"}},
        {"a Dsc file found without regard to case", {}, "BOOT.bin",
         {"-C", "FW.MOT", "BOOT.MOT", "-Dboot.bin"},
         "Error BOOT.bin would be written over the input BOOT.BIN: convert in another "
         "directory or rename the input\n",
         {"BOOT.MOT", "BOOT.bin", "FW.MOT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        std::string sums = StampExpected(f.image);
        std::string before;
        if (c.dsc != nullptr) WriteFileBytes(f.dir / c.dsc, before = f.File("BOOT.MOT").substr(0, 4096));
        for (const auto& r : c.renames)
            ASSERT_EQ(::rename((f.dir / r.first).c_str(), (f.dir / r.second).c_str()), 0);
        std::vector<std::string> inputs;
        for (const std::string& name : Entries(f.dir.path())) inputs.push_back(f.File(name));
        RunResult r = f.Run(c.args);
        EXPECT_EQ(r.status, 1);
        if (c.dsc == nullptr) EXPECT_EQ(r.out, kBanner + sums + c.tail);
        else EXPECT_NE(r.out.find(c.tail), std::string::npos) << r.out;
        EXPECT_EQ(Entries(f.dir.path()), c.entries);
        std::vector<std::string> after;
        for (const std::string& name : Entries(f.dir.path())) after.push_back(f.File(name));
        EXPECT_EQ(after, inputs);
    }
    // An input reached through a link of the output's name: the link goes.
    Fixture f;
    std::string fw = f.File("FW.MOT");
    Plant("link", f.dir / "fw.bin", "FW.MOT");
    RunResult r = f.Run({"-C", "fw.bin", "BOOT.MOT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(IsRegularFile(f.dir / "fw.bin"));
    EXPECT_EQ(f.File("FW.MOT"), fw);
}

TEST(Cli, SamplesConvert) {
    TempDir dir;
    for (const char* name : {"FW.MOT", "BOOT.MOT", "SAMPLE.DSC", "SAMPLE.ODC"}) {
        std::string bytes = ReadFileBytes(std::string(SAMPLES_DIR) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        WriteFileBytes(dir / name, bytes);
    }
    // The samples' sums, known beforehand.
    RunResult plain = RunProgram({FWOPX_BIN, "-C", "FW.MOT", "BOOT.MOT"}, dir.path());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, kBanner + kSampleSums + "Write Bin:BOOT.bin done\nWrite Bin:FW.bin done\n");

    RunResult r = RunProgram({FWOPX_BIN, "-C", "FW.MOT", "BOOT.MOT", "-Dsample.dsc", "-Osample.odc"},
                             dir.path());
    EXPECT_EQ(r.status, 0);
    std::string boot = ReadFileBytes(dir / "BOOT.bin");
    ASSERT_EQ(boot.size(), kImageSize);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "FW.bin"), boot.substr(0, 0x20000)));
    // The samples fill every byte; the stamped image checks out.
    std::string restamped = boot;
    std::string sums = StampExpected(restamped);
    EXPECT_TRUE(SameBytes(restamped, boot));
    EXPECT_EQ(r.out, kBanner + sums + "Write Bin:BOOT.bin done\nWrite Bin:FW.bin done\n");
}

namespace {

// A file whose last line is a record cut short, its last byte a CR with no
// LF after it or a digit, placed so that one of the record reader's blocks
// of sixteen characters ends at the last byte of the file's first piece
// (32,768 bytes), behind lines of odd lengths: -C and --check read nothing
// past the piece (the sanitizer build says so on standard error).
TEST(Cli, ACutRecordAtThePiecesEndIsReadWithinIt) {
    auto Record = [](uint32_t address, uint32_t n, const char* end) {
        char field[16];
        std::snprintf(field, sizeof field, "S1%02X%04X", n + 3, address);
        std::string line = field;
        unsigned sum = n + 3 + (address >> 8) + (address & 0xFF);
        for (uint32_t k = 0; k < n; ++k) {
            std::snprintf(field, sizeof field, "%02X", k & 0xFF);
            line += field;
            sum += k & 0xFF;
        }
        std::snprintf(field, sizeof field, "%02X", ~sum & 0xFF);
        return line + field + end;
    };
    const uint32_t kPiece = 32768, kCut = 322;  // the cut line: 2 + 20 blocks of 16
    for (char last : {'\r', 'A'}) {
        SCOPED_TRACE(last == '\r' ? "a CR" : "a digit");
        Fixture f;
        std::string text = "S00E00004F50583444495343204657E6\n";
        uint32_t address = 0x1000, n = 1;
        while (text.size() + Record(address, n, "\n").size() + 40 < kPiece - kCut) {
            text += Record(address, n, "\n");  // 11 + 2n characters
            address += n;
            n = n % 29 + 1;
        }
        const size_t gap = kPiece - kCut - text.size();
        text += gap % 2 == 1 ? Record(address, static_cast<uint32_t>(gap - 11) / 2, "\n")
                             : Record(address, static_cast<uint32_t>(gap - 12) / 2, "\r\n");
        ASSERT_EQ(text.size(), kPiece - kCut);
        std::string cut = "S1FF2000";
        while (cut.size() < kCut - 1) cut += "A5";
        cut.resize(kCut - 1);
        text += cut + last;
        ASSERT_EQ(text.size(), kPiece);
        WriteFileBytes(f.dir / "FW.MOT", text);
        RunResult r = f.Run({"-C", "FW.MOT", "BOOT.MOT"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(f.File("FW.bin").substr(0x2000, 156), std::string(156, '\xA5'));
        WriteFileBytes(f.dir / "HEADER.TXT", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01\n");
        r = f.Run({"--check", "FW.MOT", "BOOT.MOT", "HEADER.TXT"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("cut short"), std::string::npos) << r.out;
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// fwsim as a program: its help, its option errors, the flash and trace files
// it sets up, and the program it hands the run to.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

// Runs the built fwsim as a separate process and judges it by its exit status, its standard output
// and its standard error, plus the files it leaves in a temporary folder. Fwsim puts the binary's
// path before the arguments and hands them to RunProgram with the folder to run in. What follows
// "--" names the program that fwsim then runs against its drive. fwsim's own option errors are
// expected on standard output with status 1, while remarks about the rehearsal go to standard
// error.
RunResult Fwsim(std::vector<std::string> args, const std::string& cwd = std::string()) {
    args.insert(args.begin(), FWSIM_BIN);
    return RunProgram(args, cwd);
}

// Counts newlines, so text after the last one does not count: "a\n" is 1 and "a" is 0. A result of
// 1 for an error message therefore also shows that its line was ended.
size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(SimProgram, HelpGoesToStandardOutput) {
    RunResult r = Fwsim({"--help"});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with the usage line. The other tests use the same idiom.
    EXPECT_EQ(r.out.rfind("usage: fwsim [drive options] -- PROGRAM [arguments]\n", 0), 0u);
    // The list is kept by hand: an option added to the help is not checked until it is named here.
    for (const char* option : {"--flash", "--id", "--id-of", "--key", "--at", "--no-drive", "--clock",
                               "--sync-time", "--press", "--signal", "--block", "--fault", "--corrupt",
                               "--trace", "--help"}) {
        // The two blanks tie the match to an indented entry of the option list; a mention after a
        // single blank does not count.
        EXPECT_NE(r.out.find(std::string("  ") + option), std::string::npos) << option;
    }
    EXPECT_EQ(r.err, "");
}

TEST(SimProgram, BadCommandLineIsOneLineAndStatusOne) {
    // Many rows stand just past a limit: 24:00:00.00 is one step after the day's last time, 65536
    // one more than 16 bits hold, and --corrupt 21000, in hexadecimal, the first address after the
    // flash. In --id the vendor has nine characters for eight places, or the revision five for
    // four. A fault's sense key 10 does not fit four bits, nor its status 100 a byte. Other rows
    // lack a value or the program to run, or combine options that exclude each other.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", "--", "fwopx"},
        {"--at"},
        {"--at", "17G", "--", "fwopx"},
        {"--at", "170:middle", "--", "fwopx"},
        {"--at", "FFFF", "--", "fwopx"},
        {"--clock", "24:00:00.00", "--", "fwopx"},
        {"--clock", "12:00", "--", "fwopx"},
        {"--key", "SHORT", "--", "fwopx"},
        {"--id", "OPXMEDIA,DVD-ROM", "--", "fwopx"},
        {"--id", "OPXMEDIAX,DVD-ROM OPX4DISC,1.00", "--", "fwopx"},
        {"--id", "OPXMEDIA,DVD-ROM OPX4DISC,1.000", "--", "fwopx"},
        {"--sync-time", "-1", "--", "fwopx"},
        {"--press", "soon", "--", "fwopx"},
        {"--signal", "20", "--", "fwopx"},
        {"--signal", "20:KILL", "--", "fwopx"},
        {"--signal", "x:TERM", "--", "fwopx"},
        {"--block", "65536", "--", "fwopx"},
        {"--corrupt", "21000", "--", "fwopx"},
        {"--fault", "write:1", "--", "fwopx"},
        {"--fault", "disk:1:hang", "--", "fwopx"},
        {"--fault", "write:0:hang", "--", "fwopx"},
        {"--fault", "write:1:nodrq", "--", "fwopx"},
        {"--fault", "write:1:check=10/00/00", "--", "fwopx"},
        {"--fault", "write:1:check=05/26", "--", "fwopx"},
        {"--fault", "write:1:status=100", "--", "fwopx"},
        {"--fault", "read:1:short", "--", "fwopx"},
        {"--fault", "read:1:slow=3", "--", "fwopx"},
        {"--flash", "x.bin"},
        {"--stats", "--", "fwopx"},
        // What a drive served to the kernel cannot do: refused before any
        // look at the kernel.
        {"--serve", "--", "fwid"},
        {"--serve", "--at", "1F0"},
        {"--serve", "--clock", "12:00:00.00"},
        {"--serve", "--real-time"},
        {"--serve", "--press", "5"},
        {"--serve", "--signal", "5:TERM"},
        {"--serve", "--block", "0"},
        {"--serve", "--no-drive"},
        {"--serve", "--fault", "any:1:nodrq"},
        {"--serve", "--fault", "write:1:ask=100"},
        {"--serve", "--fault", "write:3:hang=100"},
        // The USB face: the same refusals, and the bridge's options.
        {"--serve-usb", "--", "fwid"},
        {"--serve-usb", "--press", "5"},
        {"--serve-usb", "--fault", "any:1:nodrq"},
        {"--serve", "--serve-usb"},
        {"--serve-usb", "--usb-id", "1209"},
        {"--serve-usb", "--usb-id", "0x12:0x34"},
        {"--serve-usb", "--usb-id", "12345:678"},
        {"--serve-usb", "--usb-id", "1209:00G1"},
        {"--serve-usb", "--bridge", "refuse"},
        {"--serve-usb", "--bridge", "max-transfer=0"},
        {"--serve-usb", "--bridge", "max-transfer=x"},
        {"--bridge", "no-sense", "--", "fwopx"},
        {"--serve", "--usb-id", "1209:0002"},
        {"--"},
        {"--", "ls"},
    };
    for (const std::vector<std::string>& args : cases) {
        // All rows share the same expectations, so the arguments are joined into the trace to show
        // which row failed.
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        RunResult r = Fwsim(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("fwsim: ", 0), 0u) << r.out;
        // One complaint per run: a bad command line must not bring the whole usage text with it.
        EXPECT_EQ(LineCount(r.out), 1u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// Without --id the drive answers as the header file on fwopx's command line
// names it, so one's own files are rehearsed as they are (and said so);
// --id still rehearses them against another drive, which refuses them;
// --id-of asks a real drive, and only a drive.
TEST(SimProgram, RehearsesOwnFilesAsTheirDrive) {
    TempDir dir;
    WriteFileBytes(dir / "ACME.TXT", "ACMEDRV\r\nDVD-RW AD-1234X\r\n1.10\r\nA01\r\n");
    // The samples are named by SAMPLES_DIR because the run takes place in the temporary folder,
    // where ACME.TXT is found by its bare name.
    const std::string fw = std::string(SAMPLES_DIR) + "/FW.MOT", boot = std::string(SAMPLES_DIR) + "/BOOT.MOT";
    // Vendor and product come from the file, but the drive answers with revision 1.00, not the
    // file's 1.10, so the update has an older firmware to replace.
    const std::string said = "fwsim: the drive answers as ACMEDRV DVD-RW AD-1234X 1.00, from ACME.TXT\n";
    // The first three rows take the identity from ACME.TXT, also with switches before and between
    // the file names. In the fourth, --id names another model and the same files are refused. The
    // last two must fail before the program runs: /dev/null is no drive, and giving both options
    // is an error by itself, whether or not the machine has a /dev/sr0.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
        std::string end;  // the end of standard output
    } cases[] = {
        {{"--", "fwopx", fw, boot, "ACME.TXT"}, 0, said, "SynchronizeMicrocodeCommand 20.00s success\n"},
        {{"--", "fwopx", "-S", fw, "/E0", boot, "ACME.TXT"}, 0, said, "20.00s success\n"},
        {{"--", "fwopx", "--check", fw, boot, "ACME.TXT"}, 0, said, "check: verdict: ok, nothing wrong found\n"},
        {{"--id", "OPXMEDIA,DVD-ROM OPX4DISC,1.00", "--", "fwopx", fw, boot, "ACME.TXT"}, 1,
         "this firmware is not for this drive model", "Error\n"},
        {{"--id-of", "/dev/null", "--", "fwopx", fw, boot, "ACME.TXT"}, 1, "",
         "/dev/null is not a SCSI generic or CD/DVD device\n"},
        {{"--id", "A,B,1.00", "--id-of", "/dev/sr0", "--", "fwopx"}, 1, "",
         "fwsim: --id and --id-of both name the drive's identification: give one\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        RunResult r = Fwsim(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // An empty c.err is found in any text, so for those rows it is the check below that says
        // something about standard error.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Where the identity does not come from the header file, fwsim must not claim that it
        // does.
        if (c.err.rfind("fwsim:", 0) != 0) {
            EXPECT_EQ(r.err.find("answers as"), std::string::npos) << r.err;
        }
        // Must stop the test when the output is too short: the unsigned subtraction in the next
        // line would wrap around and substr would throw.
        ASSERT_GE(r.out.size(), c.end.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.end.size()), c.end) << r.out;
    }
}

TEST(SimProgram, ProgramNameChoosesTheEntry) {
    // fwopx without arguments: its banner, then its usage, and status 1.
    for (const char* program : {"fwopx", "/opt/tools/FWOPX.EXE"}) {
        // The second name differs in folder, case and extension and must still reach the same
        // entry, so the choice rests on the bare name.
        RunResult r = Fwsim({"--", program});
        EXPECT_EQ(r.status, 1) << program;
        EXPECT_EQ(r.out.rfind("Flash Write for OPX4DISC", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    RunResult id = Fwsim({"--no-drive", "--", "fwid"});
    EXPECT_EQ(id.status, 1);
    // The whole output is compared, so the program's transcript must hold nothing of fwsim's. The
    // explanation goes to standard error, of which just the beginning is fixed here.
    EXPECT_EQ(id.out, "Inquiry WaitSetDrq timeout:FF\nError\n");
    EXPECT_EQ(id.err.rfind("no drive answered at port 170, master: ", 0), 0u) << id.err;
}

TEST(SimProgram, SetsUpFlashAndTraceBeforeTheRun) {
    TempDir dir;
    // fwopx without arguments prints its usage and ends with status 1, never touching the drive.
    // The files found afterwards thus come from fwsim's own preparation. The trace option is given
    // in its "=" form here.
    RunResult r = Fwsim({"--flash", "drive.bin", "--trace=trace.txt", "--", "fwopx"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // A flash file that did not exist is created blank, 0x21000 = 135168 bytes of 0xFF.
    EXPECT_EQ(ReadFileBytes(dir / "drive.bin"), std::string(0x21000, '\xFF'));
    EXPECT_TRUE(FileExists(dir / "trace.txt"));
    EXPECT_FALSE(FileExists(dir / "drive.bin.id"));

    // A trace named as the flash file, its FILE.id or its FILE.history
    // would replace it when the program ends: refused, the flash as it was.
    for (const char* trace : {"drive.bin", "./drive.bin", "drive.bin.id", "drive.bin.history"}) {
        // "./drive.bin" is a different spelling of the same file, so a plain comparison of the two
        // names would not be enough to catch it.
        SCOPED_TRACE(trace);
        RunResult same = Fwsim({"--flash", "drive.bin", "--trace", trace, "--", "fwid"}, dir.path());
        EXPECT_EQ(same.status, 1);
        // The message repeats the trace name as typed but names the endangered file in its own
        // spelling: "./drive.bin" would replace "drive.bin".
        const char* replaced = std::strstr(trace, ".id")        ? "drive.bin.id"
                               : std::strstr(trace, ".history") ? "drive.bin.history"
                                                                : "drive.bin";
        EXPECT_EQ(same.out, std::string("fwsim: the trace file ") + trace + " would replace " +
                                replaced + ": give it another name\n");
        EXPECT_EQ(ReadFileBytes(dir / "drive.bin"), std::string(0x21000, '\xFF'));
        // The refusal comes before the trace is created, even when the trace was to have this very
        // name.
        EXPECT_FALSE(FileExists(dir / "drive.bin.id"));
    }

    // An existing flash file has to be exactly 135168 bytes long. One of 3 bytes is refused with
    // both numbers in the message; it is not filled up.
    WriteFileBytes(dir / "short.bin", "abc");
    RunResult bad = Fwsim({"--flash", "short.bin", "--", "fwopx"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "fwsim: flash file short.bin holds 3 bytes, not 135168\n");
}

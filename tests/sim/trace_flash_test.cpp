// SPDX-License-Identifier: MIT
// The drive's trace of packets, and its flash file: created erased, written
// only by a committed Synchronize and then as a whole, its identification
// kept beside it for the next start.
#include <sys/stat.h>

#include <cstdio>

#include "tests/sim/sim_fixture.h"
#include "tests/support/run.h"

using namespace simhost;

namespace {

const Bytes kKey = {'O', 'P', 'X', 'M', 'E', 'D', 'I', 'A'};

ino_t Inode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Text after the last newline is dropped, so a line that was cut short is missing from the result.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

using SimTrace = SimTest;
using SimFlashFile = SimTest;

TEST_F(SimTrace, OneLinePerPacketReceived) {
    TempDir dir;
    // The nodrq fault counts packets of any kind from 1, so it hits the all-zero packet, the third
    // one sent. Another packet placed before that one would take the fault instead.
    ASSERT_EQ(Start({"--trace", dir / "trace.txt", "--fault", "any:3:nodrq", "--fault",
                     "inquiry:1:hang"}),
              0);
    Packet(ProgramChange(), kKey);
    Bytes chunk = Pattern(0x1000, 1024);
    Bytes block = Block(0x1000, chunk);
    Packet(WriteMicrocode(0x1000, 1024), block);
    Packet(Bytes(12, 0));  // never asked for: no line
    Packet(ReadMicrocode(0x1000, 4));
    Packet(Synchronize());
    Packet(Bytes{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    Packet(Inquiry(), {}, 2352, 0xA0, kSecond);  // hangs: its line comes at the end
    // The shutdown must come before the trace is read, since it brings the hung command's line.
    // TearDown passes the same machine to SimShutdown again, so a second call has to work.
    SimShutdown(&machine_);
    std::vector<std::string> lines = Lines(ReadFileBytes(dir / "trace.txt"));
    // Byte counts include the 48-byte header: the write sends 1024 + 48 = 1072 bytes and the
    // 4-byte read returns 52.
    std::vector<std::string> want = {
        "FB 00 00 00 00 00 00 00 08 00 00 00 out=8 status=50",
        "EA 00 00 00 10 00 00 04 30 00 00 00 out=1072 status=50 hdr=" +
            Hex(Bytes(block.begin(), block.begin() + 48)),
        "E8 00 00 00 10 00 00 00 34 00 00 00 in=52 status=50",
        "F5 00 00 00 10 00 00 02 00 00 00 00 in=0 status=50",
        "28 00 00 00 00 00 00 00 01 00 00 00 in=0 status=51",
        "12 00 00 00 24 00 00 00 00 00 00 00 in=0 status=80",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(SimTrace, FaultedWriteShowsWhatArrived) {
    TempDir dir;
    // The first write ends with CHECK before any data is asked for; the second is asked for only
    // 20 of its 1072 bytes.
    ASSERT_EQ(Start({"--trace", dir / "t", "--fault", "write:1:check=05/26/00", "--fault",
                     "write:2:ask=20"}),
              0);
    Packet(ProgramChange(), kKey);
    Bytes block = Block(0x1000, Pattern(0x1000, 1024));
    Packet(WriteMicrocode(0x1000, 1024), block);
    Packet(WriteMicrocode(0x1000, 1024), block);
    SimShutdown(&machine_);
    std::vector<std::string> lines = Lines(ReadFileBytes(dir / "t"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "EA 00 00 00 10 00 00 04 30 00 00 00 out=0 status=51 hdr=");
    EXPECT_EQ(lines[2], "EA 00 00 00 10 00 00 04 30 00 00 00 out=20 status=51 hdr=" +
                            Hex(Bytes(block.begin(), block.begin() + 20)));
}

TEST_F(SimFlashFile, CreatedErasedAndUntouchedUntilCommit) {
    TempDir dir;
    std::string flash = dir / "drive.bin";
    ASSERT_EQ(Start({"--flash", flash}), 0);
    EXPECT_EQ(ReadFileBytes(flash), std::string(0x21000, '\xFF'));
    EXPECT_FALSE(FileExists(flash + ".id"));
    ino_t before = Inode(flash);
    OpenDownload();
    EXPECT_EQ(Write(0x1000, Pattern(0x1000, 1024)).status, 0x50);
    EXPECT_EQ(Packet(ReadMicrocode(0x1000, 1024)).status, 0x50);
    // The write and the read-back both succeeded, yet the file keeps its bytes and its inode,
    // because no Synchronize was sent.
    EXPECT_EQ(ReadFileBytes(flash), std::string(0x21000, '\xFF'));
    EXPECT_EQ(Inode(flash), before);
    // The full directory list also rules out a leftover temporary file.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"drive.bin"});
}

TEST_F(SimFlashFile, CommitReplacesTheFileWholeAndTheNextStartSeesIt) {
    TempDir dir;
    std::string flash = dir / "drive.bin";
    ASSERT_EQ(Start({"--flash", flash, "--sync-time", "1"}), 0);
    ino_t before = Inode(flash);
    OpenDownload();
    Bytes chunk = Pattern(0x8000, 1024);
    EXPECT_EQ(Write(0x8000, chunk).status, 0x50);
    EXPECT_EQ(Packet(Synchronize()).status, 0x50);
    std::string bytes = ReadFileBytes(flash);
    ASSERT_EQ(bytes.size(), 0x21000u);
    EXPECT_EQ(bytes.substr(0x8000, 1024), std::string(chunk.begin(), chunk.end()));
    EXPECT_EQ(bytes.substr(0, 0x8000), std::string(0x8000, '\xFF'));
    EXPECT_NE(Inode(flash), before);  // a new file renamed over the old one
    EXPECT_EQ(ReadFileBytes(flash + ".id"), "OPXMEDIA,DVD-ROM OPX4DISC,1.10\n");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"drive.bin", "drive.bin.id"}));
    // Ends the first run so that the same fixture can start a second one on the files left behind;
    // gtest calls TearDown once more after the test.
    TearDown();

    // The next run: the committed firmware and revision, whatever --id says.
    ASSERT_EQ(Start({"--flash", flash, "--id", "OPXMEDIA,DVD-ROM OPX4DISC,0.01"}), 0);
    Exchange inquiry = Packet(Inquiry());
    // Standard INQUIRY data holds the revision in bytes 32 to 35, the last four of the 36 asked
    // for.
    EXPECT_EQ(std::string(inquiry.in.begin() + 32, inquiry.in.end()), "1.10");
    Exchange r = Packet(ReadMicrocode(0x8000, 1024));
    EXPECT_EQ(Bytes(r.in.begin() + 48, r.in.end()), chunk);
}

TEST_F(SimFlashFile, FailedCommitChangesNothing) {
    TempDir dir;
    std::string sub = dir / "gone";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    std::string flash = sub + "/drive.bin";
    ASSERT_EQ(Start({"--flash", flash, "--sync-time", "1"}), 0);
    OpenDownload();
    EXPECT_EQ(Write(0x8000, Pattern(0x8000, 1024)).status, 0x50);
    // The directory has to exist for Start to create the file, so it is taken away only now. rmdir
    // needs an empty directory, so the file goes first.
    ASSERT_EQ(std::remove(flash.c_str()), 0);
    ASSERT_EQ(::rmdir(sub.c_str()), 0);  // nowhere left to write
    testing::internal::CaptureStdout();
    EXPECT_EQ(Packet(Synchronize()).status, 0x51);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "fwsim: can't write flash file " + flash + "\n");
    Sense s = RequestSenseNow();
    EXPECT_EQ(s.key, 3);
    EXPECT_EQ(s.asc, 0x0C);
    // The chunk was accepted with status 0x50, but after the failed commit the drive's flash image
    // is still erased, and the drive stays in download mode.
    EXPECT_EQ(drive_.flash, std::vector<uint8_t>(0x21000, 0xFF));
    EXPECT_TRUE(drive_.downloadMode);
}

TEST_F(SimFlashFile, BadFilesStopTheStart) {
    TempDir dir;
    struct Case {
        std::string flash, id, message;
    };
    // The first file has the wrong size; the second has the right one, 0x21000 = 135168 bytes, but
    // its id is a single field without commas.
    const Case cases[] = {
        {std::string(100, 'x'), "", "fwsim: flash file " + dir / "f" + " holds 100 bytes, not 135168\n"},
        {std::string(0x21000, '\0'), "OPXMEDIA\n",
         "fwsim: " + dir / "f.id" + " does not hold VENDOR,PRODUCT,REVISION\n"},
    };
    for (const Case& c : cases) {
        WriteFileBytes(dir / "f", c.flash);
        // Clears the id file of an earlier round, so that a case with an empty id runs without
        // one.
        std::remove((dir / "f.id").c_str());
        if (!c.id.empty()) WriteFileBytes(dir / "f.id", c.id);
        testing::internal::CaptureStdout();
        // Start fails before it reaches SimAttach, so no machine is attached, but TearDown still
        // hands machine_ to SimShutdown.
        EXPECT_EQ(Start({"--flash", dir / "f"}), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(ReadFileBytes(dir / "f"), c.flash);
    }
}

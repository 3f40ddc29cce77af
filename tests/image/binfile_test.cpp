// SPDX-License-Identifier: MIT
#include "image/binfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "image/databuffer.h"
#include "tests/support/run.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed + (i >> 9)) & 0xFF);
    return s;
}

struct Buffer {
    DataBuffer* b;
    explicit Buffer(uint32_t capacity) : b(AllocBuffer(capacity)) { FillBuffer(b); }
    ~Buffer() { FreeBuffer(b); }
    std::string Bytes(uint32_t from, uint32_t size) const {
        return std::string(reinterpret_cast<const char*>(b->data) + from, size);
    }
};

}  // namespace

TEST(ReadBinaryFile, SizesAroundTheCapacity) {
    struct Case {
        size_t fileSize;
        uint32_t result;
        bool soBig;
    } cases[] = {
        {0x21000, 0x21000, false},  // exactly the capacity: loads whole
        {0x21001, 0, true},         // one byte more: refused
        {0x10000, 0x10000, false},  // two full pieces and a read of 0 bytes
        {0x8001, 0x8001, false},
        {1, 1, false},
        {0, 0, false},              // empty: 0 without a message
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        std::string path = dir / "IMAGE.BIN";
        std::string content = Pattern(c.fileSize, 3);
        WriteFileBytes(path, content);
        Buffer buf(0x21000);
        buf.b->length = 77;
        CaptureStdout();
        Result got = ReadBinaryFile(path.c_str(), buf.b);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(got, c.result != 0 ? Result::kDone : Result::kFailed);
        EXPECT_EQ(buf.b->length, c.result);
        EXPECT_EQ(out, c.soBig ? path + " so big\n" : "");
        if (c.soBig) {
            EXPECT_EQ(buf.Bytes(0, 0x21000), std::string(0x21000, '\xFF'));  // untouched
        } else {
            EXPECT_EQ(buf.Bytes(0, static_cast<uint32_t>(c.fileSize)), content);
            // The rest of the storage keeps the fill.
            EXPECT_EQ(buf.Bytes(static_cast<uint32_t>(c.fileSize), static_cast<uint32_t>(0x21000 - c.fileSize)),
                      std::string(0x21000 - c.fileSize, '\xFF'));
        }
    }
}

TEST(ReadBinaryFile, MissingFileAndCaseInsensitiveName) {
    TempDir dir;
    Buffer buf(0x100);
    buf.b->length = 5;
    std::string missing = dir / "NONE.BIN";
    CaptureStdout();
    EXPECT_EQ(ReadBinaryFile(missing.c_str(), buf.b), Result::kFailed);
    EXPECT_EQ(GetCapturedStdout(), "can't open " + missing + "\n");
    EXPECT_EQ(buf.b->length, 0u);

    // As on DOS, BOOT.DSC finds boot.dsc.
    WriteFileBytes(dir / "boot.dsc", "abc");
    std::string upper = dir / "BOOT.DSC";
    EXPECT_EQ(ReadBinaryFile(upper.c_str(), buf.b), Result::kDone);
    EXPECT_EQ(buf.b->length, 3u);
    EXPECT_EQ(buf.Bytes(0, 4), "abc\xFF");
}

// Only a regular file is an input: a device, FIFO or directory is never
// opened (a FIFO that no one writes would otherwise hold the run; the alarm
// ends the test should it wait), and a file that opens but cannot be read
// is a read error, never a short image.
TEST(ReadBinaryFile, OnlyARegularFileIsAnInput) {
    TempDir dir;
    std::string fifo = dir / "PIPE.BIN";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string sub = dir / "SUB.BIN";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    std::string link = dir / "LINK.BIN";
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    Buffer buf(0x100);
    ::alarm(10);
    for (const std::string& path : {std::string("/dev/zero"), fifo, sub, link}) {
        SCOPED_TRACE(path);
        buf.b->length = 7;
        CaptureStdout();
        EXPECT_EQ(ReadBinaryFile(path.c_str(), buf.b), Result::kFailed);
        EXPECT_EQ(GetCapturedStdout(), "can't open " + path + "\n");
        EXPECT_EQ(buf.b->length, 0u);
    }
    ::alarm(0);
    CaptureStdout();
    EXPECT_EQ(ReadBinaryFile("/proc/self/mem", buf.b), Result::kFailed);
    EXPECT_EQ(GetCapturedStdout(), "read error /proc/self/mem\n");
}

TEST(WriteBinaryFile, WritesTheFirstLengthBytes) {
    TempDir dir;
    std::string content = Pattern(0x21000, 9);
    Buffer buf(0x21000);
    std::copy(content.begin(), content.end(), buf.b->data);
    for (uint32_t length : {0x20000u, 0x21000u, 0x8000u, 0x8001u, 1u}) {
        SCOPED_TRACE(length);
        std::string path = dir / "OUT.bin";
        buf.b->length = length;
        CaptureStdout();
        EXPECT_EQ(WriteBinaryFile(path.c_str(), buf.b), length != 0 ? Result::kDone : Result::kFailed);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(ReadFileBytes(path), content.substr(0, length));
        EXPECT_EQ(buf.b->length, length);
    }
}

TEST(WriteBinaryFile, LengthZeroLeavesNoFile) {
    TempDir dir;
    std::string path = dir / "OUT.bin";
    WriteFileBytes(path, "old content");
    Buffer buf(16);
    CaptureStdout();
    EXPECT_EQ(WriteBinaryFile(path.c_str(), buf.b), Result::kFailed);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(FileExists(path));
}

// What stands under the output's name is replaced by a new file only when
// it is whole: a planted link's target and a FIFO's reader never see a
// byte.  A directory, or a device (a link to one too), is not replaced.
TEST(WriteBinaryFile, ReplacesTheNameNeverWritesThroughIt) {
    TempDir dir;
    std::string target = dir / "victim";
    WriteFileBytes(target, "not yours");
    Buffer buf(0x100);
    buf.b->length = 0x100;
    std::string content = buf.Bytes(0, 0x100);
    mode_t mask = ::umask(027);
    struct Case {
        const char* name;
        int (*plant)(const std::string& target, const std::string& path);
    } cases[] = {
        {"LINK.bin", [](const std::string& t, const std::string& p) { return ::symlink(t.c_str(), p.c_str()); }},
        {"DANGLING.bin", [](const std::string& t, const std::string& p) { return ::symlink((t + "-none").c_str(), p.c_str()); }},
        {"FIFO.bin", [](const std::string&, const std::string& p) { return ::mkfifo(p.c_str(), 0644); }},
        {"OLD.bin", [](const std::string&, const std::string& p) { WriteFileBytes(p, "old"); return ::chmod(p.c_str(), 0600); }},
    };
    ::alarm(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        ASSERT_EQ(c.plant(target, path), 0);
        CaptureStdout();
        EXPECT_EQ(WriteBinaryFile(path.c_str(), buf.b), Result::kDone);
        EXPECT_EQ(GetCapturedStdout(), "");
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less the umask
        EXPECT_EQ(ReadFileBytes(path), content);
    }
    ::alarm(0);
    ::umask(mask);
    EXPECT_EQ(ReadFileBytes(target), "not yours");
    EXPECT_FALSE(FileExists(target + "-none"));

    std::string sub = dir / "SUB.bin";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    std::string full = dir / "FULL.bin";
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    for (const std::string& path : {sub, full, std::string("/dev/null"), dir / "no-such-dir/OUT.bin"}) {
        SCOPED_TRACE(path);
        CaptureStdout();
        EXPECT_EQ(WriteBinaryFile(path.c_str(), buf.b), Result::kFailed);
        EXPECT_EQ(GetCapturedStdout(), "can't open " + path + "\n");
    }
    struct stat st;
    EXPECT_TRUE(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
    EXPECT_TRUE(::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(::stat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    // Nothing but the outputs and what the test made: no temporary is left.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"DANGLING.bin", "FIFO.bin", "FULL.bin",
                                                             "LINK.bin", "OLD.bin", "SUB.bin",
                                                             "victim"}));
}

// A file-size limit stands in for a full disk: the output is a regular
// file that received part of the bytes, and it must not stay behind.
TEST(WriteBinaryFile, PartialFileIsDeleted) {
    TempDir dir;
    WriteFileBytes(dir / "victim", "not yours");
    for (uint32_t length : {0x20000u, 3000u}) {
        SCOPED_TRACE(length);
        std::string path = dir / "PART.bin";
        // An old output, a link planted in its place: gone after the failure,
        // and what it pointed to untouched.
        ASSERT_EQ(::symlink((dir / "victim").c_str(), path.c_str()), 0);
        std::string log = dir / "stdout.txt";
        std::fflush(stdout);
        pid_t pid = ::fork();
        if (pid == 0) {
            FILE* out = std::freopen(log.c_str(), "w", stdout);
            if (out == nullptr) ::_exit(3);
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            DataBuffer* b = AllocBuffer(0x20000);
            FillBuffer(b);
            b->length = length;
            Result written = WriteBinaryFile(path.c_str(), b);
            ::_exit(written == Result::kFailed ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFileBytes(log), "write error " + path + "\n");
        struct stat st;
        EXPECT_NE(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(ReadFileBytes(dir / "victim"), "not yours");
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"stdout.txt", "victim"}));
    }
}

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
        uint32_t got = ReadBinaryFile(path.c_str(), buf.b);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(got, c.result);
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
    EXPECT_EQ(ReadBinaryFile(missing.c_str(), buf.b), 0u);
    EXPECT_EQ(GetCapturedStdout(), "can't open " + missing + "\n");
    EXPECT_EQ(buf.b->length, 0u);

    // As on DOS, BOOT.DSC finds boot.dsc.
    WriteFileBytes(dir / "boot.dsc", "abc");
    std::string upper = dir / "BOOT.DSC";
    EXPECT_EQ(ReadBinaryFile(upper.c_str(), buf.b), 3u);
    EXPECT_EQ(buf.Bytes(0, 4), "abc\xFF");
}

TEST(ReadBinaryFile, NotARegularFileIsTooBig) {
    Buffer buf(0x100);
    CaptureStdout();
    EXPECT_EQ(ReadBinaryFile("/dev/zero", buf.b), 0u);
    EXPECT_EQ(GetCapturedStdout(), "/dev/zero so big\n");
    // A FIFO that no one writes opens at once instead of waiting for a
    // writer (the alarm ends the test should it wait).
    TempDir dir;
    std::string fifo = dir / "PIPE.BIN";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(10);
    CaptureStdout();
    EXPECT_EQ(ReadBinaryFile(fifo.c_str(), buf.b), 0u);
    EXPECT_EQ(GetCapturedStdout(), fifo + " so big\n");
    ::alarm(0);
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
        EXPECT_EQ(WriteBinaryFile(path.c_str(), buf.b), length);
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
    EXPECT_EQ(WriteBinaryFile(path.c_str(), buf.b), 0u);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(FileExists(path));
}

TEST(WriteBinaryFile, CannotOpen) {
    TempDir dir;
    std::string path = dir / "no-such-dir/OUT.bin";
    Buffer buf(16);
    buf.b->length = 16;
    CaptureStdout();
    EXPECT_EQ(WriteBinaryFile(path.c_str(), buf.b), 0u);
    EXPECT_EQ(GetCapturedStdout(), "can't open " + path + "\n");
}

// A full device: a large write fails in the loop, a small one only when
// the buffered bytes are flushed at the close.  Both are write errors.
TEST(WriteBinaryFile, FullDeviceIsAWriteError) {
    TempDir dir;
    std::string path = dir / "FULL.bin";
    ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
    Buffer buf(0x20000);
    for (uint32_t length : {0x20000u, 100u}) {
        SCOPED_TRACE(length);
        buf.b->length = length;
        CaptureStdout();
        EXPECT_EQ(WriteBinaryFile(path.c_str(), buf.b), 0u);
        EXPECT_EQ(GetCapturedStdout(), "write error " + path + "\n");
    }
    EXPECT_TRUE(FileExists("/dev/full"));  // a device is never deleted
}

// A file-size limit stands in for a full disk: the output is a regular
// file that received part of the bytes, and it must not stay behind.
TEST(WriteBinaryFile, PartialFileIsDeleted) {
    TempDir dir;
    for (uint32_t length : {0x20000u, 3000u}) {
        SCOPED_TRACE(length);
        std::string path = dir / "PART.bin";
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
            uint32_t written = WriteBinaryFile(path.c_str(), b);
            ::_exit(written == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFileBytes(log), "write error " + path + "\n");
        EXPECT_FALSE(FileExists(path));
    }
}

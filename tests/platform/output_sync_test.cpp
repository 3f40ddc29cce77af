// SPDX-License-Identifier: MIT
// A committed output is on the disk under its name: the rename over the
// name, then the directory that holds it flushed, before the commit
// returns.  rename() and fsync() are taken over here (a definition in the
// program comes before the C library's) to see the order of the two.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/run.h"

namespace {

std::vector<std::string> calls;  // "rename NAME" and "fsync INODE" or "fsync file"

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    calls.push_back(std::string("rename ") + to);
    return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

extern "C" int fsync(int fd) {
    struct stat st;
    bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    calls.push_back(dir ? "fsync " + std::to_string(st.st_ino) : "fsync file");
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

std::string Inode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "none";
}

TEST(OutputFile, CommitFlushesTheDirectoryAfterTheRename) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    char* home = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    struct Case {
        std::string name;  // as the run names it
        std::string dir;   // the directory that holds it
    };
    const Case cases[] = {{dir / "sub/BOOT.bin", dir / "sub"}, {"FW.bin", dir.path()}, {"sub/X.bin", dir / "sub"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        OutputFile out;
        ASSERT_EQ(CreateOutputFile(&out, c.name.c_str()), Result::kDone);
        ASSERT_EQ(WriteOutputFile(&out, "new", 3), Result::kDone);
        ASSERT_EQ(CommitOutputFile(&out), Result::kDone);
        EXPECT_EQ(calls, (std::vector<std::string>{"fsync file", "rename " + c.name, "fsync " + Inode(c.dir)}));
        EXPECT_EQ(ReadFileBytes(c.name), "new");
    }
    ASSERT_EQ(::chdir(home), 0);
    std::free(home);
}

}  // namespace

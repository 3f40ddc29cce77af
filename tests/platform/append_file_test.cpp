// SPDX-License-Identifier: MIT
// The history's file: appended to, its folders made with safe modes, and
// never written through a planted name; and where the system keeps it, for
// root and for another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/support/run.h"

namespace {

// Opens an append file, appends one text to it and closes it, so that a test sees a single Result:
// the open's when that fails, otherwise the append's. The close runs after a failed open too. The
// tests build their folders and files in a TempDir, run this sequence on them and then read modes
// and contents back from the disk. The default place of the history is asked for in a forked
// child, so that a changed user or environment never reaches the test process.
Result Append(const std::string& path, bool folders, const std::string& text) {
    AppendFile file;
    Result r = OpenAppendFile(&file, path.c_str(), folders);
    if (r == Result::kDone) r = AppendToFile(&file, text.data(), text.size());
    CloseAppendFile(&file);
    return r;
}

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits, so an unexpected one fails the comparison; a missing name gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(AppendFile, FoldersAreMadeAndRecordsAppended) {
    TempDir dir;
    const std::string path = dir / "state/fwopx/history.jsonl";
    // The umask belongs to the whole process and would alter the modes checked below: under 077 a
    // file created as 0644 ends up 0600. It is pinned for the two appends and then put back.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(Append(path, true, "one\n"), Result::kDone);
    EXPECT_EQ(Append(path, true, "two\n"), Result::kDone);
    ::umask(mask);
    EXPECT_EQ(ReadFileBytes(path), "one\ntwo\n");
    const mode_t folder = ::geteuid() == 0 ? 0755 : 0700;
    EXPECT_EQ(ModeOf(dir / "state"), folder);
    EXPECT_EQ(ModeOf(dir / "state/fwopx"), folder);
    EXPECT_EQ(ModeOf(path), 0644u);
}

TEST(AppendFile, APlantedNameIsNeverWrittenThrough) {
    struct Case {
        const char* name;
        bool folders;
        void (*plant)(const TempDir& dir);  // under dir/fwopx/history.jsonl
    };
    // folders is false where the history's own name is planted and true where its parent folder is
    // the trap, so that the open also has to judge the folder.
    const Case kCases[] = {
        {"a link", false, [](const TempDir& d) { Plant("link", d / "fwopx/history.jsonl", d / "victim"); }},
        {"a FIFO", false, [](const TempDir& d) { Plant("fifo", d / "fwopx/history.jsonl"); }},
        {"a directory", false, [](const TempDir& d) { Plant("dir", d / "fwopx/history.jsonl"); }},
        {"a second name", false,
         [](const TempDir& d) { ASSERT_EQ(::link((d / "victim").c_str(), (d / "fwopx/history.jsonl").c_str()), 0); }},
        {"a folder others may write to", true, [](const TempDir& d) { ::chmod((d / "fwopx").c_str(), 0777); }},
        {"a linked folder", true,
         [](const TempDir& d) {
             ::rmdir((d / "fwopx").c_str());
             ::mkdir((d / "elsewhere").c_str(), 0700);
             // The link can take the folder's name only because the rmdir above succeeds, which
             // needs the folder empty; that is why the victim lies beside it and not in it.
             Plant("link", d / "fwopx", d / "elsewhere");
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkdir((dir / "fwopx").c_str(), 0700), 0);
        WriteFileBytes(dir / "victim", "not ours\n");
        c.plant(dir);
        EXPECT_EQ(Append(dir / "fwopx/history.jsonl", c.folders, "record\n"), Result::kFailed);
        EXPECT_EQ(ReadFileBytes(dir / "victim"), "not ours\n");
        // Matters for the linked folder: a record that followed the link would turn up here, while
        // the victim stayed unchanged.
        EXPECT_FALSE(FileExists(dir / "elsewhere/history.jsonl"));
    }
    // A file of another user's, where root can make one.
    if (::geteuid() != 0) return;
    TempDir dir;
    WriteFileBytes(dir / "history.jsonl", "");
    // Giving a file away takes root, hence the early return above for other users.
    ASSERT_EQ(::chown((dir / "history.jsonl").c_str(), 65534, 65534), 0);
    EXPECT_EQ(Append(dir / "history.jsonl", false, "record\n"), Result::kFailed);
    EXPECT_EQ(ReadFileBytes(dir / "history.jsonl"), "");
}

// SystemHistoryPath as the user uid sees it, with XDG_STATE_HOME and HOME
// as given (null: unset), in a child process.
std::string PathFor(uid_t uid, const char* state, const char* home) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "<pipe>";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Setting the real, effective and saved ids together leaves no root id behind in the
        // child. On failure it exits without writing, so the caller gets an empty string, which
        // matches no expected path.
        if (uid != ::geteuid() && ::setresuid(uid, uid, uid) != 0) ::_exit(1);
        if (state != nullptr) ::setenv("XDG_STATE_HOME", state, 1);
        else ::unsetenv("XDG_STATE_HOME");
        if (home != nullptr) ::setenv("HOME", home, 1);
        else ::unsetenv("HOME");
        const char* path = SystemHistoryPath();
        // Null is spelled out so that it differs from a child that died before it wrote.
        std::string text = path != nullptr ? path : "<none>";
        ssize_t ignored = ::write(pipeFds[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char piece[512];
    // The loop ends only when no write end is open, so the parent has to close its own copy first;
    // otherwise read would block for ever.
    ssize_t n;
    while ((n = ::read(pipeFds[0], piece, sizeof piece)) > 0) text.append(piece, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

TEST(AppendFile, TheSystemsPlaceForTheHistory) {
    if (::geteuid() == 0) {
        // Root's place is fixed: the XDG_STATE_HOME given here must have no effect.
        EXPECT_EQ(PathFor(0, "/tmp/state", "/root"), "/var/lib/fwopx/history.jsonl");
    }
    // Another user: root becomes nobody for it.
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    EXPECT_EQ(PathFor(user, "/srv/state", "/home/u"), "/srv/state/fwopx/history.jsonl");
    // A relative XDG_STATE_HOME counts as unset, so the path falls back to HOME.
    EXPECT_EQ(PathFor(user, "relative/state", "/home/u"), "/home/u/.local/state/fwopx/history.jsonl");
    EXPECT_EQ(PathFor(user, nullptr, "/home/u"), "/home/u/.local/state/fwopx/history.jsonl");
    EXPECT_EQ(PathFor(user, nullptr, nullptr), "<none>");
}

}  // namespace

// SPDX-License-Identifier: MIT
// Helpers for tests that run the built programs and look at what they did.
#pragma once
#include <termios.h>

#include <string>
#include <vector>

struct RunResult {
    int status;       // exit status, or 128 + signal
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error (must stay empty)
};

// In a child after its exec of path failed: "can't run PATH: REASON" on fd
// (a program missing, or half written while a build relinks it), then exit
// status 127.
[[noreturn]] void ExecFailed(int fd, const char* path);

// Runs argv[0] with the arguments in the directory cwd, standard input from
// stdinData (empty: /dev/null).  Waits for it to end.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& stdinData = std::string());

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> Entries(const std::string& dir);
// A regular file itself, not a link to one.
bool IsRegularFile(const std::string& path);
// Puts at path what a hostile neighbour might: kind "link" (a symbolic link
// to target), "fifo" or "dir".
void Plant(const std::string& kind, const std::string& path, const std::string& target = "");

// Reads fd into text until text holds until (empty: until the end of the
// stream).  False once nothing has come for `seconds`.
bool ReadUntil(int fd, std::string* text, const std::string& until, int seconds);
// What differs on the terminal fd from its state before (tcgetattr): its
// local modes, and keys left unread.  Empty when nothing does.
std::string TerminalChanges(int fd, const struct termios& before);

// SPDX-License-Identifier: MIT
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Holds the path of the scratch directory, empty until ScratchDir first creates it. WriteInputFile
// puts the inputs there and RemoveScratch deletes them at normal exit; failures in either setup or
// writing end in FuzzFailed.
std::string scratch;

void RemoveScratch() {
    if (scratch.empty()) return;
    if (DIR* d = ::opendir(scratch.c_str())) {
        // Removes plain files only; a subdirectory would make the rmdir below fail.
        while (struct dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") ::unlink((scratch + "/" + name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(scratch.c_str());
}

}  // namespace

const std::string& ScratchDir() {
    if (scratch.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/fwopx-fuzz-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern then holds the real path.
        if (::mkdtemp(&pattern[0]) == nullptr) FuzzFailed("mkdtemp", __FILE__, __LINE__);
        scratch = pattern;
        std::atexit(RemoveScratch);
    }
    return scratch;
}

std::string WriteInputFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = ScratchDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) FuzzFailed("open the input file", __FILE__, __LINE__);
    if (size != 0 && std::fwrite(data, 1, size, f) != size)
        FuzzFailed("write the input file", __FILE__, __LINE__);
    std::fclose(f);
    return path;
}

void QuietOutput() {
    ScratchDir();
    if (std::getenv("FWOPX_FUZZ_VERBOSE") != nullptr) return;
    int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) return;
    // Flushed first, or text already buffered would go to /dev/null.
    std::fflush(stdout);
    ::dup2(null, 1);
    ::close(null);
}

int LowestFreeDescriptor() {
    // dup returns the lowest free number, but needs descriptor 0 open; otherwise this returns -1.
    int fd = ::dup(0);
    if (fd >= 0) ::close(fd);
    return fd;
}

void FuzzFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    // abort skips atexit handlers, so the scratch directory stays after a failure.
    std::abort();
}

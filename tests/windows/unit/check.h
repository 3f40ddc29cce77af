// SPDX-License-Identifier: MIT
// The Windows unit tests' own small harness: a failed check prints its case
// and its line; Report prints "N passed, N failed" and gives the exit status.
#pragma once
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

inline int checksPassed = 0;
inline int checksFailed = 0;

inline void Check(const char* name, bool ok, int line) {
    if (ok) {
        ++checksPassed;
        return;
    }
    ++checksFailed;
    std::printf("FAIL %s (line %d)\n", name, line);
    std::fflush(stdout);
}
#define CHECK(name, condition) Check((name), (condition), __LINE__)

inline int Report() {
    std::printf("%d passed, %d failed\n", checksPassed, checksFailed);
    return checksFailed == 0 ? 0 : 1;
}

// What call printed on standard output (its CRs dropped), and its result.
template <typename Call>
auto Captured(Call call, std::string* printed) -> decltype(call()) {
    std::fflush(stdout);
    int saved = _dup(1);
    FILE* file = std::tmpfile();
    _dup2(_fileno(file), 1);
    auto result = call();
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    printed->clear();
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF)
        if (c != '\r') printed->push_back(static_cast<char>(c));
    std::fclose(file);
    return result;
}

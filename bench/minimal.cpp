// SPDX-License-Identifier: MIT
// The smallest C++ program that starts, writes one line and ends, built and
// linked like fwopx: what any program of ours costs before it does anything.
#include <cstdio>

int main() {
    std::printf("minimal\n");
    return 0;
}

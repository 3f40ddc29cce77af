// SPDX-License-Identifier: MIT
// The smallest C++ program that uses the C++ library (a std::string that
// outgrows its inline storage), linked to the shared libstdc++: what
// loading that library costs a program.
#include <cstdio>
#include <string>

int main(int, char** argv) {
    std::string text(argv[0]);
    text += " uses the C++ library";
    std::printf("%s\n", text.c_str());
    return 0;
}

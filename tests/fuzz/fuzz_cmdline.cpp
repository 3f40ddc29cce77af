// SPDX-License-Identifier: MIT
// ParseCommandLine on argument lists built from the input: the bytes up to
// each NUL are one argument, the first of them the program path.  Every
// argument has storage of its exact size, so that a read past its end is
// caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "atapi/ports.h"
#include "atapi/run.h"
#include "driver/longopts.h"
#include "driver/settings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const size_t kMaxArguments = 12;

// True when p points into one of the arguments (its terminator included).
bool InArguments(const char* p, const std::vector<char*>& args) {
    for (char* a : args) {
        if (p >= a && p <= a + std::strlen(a)) return true;
    }
    return false;
}

bool IsArgument(const char* p, const std::vector<char*>& args) {
    for (char* a : args) {
        if (p == a) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char*> args;
    size_t start = 0;
    for (size_t i = 0; i <= size && args.size() < kMaxArguments; ++i) {
        if (i == size || data[i] == 0) {
            char* a = new char[i - start + 1];
            std::memcpy(a, data + start, i - start);
            a[i - start] = '\0';
            args.push_back(a);
            start = i + 1;
        }
    }
    // The program path: the first argument, or none at all when it is empty.
    const char* programPath = args[0][0] != '\0' ? args[0] : nullptr;
    std::vector<char*> argv(args.begin() + 1, args.end());
    argv.push_back(nullptr);

    Settings settings;
    SetDefaults(&settings);
    char programName[kNamePartSize];
    SetupProgramName(programPath, programName);
    const char* fwFile = nullptr;
    const char* bootFile = nullptr;
    const char* headerFile = nullptr;

    // The long options first, as the programs take them; what is left is an
    // argument list of its own, in the same order.
    std::vector<char*> given(argv.begin(), argv.end() - 1);
    LongOptions longOptions;
    int taken = TakeLongOptions(argv.data(), kForFwopx, &longOptions);
    FUZZ_CHECK(taken == 0 || taken == 1);
    size_t left = 0;
    while (argv[left] != nullptr) {
        FUZZ_CHECK(std::strncmp(argv[left], "--", 2) != 0 || taken == 1);
        FUZZ_CHECK(IsArgument(argv[left], given));
        ++left;
    }
    FUZZ_CHECK(left < argv.size());

    int r = ParseCommandLine(programName, argv.data(), &settings, &fwFile, &bootFile, &headerFile);

    FUZZ_CHECK(r == 0 || r == 1);
    // At most 8 characters of the name part: up to 4 bytes each in UTF-8.
    FUZZ_CHECK(std::strlen(programName) < kNamePartSize);
    FUZZ_CHECK(settings.runMode <= RunMode::kDryRun);
    FUZZ_CHECK(settings.syncMode == 0 || settings.syncMode == 1);
    for (const char* f : {fwFile, bootFile, headerFile})
        FUZZ_CHECK(f == nullptr || IsArgument(f, given));
    for (const char* f : {settings.dscFile, settings.odcFile})
        FUZZ_CHECK(f == nullptr || InArguments(f, given));
    if (r == 0) {
        FUZZ_CHECK(fwFile != nullptr && bootFile != nullptr);
        FUZZ_CHECK(settings.convertOnly != 0 || headerFile != nullptr);
    }
    for (char* a : args) delete[] a;
    return 0;
}

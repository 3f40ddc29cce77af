// SPDX-License-Identifier: MIT
// The long options of fwopx and fwid, one table for both.
#include "driver/longopts.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// clang-format off
const LongOption kLongOptions[] = {
    {"--help",    kForFwopx | kForFwid, &LongOptions::help,    nullptr, nullptr, "this text", nullptr, nullptr},
    {"--version", kForFwopx | kForFwid, &LongOptions::version, nullptr, nullptr, "the version and build", nullptr, nullptr},
    {"--check",   kForFwopx,            &LongOptions::check,   nullptr, nullptr, "check the files, write nothing, send no vendor command", nullptr, nullptr},
    {"--device",  kForFwopx | kForFwid, nullptr, &LongOptions::device, nullptr, nullptr, &SystemWords::deviceValue, &SystemWords::deviceHelp},
    {"--force",   kForFwopx,            &LongOptions::force,   nullptr, nullptr, "flash a drive other than the header file names", nullptr, nullptr},
    {"--allow-gaps", kForFwopx,         &LongOptions::allowGaps, nullptr, nullptr, "flash ranges no file wrote as erased bytes (0xFF)", nullptr, nullptr},
    {"--scan",    kForFwid,             &LongOptions::scan,    nullptr, nullptr, nullptr, nullptr, &SystemWords::scanHelp},
    {"--json",    kForFwopx | kForFwid, &LongOptions::json,    nullptr, nullptr, "one JSON document on standard output instead of the text", nullptr, nullptr},
    {"--history", kForFwopx,            &LongOptions::history, nullptr, nullptr, "show the record of every update that reached a drive", nullptr, nullptr},
};
// clang-format on

const char* ProgramNameOf(uint8_t program) { return program == kForFwid ? "fwid" : "fwopx"; }

// The option's value name in --help and its line: its own, or the system's.
const char* ValueNameOf(const LongOption& option) {
    if (option.systemValueName != nullptr) return TheSystemWords()->*option.systemValueName;
    return option.valueName;
}
const char* HelpOf(const LongOption& option) {
    return option.systemHelp != nullptr ? TheSystemWords()->*option.systemHelp : option.help;
}

// The row whose name is the argument's text up to its '=' (or all of it).
const LongOption* FindLongOption(const char* arg, size_t nameLength, uint8_t program) {
    for (const LongOption& option : kLongOptions) {
        // The lengths must agree as well, so "--dev" (5) does not pass for "--device" (8). An
        // option of the other program is skipped and so ends up unknown, like --scan given to
        // fwopx.
        if ((option.programs & program) != 0 && std::strlen(option.name) == nameLength &&
            std::strncmp(option.name, arg, nameLength) == 0)
            return &option;
    }
    return nullptr;
}

}  // namespace

int TakeLongOptions(char** args, uint8_t program, LongOptions* options) {
    *options = LongOptions();
    const char* name = ProgramNameOf(program);
    char** kept = args;
    for (char** a = args; *a != nullptr; ++a) {
        const char* arg = *a;
        if (std::strncmp(arg, "--", 2) != 0) {
            *kept++ = *a;
            continue;
        }
        const char* equals = std::strchr(arg, '=');
        size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
        const LongOption* option = FindLongOption(arg, nameLength, program);
        if (option == nullptr) {
            Print("%s: unknown option %s (%s --help lists the options)\n", name,
                  ShownName(arg, nameLength).text, name);
            *kept = nullptr;
            return 1;
        }
        if (option->flag != nullptr) {
            if (equals != nullptr) {
                Print("%s: %s takes no value\n", name, option->name);
                *kept = nullptr;
                return 1;
            }
            options->*option->flag = true;
            continue;
        }
        const char* value = equals != nullptr ? equals + 1 : a[1];
        if (value == nullptr || *value == '\0') {
            Print("%s: %s needs a value: %s\n", name, option->name, ValueNameOf(*option));
            *kept = nullptr;
            return 1;
        }
        if (equals == nullptr) ++a;
        options->*option->value = value;
    }
    *kept = nullptr;
    return 0;
}

bool LongOptionTakesNext(const char* arg, uint8_t program) {
    if (std::strncmp(arg, "--", 2) != 0 || std::strchr(arg, '=') != nullptr) return false;
    const LongOption* option = FindLongOption(arg, std::strlen(arg), program);
    return option != nullptr && option->value != nullptr;
}

int AnswerHelpOrVersion(const LongOptions* options, uint8_t program,
                        void (*printUsage)(const char* usageName), const char* usageName) {
    const char* name = ProgramNameOf(program);
    if (options->help) {
        printUsage(usageName);
        Print("long options:\n");
        for (const LongOption& option : kLongOptions) {
            if ((option.programs & program) == 0) continue;
            const char* valueName = ValueNameOf(option) != nullptr ? ValueNameOf(option) : "";
            int width = static_cast<int>(std::strlen(option.name) + 1 + std::strlen(valueName));
            Print("  %s %s%*s%s\n", option.name, valueName, width < 20 ? 20 - width : 1, "",
                  HelpOf(option));
        }
        TheSystemWords()->printManual(name);
        return 1;
    }
    if (options->version) {
        PrintVersion(name);
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// The command line: positional file names and one-letter options, each
// with '-' or '/', as the DOS tool took them.
#include "driver/settings.h"

#include <cstring>

#include "driver/utf8.h"
#include "image/hex.h"
#include "platform/platform.h"
#include "platform/system_words.h"

namespace {

bool IsHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void UpperCaseText(char* text) {
    for (char* p = text; *p != '\0'; ++p) *p = UpperCase(*p);
}

namespace {

int Reject(const char* programName) {
    PrintUsage(programName);
    return 1;
}

}  // namespace

namespace {

// The bytes of the first 8 characters of the size bytes at part.
size_t EightCharacters(const char* part, size_t size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(part);
    const unsigned astral = TheSystemWords()->unitsOfAstral;
    size_t bytes = 0, cut = size;
    unsigned units = 0;
    while (bytes < size) {
        uint32_t code;
        size_t n = Utf8Sequence(p + bytes, p + size, &code);
        if (n == 0) return size < 8 ? size : 8;  // no UTF-8: 8 bytes
        units += code > 0xFFFF ? astral : 1;
        if (units > 8 && cut == size) cut = bytes;
        bytes += n;
    }
    return cut;
}

}  // namespace

void FileNamePart(const char* path, char* name) {
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    const char* dot = std::strrchr(start, '.');
    size_t size = dot != nullptr ? static_cast<size_t>(dot - start) : std::strlen(start);
    size = EightCharacters(start, size);
    std::memcpy(name, start, size);
    name[size] = '\0';
}

void SetupProgramName(const char* programPath, char* name) {
    std::memset(name, 0, kNamePartSize);
    std::strcpy(name, "fwopx");
    if (programPath != nullptr) FileNamePart(programPath, name);
    for (char* p = name; *p != '\0'; ++p) *p = LowerCase(*p);
}

void SetDefaults(Settings* settings) {
    settings->portBase = 0x170;
    settings->isMaster = 1;
    settings->startOffset = 0x1000;
    settings->convertOnly = 0;
    settings->syncMode = 0;
    settings->lun = 0;
    settings->controlByte = 0;
    settings->dscFile = nullptr;
    settings->odcFile = nullptr;
    settings->device = nullptr;
    settings->force = 0;
    settings->allowGaps = 0;
    settings->json = 0;
    settings->runMode = RunMode::kNormal;
}

bool IsOptionArgument(const char* arg) {
    return arg[0] == '-' || (arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr);
}

int ParseCommandLine(const char* programName, char** argv, Settings* settings,
                     const char** fwFile, const char** bootFile, const char** headerFile) {
    const char** slots[3] = {fwFile, bootFile, headerFile};
    for (; *argv != nullptr; ++argv) {
        char* arg = *argv;
        if (IsOptionArgument(arg)) {
            UpperCaseText(arg);
            if (ParseOption(settings, arg + 1) != 0) return Reject(programName);
            continue;
        }
        int slot = 0;
        while (slot < 3 && *slots[slot] != nullptr) ++slot;
        if (slot == 3) return Reject(programName);
        *slots[slot] = arg;
    }
    if (*fwFile == nullptr || *bootFile == nullptr ||
        (settings->convertOnly == 0 && *headerFile == nullptr))
        return Reject(programName);
    return 0;
}

// Letters match in upper case only, so the caller converts the text first. Later options overwrite
// earlier ones: after "-P -S" the base is 170h.
uint16_t ParseOption(Settings* settings, const char* text) {
    switch (text[0]) {
    case 'P': settings->portBase = 0x1F0; return 0;
    case 'S': settings->portBase = 0x170; return 0;
    case '$': settings->portBase = HexNumber(text + 1); return 0;
    case 'M': settings->isMaster = 1; return 0;
    case 'L': settings->isMaster = 0; return 0;
    case 'C': settings->convertOnly = 1; return 0;
    case 'O': settings->odcFile = text + 1; return 0;
    case 'D': settings->dscFile = text + 1; return 0;
    case 'U': settings->lun = static_cast<uint8_t>(text[1] - '0'); return 0;
    case 'A':
        settings->startOffset = 0;
        settings->controlByte = 'A';
        return 0;
    case '.': settings->runMode = RunMode::kDebug; return 0;
    case 'E': {
        // A bare "-E" gives 0 - 48 = -48 and is rejected by the range test.
        int16_t mode = static_cast<int16_t>(text[1] - '0');
        if (mode != 0 && mode != 1) return 1;
        settings->syncMode = mode;
        return 0;
    }
    case ',': settings->runMode = RunMode::kDryRun; return 0;
    default: return 1;
    }
}

// Reads up to the first character that is no hex digit; no digits give 0. "1F0" goes 1h, 1Fh,
// 1F0h. Only the low 16 bits are kept, so "12345" ends as 2345h.
uint16_t HexNumber(const char* text) {
    uint16_t value = 0;
    for (; IsHexDigit(*text); ++text) value = static_cast<uint16_t>(value * 16 + HexDigit(*text));
    return value;
}

void PrintUsage(const char* name) {
    Print("usage:%s [-options ...] F/WFile BootFile HeaderFile\n"
          "-P:Primary -S:Secondary or -$xxx:ide port base address  default:Secondary\n"
          "-M:Master -L:sLave  default:Master\n"
          "-C:\"*.MOT\" -> \"*.BIN\" Convert only\n"
          "-Ofile:Odc file name\n"
          "-Dfile:Dsc file name\n"
          "-Ux:LUN  default:0\n"
          "-A:set ControlByte 'A' and offset 0\n"
          "-.:debug mode\n",
          name);
}

void PrintHelpUsage(const char* name) {
    PrintUsage(name);
    Print("other options:\n"
          "  -,                  dry run: the whole sequence, no port touched, nothing checked\n"
          "  -E0, -E1            the form of the commit command, default 0\n");
}

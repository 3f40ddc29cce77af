// SPDX-License-Identifier: MIT
// The simulated drive's flash file and the identification file beside it.
// Both change only when a Synchronize Microcode commits, and then each as a
// whole: written to a temporary file in the same directory, then renamed
// over the old one, so that a run cut short never leaves half a firmware.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "sim/drive.h"

namespace {

// Copies the text of one field, blank-padded to width; 0 when it fits and
// every character is printable (commas only where allowed).
int TakeField(const char* text, size_t length, char* field, size_t width, bool commaAllowed) {
    if (length > width) return 1;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E || (c == ',' && !commaAllowed)) return 1;
    }
    std::memset(field, ' ', width);
    std::memcpy(field, text, length);
    return 0;
}

size_t TrimmedLength(const char* field, size_t width) {
    while (width > 0 && field[width - 1] == ' ') --width;
    return width;
}

// A temporary file beside path holding the bytes, closed whole on disk;
// 0 when it could be written.
int WriteTemporary(OutputFile* out, const std::string& path, const void* bytes, size_t size) {
    if (CreateOutputFile(out, path.c_str()) != Result::kDone) return 1;
    if (WriteOutputFile(out, bytes, size) != Result::kDone || FinishOutputFile(out) != Result::kDone) {
        DiscardOutputFile(out);
        return 1;
    }
    return 0;
}

std::string IdentityLine(const SimIdentity* identity) {
    char line[40];
    SimFormatIdentity(identity, line);
    return std::string(line) + "\n";
}

}  // namespace

int SimParseIdentity(const char* text, SimIdentity* identity) {
    const char* comma1 = std::strchr(text, ',');
    const char* comma2 = comma1 ? std::strchr(comma1 + 1, ',') : nullptr;
    if (!comma2) return 1;
    size_t end = std::strcspn(comma2 + 1, "\r\n");
    SimIdentity id;
    if (TakeField(text, static_cast<size_t>(comma1 - text), id.vendor, 8, false) != 0 ||
        TakeField(comma1 + 1, static_cast<size_t>(comma2 - comma1 - 1), id.product, 16, false) != 0 ||
        TakeField(comma2 + 1, end, id.revision, 4, true) != 0) {
        return 1;
    }
    *identity = id;
    return 0;
}

void SimFormatIdentity(const SimIdentity* identity, char* out, char separator) {
    std::snprintf(out, 32, "%.*s%c%.*s%c%.*s", static_cast<int>(TrimmedLength(identity->vendor, 8)),
                  identity->vendor, separator, static_cast<int>(TrimmedLength(identity->product, 16)),
                  identity->product, separator, static_cast<int>(TrimmedLength(identity->revision, 4)),
                  identity->revision);
}

int SimOpenFlash(SimDrive* drive, const char* path) {
    FILE* file = OpenRegularFile(path);
    if (!file) {
        if (errno != ENOENT) {
            Print("fwsim: can't open flash file %s\n", ShownName(path).text);
            return 1;
        }
        // A new drive: its flash erased, kept from now on in the file.
        OutputFile out;
        if (WriteTemporary(&out, path, drive->flash.data(), drive->flash.size()) != 0 ||
            CommitOutputFile(&out) != Result::kDone) {
            Print("fwsim: can't create flash file %s\n", ShownName(path).text);
            return 1;
        }
    } else {
        long size = FileSize(file);
        size_t got = size == static_cast<long>(kSimFlashSize)
                         ? std::fread(drive->flash.data(), 1, kSimFlashSize, file)
                         : 0;
        std::fclose(file);
        if (size != static_cast<long>(kSimFlashSize)) {
            Print("fwsim: flash file %s holds %ld bytes, not %u\n", ShownName(path).text, size,
                  kSimFlashSize);
            return 1;
        }
        if (got != kSimFlashSize) {
            Print("fwsim: can't read flash file %s\n", ShownName(path).text);
            return 1;
        }
    }
    drive->staging = drive->flash;
    drive->flashPath = path;

    std::string idPath = std::string(path) + ".id";
    FILE* idFile = OpenRegularFile(idPath.c_str());
    if (!idFile && errno == ENOENT) return 0;  // never committed: the configured identification
    if (!idFile) {
        Print("fwsim: can't open %s\n", ShownName(idPath.c_str()).text);
        return 1;
    }
    char line[128] = {};
    bool read = std::fgets(line, sizeof line, idFile) != nullptr;
    std::fclose(idFile);
    if (!read || SimParseIdentity(line, &drive->identity) != 0) {
        Print("fwsim: %s does not hold VENDOR,PRODUCT,REVISION\n", ShownName(idPath.c_str()).text);
        return 1;
    }
    return 0;
}

int SimCommitFlashFile(const SimDrive* drive, const SimIdentity* identity) {
    std::string path = drive->flashPath;
    std::string idPath = path + ".id";
    std::string line = IdentityLine(identity);
    // Both written whole before either replaces its name.
    OutputFile flash, id;
    bool written = WriteTemporary(&flash, path, drive->staging.data(), drive->staging.size()) == 0;
    if (written && WriteTemporary(&id, idPath, line.data(), line.size()) != 0) {
        DiscardOutputFile(&flash);
        written = false;
    }
    if (!written || CommitOutputFile(&flash) != Result::kDone) {
        if (written) DiscardOutputFile(&id);
        Print("fwsim: can't write flash file %s\n", ShownName(path.c_str()).text);
        return 1;
    }
    // The firmware is in; the identification follows it.
    if (CommitOutputFile(&id) != Result::kDone) Print("fwsim: can't write %s\n",
                                          ShownName(idPath.c_str()).text);
    return 0;
}

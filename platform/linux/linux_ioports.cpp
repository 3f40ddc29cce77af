// SPDX-License-Identifier: MIT
// Whose are the eight ports of a channel?  Linux tells in /proc/ioports
// (every range claimed, nested under what it lies in) and in sysfs (each
// PCI function's class and its I/O ranges).  A base is taken only when the
// ports are an IDE controller's and no kernel driver holds them: ports of
// a serial or printer port, an interrupt controller or a power-management
// block are never written to.
#include <dirent.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/linux.h"
#include "platform/platform.h"

namespace {

const unsigned kIdeClass = 0x0101;       // mass storage, IDE interface
const unsigned kPrimaryNative = 0x01;    // programming interface: primary channel in native mode
const unsigned kSecondaryNative = 0x04;  //                        secondary channel in native mode
const unsigned kResourceIo = 0x100;      // IORESOURCE_IO

// One line of /proc/ioports.
struct Claim {
    unsigned first, last;
    unsigned depth;   // nesting: 0 for the top ranges
    char name[64];
};

enum { kMaxClaims = 512 };

struct Claims {
    Claim claim[kMaxClaims];
    int count;
};

// "  0170-0177 : ata_piix", two spaces per level.  False when the file
// cannot be read.
bool ReadClaims(const char* procRoot, Claims* claims) {
    char path[4200];
    std::snprintf(path, sizeof path, "%s/ioports", procRoot);
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return false;
    claims->count = 0;
    char line[256];
    while (claims->count < kMaxClaims && std::fgets(line, sizeof line, f) != nullptr) {
        Claim* c = &claims->claim[claims->count];
        unsigned indent = static_cast<unsigned>(std::strspn(line, " "));
        int nameAt = 0;
        if (std::sscanf(line + indent, "%x-%x : %n", &c->first, &c->last, &nameAt) != 2 ||
            nameAt == 0)
            continue;
        const char* name = line + indent + nameAt;
        std::snprintf(c->name, sizeof c->name, "%.*s", static_cast<int>(std::strcspn(name, "\n")),
                      name);
        c->depth = indent / 2;
        ++claims->count;
    }
    std::fclose(f);
    return true;
}

// A PCI function's name as the kernel gives it: "0000:00:01.1".
bool IsPciAddress(const char* name) {
    unsigned domain, bus, slot, function;
    char end;
    return std::sscanf(name, "%4x:%2x:%2x.%1x%c", &domain, &bus, &slot, &function, &end) == 4 &&
           std::strlen(name) == 12;
}

// A range the PCI core claims for a bus or a function, not a driver.
bool IsPciClaim(const char* name) {
    return IsPciAddress(name) || std::strncmp(name, "PCI Bus", 7) == 0 ||
           std::strncmp(name, "PCI conf", 8) == 0;
}

// One of a PCI function's files in sysfs, opened for reading, or null.
FILE* OpenPciFile(const char* sysRoot, const char* address, const char* file) {
    char path[4200];
    std::snprintf(path, sizeof path, "%s/bus/pci/devices/%.16s/%s", sysRoot, address, file);
    return std::fopen(path, "re");
}

// The class word (class and subclass) and programming interface of a PCI
// function, from sysfs; false when it has none.
bool ReadClass(const char* sysRoot, const char* address, unsigned* classWord, unsigned* interface) {
    FILE* f = OpenPciFile(sysRoot, address, "class");
    if (f == nullptr) return false;
    unsigned value = 0;
    bool ok = std::fscanf(f, "%x", &value) == 1;
    std::fclose(f);
    *classWord = value >> 8;
    *interface = value & 0xFF;
    return ok;
}

// The function's sysfs resource file shows an I/O range holding first..last.
bool HasIoRange(const char* sysRoot, const char* address, unsigned first, unsigned last) {
    FILE* f = OpenPciFile(sysRoot, address, "resource");
    if (f == nullptr) return false;
    unsigned long long start, end, flags;
    bool found = false;
    while (!found && std::fscanf(f, "%llx %llx %llx", &start, &end, &flags) == 3)
        found = (flags & kResourceIo) != 0 && start <= first && last <= end;
    std::fclose(f);
    return found;
}

bool IsIdeController(const char* sysRoot, const char* address) {
    unsigned classWord, interface;
    return ReadClass(sysRoot, address, &classWord, &interface) && classWord == kIdeClass;
}

// The machine has an IDE controller that runs the channel of this legacy
// compatibility base in legacy mode: the programming interface says so for
// the primary (1F0) and secondary (170) channel; for the third and fourth
// (1E8, 168) any channel in legacy mode will do.
bool LegacyChannelShown(const char* sysRoot, unsigned base) {
    unsigned native = base == 0x1F0 ? kPrimaryNative : base == 0x170 ? kSecondaryNative : 0;
    if (native == 0 && base != 0x1E8 && base != 0x168) return false;
    char dir[4200];
    std::snprintf(dir, sizeof dir, "%s/bus/pci/devices", sysRoot);
    DIR* d = opendir(dir);
    if (d == nullptr) return false;
    bool shown = false;
    while (struct dirent* e = readdir(d)) {
        unsigned classWord, interface;
        if (e->d_name[0] == '.' || !ReadClass(sysRoot, e->d_name, &classWord, &interface) ||
            classWord != kIdeClass)
            continue;
        unsigned mode = native != 0 ? native : kPrimaryNative | kSecondaryNative;
        if (native != 0 ? (interface & mode) == 0 : (interface & mode) != mode) shown = true;
    }
    closedir(d);
    return shown;
}

int Refuse(unsigned base, const char* why) {
    Print("port base %X refused: %s\n", base, why);
    return 1;
}

}  // namespace

int CheckChannelOwner(uint16_t portBase, const char* procRoot, const char* sysRoot) {
    const unsigned first = portBase, last = portBase + 7u;
    static Claims claims;
    if (!ReadClaims(procRoot, &claims))
        return Refuse(first, "/proc/ioports cannot be read, so whose ports these are is unknown");
    // The innermost claims of the range: an IDE controller's function, and
    // a driver's claim nested in the range.
    bool ide = false;
    const Claim* held = nullptr;
    for (int i = 0; i < claims.count; ++i) {
        const Claim* c = &claims.claim[i];
        if (c->last < first || c->first > last) continue;
        if (IsPciAddress(c->name) && c->first <= first && last <= c->last &&
            IsIdeController(sysRoot, c->name) && HasIoRange(sysRoot, c->name, first, last))
            ide = true;
        else if (!IsPciClaim(c->name) && held == nullptr)
            held = c;
    }
    if (!ide) ide = LegacyChannelShown(sysRoot, first);
    char why[200];
    if (held != nullptr && ide) {
        std::snprintf(why, sizeof why,
                      "the kernel's %s driver drives this channel: name the drive with --device "
                      "(fwid --scan lists the drives)",
                      ShownName(held->name).text);
        return Refuse(first, why);
    }
    if (held != nullptr) {
        std::snprintf(why, sizeof why, "ports %X-%X belong to %s, not to an IDE controller",
                      held->first, held->last, ShownName(held->name).text);
        return Refuse(first, why);
    }
    if (!ide) {
        std::snprintf(why, sizeof why,
                      "no IDE controller has ports %X-%X (/proc/ioports and the PCI functions "
                      "in sysfs show none)",
                      first, last);
        return Refuse(first, why);
    }
    return 0;
}

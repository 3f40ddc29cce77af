// SPDX-License-Identifier: MIT
// The pass-through of platform/passthrough.h under Linux, made of the SG
// node functions of platform/linux/linux_sg.cpp, and the privileges a program
// keeps for it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <new>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/linux/linux.h"
#include "platform/platform.h"

// The sg driver refuses read() and write() on a node whose opener's
// credentials are not the caller's, so the privileges go before the open:
// CAP_DAC_OVERRIDE stays to open a node that belongs to root, and
// CAP_SYS_RAWIO for the vendor commands.
int SgDropPrivileges() {
    return DropPrivilegesBut(1u << CAP_SYS_RAWIO | 1u << CAP_DAC_OVERRIDE);
}

// ---- the pass-through ------------------------------------------------------

struct PassDevice {
    SgDevice sg;
    SgRequest request;  // the request started last
};

Result LinuxPassOpen(void*, const char* name, PassDevice** device, PassOpenFailure* failure) {
    *device = nullptr;
    *failure = PassOpenFailure::kNone;
    PassDevice* opened = new (std::nothrow) PassDevice();
    if (opened == nullptr) {
        Print("not enough core\n");
        *failure = PassOpenFailure::kOther;
        return Result::kFailed;
    }
    if (SgOpen(name, &opened->sg, failure) != 0) {
        delete opened;
        return Result::kFailed;
    }
    *device = opened;
    return Result::kDone;
}

void LinuxPassClose(PassDevice* device) {
    if (device == nullptr) return;
    SgClose(&device->sg);
    delete device;
}

Result LinuxPassDropPrivileges(void*) { return SgDropPrivileges() == 0 ? Result::kDone : Result::kFailed; }

namespace {

// A field of /proc/self/mounts, its \ooo escapes (a blank is \040) decoded.
void Unescape(const char* from, char* to, size_t size) {
    size_t n = 0;
    while (*from != '\0' && n + 1 < size) {
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' &&
            from[2] <= '7' && from[3] >= '0' && from[3] <= '7') {
            to[n++] = static_cast<char>((from[1] - '0') << 6 | (from[2] - '0') << 3 | (from[3] - '0'));
            from += 4;
        } else {
            to[n++] = *from++;
        }
    }
    to[n] = '\0';
}

}  // namespace

bool LinuxPassMountPoint(PassDevice* device, char* mountPoint, size_t size) {
    unsigned ma, mi;
    if (size == 0 || !SgBlockDevice(&device->sg, &ma, &mi)) return false;
    FILE* mounts = std::fopen("/proc/self/mounts", "re");
    if (mounts == nullptr) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, mounts) != nullptr) {
        char source[2048], target[2048], path[2048];
        if (std::sscanf(line, "%2047s %2047s", source, target) != 2 || source[0] != '/') continue;
        Unescape(source, path, sizeof path);
        struct stat info;
        if (stat(path, &info) != 0 || !S_ISBLK(info.st_mode) || major(info.st_rdev) != ma ||
            minor(info.st_rdev) != mi)
            continue;
        Unescape(target, mountPoint, size);
        found = true;
    }
    std::fclose(mounts);
    return found;
}

Result LinuxPassStart(PassDevice* device, const PassRequest* request, PassOutcome* outcome) {
    SgRequest& sg = device->request;
    sg = SgRequest{};
    sg.cdb = request->cdb;
    sg.cdbLength = request->cdbLength;
    sg.direction = request->direction == PassDirection::kToDevice     ? kSgToDevice
                   : request->direction == PassDirection::kFromDevice ? kSgFromDevice
                                                                      : kSgNoData;
    sg.data = request->data;
    sg.dataLength = request->dataLength;
    sg.timeoutMs = request->timeoutMs;
    if (SgStart(&device->sg, &sg) == 0) return Result::kDone;
    SgPassOutcome(&sg, device->sg.node, outcome);
    return Result::kFailed;
}

bool LinuxPassWait(PassDevice* device, PassOutcome* outcome, uint32_t waitMs) {
    if (SgWait(&device->sg, &device->request, static_cast<int>(waitMs)) == 0) return false;
    SgPassOutcome(&device->request, device->sg.node, outcome);
    return true;
}

// The SG nodes, each with the block node behind it as its second name; the
// drives are asked who they are by the caller.
Result LinuxPassListDevices(void*, PassDeviceEntry* list, uint32_t max, uint32_t* count) {
    *count = 0;
    SgNodeInfo* nodes = static_cast<SgNodeInfo*>(std::calloc(max > 0 ? max : 1, sizeof *nodes));
    if (nodes == nullptr) {
        Print("not enough core\n");
        return Result::kFailed;
    }
    int found = SgListDevices("/sys", nodes, static_cast<int>(max));
    if (found < 0) {
        std::free(nodes);
        return Result::kFailed;
    }
    *count = static_cast<uint32_t>(found);
    for (uint32_t i = 0; i < *count && i < max; ++i) {
        PassDeviceEntry* entry = &list[i];
        *entry = PassDeviceEntry{};
        std::snprintf(entry->name, sizeof entry->name, "%s", nodes[i].node);
        std::snprintf(entry->secondName, sizeof entry->secondName, "%s", nodes[i].blockNode);
    }
    std::free(nodes);
    return Result::kDone;
}

namespace {

// One attribute of a SCSI device in sysfs, without its line feed; false
// when it cannot be read.
bool ReadAttribute(const char* node, const char* attribute, char* text, size_t size) {
    char path[256];
    std::snprintf(path, sizeof path, "/sys/class/scsi_generic/%.64s/device/%s", node + 5, attribute);
    return ReadSysfsLine(path, text, size);
}

// The kernel's copy of a device's INQUIRY fields: type, vendor (8),
// model (16) and revision (4), blank-padded as the device sent them.
bool KernelIdentity(const char* node, uint8_t* identity) {
    char type[16], text[3][32];
    const char* names[3] = {"vendor", "model", "rev"};
    const uint32_t at[3] = {8, 16, 32}, width[3] = {8, 16, 4};
    if (std::strncmp(node, "/dev/", 5) != 0 || !ReadAttribute(node, "type", type, sizeof type))
        return false;
    std::memset(identity, ' ', 36);
    identity[0] = static_cast<uint8_t>(std::atoi(type) & 0x1F);
    for (int i = 0; i < 3; ++i) {
        if (!ReadAttribute(node, names[i], text[i], sizeof text[i])) return false;
        size_t n = std::strlen(text[i]);
        std::memcpy(identity + at[i], text[i], n < width[i] ? n : width[i]);
    }
    return true;
}

}  // namespace

Result LinuxPassListKnownDrives(void*, PassDeviceEntry* list, uint32_t max, uint32_t* count) {
    if (LinuxPassListDevices(nullptr, list, max, count) != Result::kDone) return Result::kFailed;
    for (uint32_t i = 0; i < *count && i < max; ++i)
        list[i].identified = KernelIdentity(list[i].name, list[i].identity);
    return Result::kDone;
}

namespace {

// The sysfs directory of the SCSI device behind a character or block node,
// links resolved, into dir (PATH_MAX bytes); false when there is none.
bool DeviceDirectory(const char* name, char* dir) {
    struct stat info;
    if (stat(name, &info) != 0) return false;
    const char* kind = S_ISCHR(info.st_mode) ? "char" : S_ISBLK(info.st_mode) ? "block" : nullptr;
    if (kind == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/%s/%u:%u/device", kind, major(info.st_rdev),
                  minor(info.st_rdev));
    return realpath(link, dir) != nullptr;
}

// Up to size bytes of a sysfs file; how many were read (0 for none).
size_t ReadSysFile(const char* path, void* bytes, size_t size) {
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return 0;
    size_t read = std::fread(bytes, 1, size, file);
    std::fclose(file);
    return read;
}

}  // namespace

bool LinuxPassSimulatedDrive(void*, const char* name) {
    char dir[PATH_MAX], up[PATH_MAX], path[PATH_MAX + 32];
    if (!DeviceDirectory(name, dir)) return false;
    // The unit serial number as the kernel read it: the page's four bytes
    // of header, then the number.
    uint8_t page[4 + kSimulatedSerialMark];
    std::snprintf(path, sizeof path, "%s/vpd_pg80", dir);
    if (ReadSysFile(path, page, sizeof page) == sizeof page && page[1] == 0x80 &&
        std::memcmp(page + 4, kSimulatedSerial, kSimulatedSerialMark) == 0)
        return true;
    // A drive behind USB: the serial number of the USB device it hangs
    // from (the directory above it with an idVendor).
    std::strcpy(up, dir);  // dir stays the device's, for its host below
    for (char* end = std::strrchr(up, '/'); end != nullptr && end > up; end = std::strrchr(up, '/')) {
        *end = '\0';
        char serial[kSimulatedSerialMark];
        std::snprintf(path, sizeof path, "%s/idVendor", up);
        if (access(path, F_OK) != 0) continue;
        std::snprintf(path, sizeof path, "%s/serial", up);
        if (ReadSysFile(path, serial, sizeof serial) == sizeof serial &&
            std::memcmp(serial, kSimulatedSerial, kSimulatedSerialMark) == 0)
            return true;
        break;
    }
    // The SCSI host the device hangs from (".../hostN/targetN:C:T/N:C:T:L"):
    // the loopback target's is named tcm_loop.
    unsigned host = UINT_MAX;
    for (const char* at = std::strstr(dir, "/host"); at != nullptr; at = std::strstr(at + 1, "/host")) {
        unsigned number;
        char end = '\0';
        if (std::sscanf(at, "/host%u%c", &number, &end) == 2 && end == '/') {
            host = number;
            break;
        }
    }
    if (host == UINT_MAX) return false;
    char proc[16] = {};
    std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%u/proc_name", host);
    return ReadSysFile(path, proc, sizeof proc - 1) > 0 && std::strcmp(proc, "tcm_loop\n") == 0;
}

const PassThrough kLinuxPassThrough = {
    nullptr,
    LinuxPassOpen,
    LinuxPassClose,
    LinuxPassDropPrivileges,
    LinuxPassStart,
    LinuxPassWait,
    LinuxPassMountPoint,
    LinuxPassListDevices,
    LinuxPassListKnownDrives,
    LinuxPassSimulatedDrive,
    LinuxPassAttachmentOf,
};

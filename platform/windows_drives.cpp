// SPDX-License-Identifier: MIT
// Windows drives by name, for the pass-through (platform/windows_passthrough.cpp)
// and for a program that only asks a drive who it is (fwsim --id-of).
#include <windows.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/windows.h"

namespace {

// "CdRomN" without regard to case, N a number below 1000.
bool IsCdRomName(const char* name) {
    if (!SameLetters(name, "CDROM", 5)) return false;
    size_t digits = std::strspn(name + 5, "0123456789");
    return digits >= 1 && digits <= 3 && name[5 + digits] == '\0';
}

}  // namespace

// The device path of a drive's name: E:, E:\, \\.\E:, CdRom0, \\.\CdRom0.
bool DevicePath(const char* name, wchar_t* path, size_t room) {
    const char* rest = name;
    if (IsSlash(name[0]) && IsSlash(name[1]) && name[2] == '.' && IsSlash(name[3])) rest = name + 4;
    char device[16];
    if (IsLetter(rest[0]) && rest[1] == ':' && (rest[2] == '\0' || (IsSlash(rest[2]) && rest[3] == '\0') )) {
        std::snprintf(device, sizeof device, "%c:", rest[0] & ~0x20);
    } else if (IsCdRomName(rest)) {
        std::snprintf(device, sizeof device, "CdRom%s", rest + 5);
    } else {
        return false;
    }
    return std::swprintf(path, room, L"\\\\.\\%hs", device) > 0;
}

int WindowsInquire(const char* name, uint8_t* identity, unsigned long* error) {
    *error = 0;
    wchar_t path[64];
    if (!DevicePath(name, path, 64)) return 1;
    HANDLE device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return 2;
    }
    // The data in storage of its own, aligned as any adapter asks.
    alignas(4096) static uint8_t data[4096];
    std::memset(data, 0, sizeof data);
    struct {
        SCSI_PASS_THROUGH_DIRECT header;
        ULONG filler;
        UCHAR sense[32];
    } block = {};
    SCSI_PASS_THROUGH_DIRECT& h = block.header;
    h.Length = sizeof h;
    h.CdbLength = 6;
    const UCHAR inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    std::memcpy(h.Cdb, inquiry, sizeof inquiry);
    h.SenseInfoLength = sizeof block.sense;
    h.SenseInfoOffset = offsetof(decltype(block), sense);
    h.DataIn = SCSI_IOCTL_DATA_IN;
    h.DataTransferLength = 36;
    h.DataBuffer = data;
    h.TimeOutValue = 10;
    DWORD returned = 0;
    BOOL done = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block,
                                sizeof block, &returned, nullptr);
    if (!done) *error = GetLastError();
    CloseHandle(device);
    if (!done || h.ScsiStatus != 0 || h.DataTransferLength < 36) return 3;
    std::memcpy(identity, data, 36);
    return 0;
}

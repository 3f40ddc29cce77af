// SPDX-License-Identifier: MIT
// The Windows twin of sgio for the test machine that runs Windows programs
// under Wine: sends one command block to a drive through
// IOCTL_SCSI_PASS_THROUGH_DIRECT, as the Windows build of fwopx does, and
// prints what came back.
//
//   passthrough DEVICE CDB [out=HEX] [in=BYTES] [timeout=SECONDS]
//
// DEVICE is a drive letter ("E:", opened as \\.\E:) or a device path
// ("\\.\CdRom0").  Prints
//   E: type CD/DVD                      (for a drive letter: GetDriveType)
//   status SS moved N                   (SCSI status, DataTransferLength after)
//   sense KEY/ASC/ASCQ                  (when sense came)
//   data HEX...                         (data-in as far as it came, after GOOD)
//   the time-out passed                 (when the reply came no sooner)
// Exit status 0 when the ioctl returned, 1 when it failed.
#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_args.h"

namespace {

const char* DriveType(UINT type) {
    switch (type) {
        case DRIVE_NO_ROOT_DIR: return "no root directory";
        case DRIVE_REMOVABLE: return "removable";
        case DRIVE_FIXED: return "fixed";
        case DRIVE_REMOTE: return "remote";
        case DRIVE_CDROM: return "CD/DVD";
        case DRIVE_RAMDISK: return "RAM disk";
        default: return "unknown";
    }
}

struct Request {
    SCSI_PASS_THROUGH_DIRECT header;
    UCHAR sense[32];
};

}  // namespace

int main(int argc, char** argv) {
    CommandArgs args;
    if (!ParseCommandArgs("passthrough", argc, argv, &args)) return 1;
    std::string name = argv[1];
    bool letter = name.size() == 2 && name[1] == ':';
    if (letter) {
        std::printf("%s type %s\n", name.c_str(), DriveType(GetDriveTypeA((name + "\\").c_str())));
    }
    std::string path = letter ? "\\\\.\\" + name : name;
    HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        std::printf("passthrough: can't open %s: error %lu\n", path.c_str(), GetLastError());
        return 1;
    }
    Request request;
    std::memset(&request, 0, sizeof request);
    SCSI_PASS_THROUGH_DIRECT& h = request.header;
    h.Length = sizeof h;
    h.CdbLength = static_cast<UCHAR>(args.cdb.size());
    std::memcpy(h.Cdb, args.cdb.data(), args.cdb.size());
    h.SenseInfoLength = sizeof request.sense;
    h.SenseInfoOffset = offsetof(Request, sense);
    h.TimeOutValue = args.timeout;
    if (!args.out.empty()) {
        h.DataIn = SCSI_IOCTL_DATA_OUT;
        h.DataBuffer = args.out.data();
        h.DataTransferLength = static_cast<ULONG>(args.out.size());
    } else if (!args.in.empty()) {
        h.DataIn = SCSI_IOCTL_DATA_IN;
        h.DataBuffer = args.in.data();
        h.DataTransferLength = static_cast<ULONG>(args.in.size());
    } else {
        h.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    }
    DWORD returned = 0;
    ULONGLONG start = GetTickCount64();
    BOOL done = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                                sizeof request, &returned, nullptr);
    ULONGLONG took = GetTickCount64() - start;
    DWORD error = done ? 0 : GetLastError();
    CloseHandle(device);
    if (!done) {
        std::printf("passthrough: DeviceIoControl failed: error %lu\n", error);
    } else {
        std::printf("status %02X moved %lu\n", h.ScsiStatus, h.DataTransferLength);
        if (h.SenseInfoLength >= 14) {
            std::printf("sense %X/%02X/%02X\n", request.sense[2] & 0x0F, request.sense[12], request.sense[13]);
        }
        if (!args.in.empty() && h.ScsiStatus == 0) PrintData(args.in, h.DataTransferLength);
    }
    if (took >= 1000ull * args.timeout) std::printf("the time-out passed\n");
    return done ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// The kernel's SCSI pass-through against QEMU's drives, below the
// transport: the platform's SG object on its own, on the machine that has
// the kernel's ATA, SCSI and CD-ROM drivers loaded.
//
//   sg_selftest NODE [ISOFILE]
//   sg_selftest --hold NODE PROGRAM [ARGS]
//   sg_selftest [--no-proc] --node NAME LIKE [OTHER]
//
// Opens NODE and prints what SgOpen said and which node it uses, then one
// line per command: INQUIRY, TEST UNIT READY, an unknown vendor opcode with
// 8 bytes of data-out (refused: the sense the kernel fetched), and, with
// ISOFILE, a READ(10) of 32 sectors and one of 2 sectors into a buffer of 3
// (the residual count the kernel gives), compared with the file.  Exit status 0 when the node opened and every
// read matched, 1 otherwise.  With --hold it keeps NODE open the way any
// other program would (read-write, no O_EXCL) while PROGRAM runs, and its
// exit status is PROGRAM's.  With --node it makes NAME a device node with
// the type and numbers of LIKE and opens it as NODE is, with a line for each
// read-write open SgOpen makes; with OTHER, a node like OTHER is put in
// NAME's place at that moment.  --no-proc: in a mount namespace of its own
// without /proc, as on a machine that has none mounted.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/linux.h"

namespace {

enum : uint32_t { kTimeoutMs = 10000, kSector = 2048 };

const char* const kOutcomes[] = {"good", "check condition", "timed out", "aborted",
                                 "device gone", "transport error", "other status", "not sent"};

SgRequest Request(const uint8_t* cdb, uint8_t cdbLength, uint8_t direction, uint8_t* data,
                  uint32_t dataLength) {
    SgRequest request = {};
    request.cdb = cdb;
    request.cdbLength = cdbLength;
    request.direction = direction;
    request.data = data;
    request.dataLength = dataLength;
    return request;
}

// Sends one request and waits for it the way the transport does: in slices,
// so that a key could be looked at in between.
void Run(SgDevice* device, SgRequest* request, const char* what) {
    request->timeoutMs = kTimeoutMs;
    int waits = 0;
    if (SgStart(device, request) == 0)
        while (SgWait(device, request, 10) == 0) ++waits;
    Print("%s: %s, status %02X host %02X driver %02X, moved %u of %u", what,
          kOutcomes[request->outcome < 8 ? request->outcome : 7], request->scsiStatus,
          request->hostStatus, request->driverStatus, request->moved, request->dataLength);
    if (request->outcome == kSgCheckCondition && request->senseLength >= 14)
        Print(", sense %02X/%02X/%02X", request->sense[2] & 0x0F, request->sense[12],
              request->sense[13]);
    Print("\n");
}

void PrintText(const uint8_t* bytes, uint32_t count) {
    Print(" \"");
    for (uint32_t i = 0; i < count; ++i)
        Print("%c", (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? bytes[i] : '.');
    Print("\"");
}

int ReadAndCompare(SgDevice* device, FILE* iso, uint32_t lba, uint16_t count, uint32_t capacity) {
    uint8_t cdb[10] = {0x28, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                       static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0,
                       static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0};
    std::vector<uint8_t> data(capacity, 0);
    SgRequest request = Request(cdb, 10, kSgFromDevice, data.data(), capacity);
    char what[64];
    std::snprintf(what, sizeof what, "read(10) lba %u count %u", lba, count);
    Run(device, &request, what);
    // libata reports no residual for ATAPI commands: a reply shorter than
    // the buffer shows as the whole buffer.  What the drive sent is compared.
    std::vector<uint8_t> want(count * kSector < request.moved ? count * kSector : request.moved, 0);
    if (std::fseek(iso, static_cast<long>(lba) * kSector, SEEK_SET) != 0 ||
        std::fread(want.data(), 1, want.size(), iso) != want.size() ||
        std::memcmp(want.data(), data.data(), want.size()) != 0 || request.outcome != kSgGood) {
        Print("read: not as the image file\n");
        return 1;
    }
    Print("read: same as the image file\n");
    return 0;
}

// Holds argv[0] open while the program argv[1] runs; the program's status.
int Hold(char** argv) {
    int fd = open(argv[0], O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        Print("can't hold %s: %s\n", argv[0], std::strerror(errno));
        return 1;
    }
    Print("holding %s\n", argv[0]);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 1;
    while (pid > 0 && waitpid(pid, &status, 0) < 0) {}
    close(fd);
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Makes name a node of like's type and numbers; false with its line.
bool MakeNodeLike(const char* name, const char* like) {
    struct stat info;
    if (stat(like, &info) != 0 || mknod(name, info.st_mode & (S_IFMT | 0600), info.st_rdev) != 0) {
        Print("can't make %s like %s: %s\n", name, like, std::strerror(errno));
        return false;
    }
    return true;
}

const char* swapIn;  // the node put in place at the read-write open, once

void BeforeOpen(const char* node) {
    Print("read-write open of %s\n", node);
    if (swapIn == nullptr) return;
    if (rename(swapIn, node) != 0) Print("can't swap %s in: %s\n", swapIn, std::strerror(errno));
    swapIn = nullptr;
}

// --node NAME LIKE [OTHER]
int OpenNodeLike(int argc, char** argv) {
    static char other[256];
    unlink(argv[0]);
    if (!MakeNodeLike(argv[0], argv[1])) return 1;
    if (argc > 2) {
        std::snprintf(other, sizeof other, "%s.other", argv[0]);
        unlink(other);
        if (!MakeNodeLike(other, argv[2])) return 1;
        swapIn = other;
    }
    SgBeforeOpen = BeforeOpen;
    SgDevice device;
    int opened = SgOpen(argv[0], &device);
    if (opened == 0) {
        struct stat info;
        fstat(device.fd, &info);
        Print("opened %s (%u:%u)\n", device.node, major(info.st_rdev), minor(info.st_rdev));
        SgClose(&device);
    }
    unlink(argv[0]);
    unlink(other);
    return opened;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--hold") == 0) return Hold(argv + 2);
    if (argc >= 5 && std::strcmp(argv[1], "--no-proc") == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0) {
            Print("can't leave /proc: %s\n", std::strerror(errno));
            return 1;
        }
        ++argv;
        --argc;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--node") == 0) return OpenNodeLike(argc - 2, argv + 2);
    if (argc < 2) {
        Print("usage: sg_selftest NODE [ISOFILE]\n");
        return 1;
    }
    SgDevice device;
    if (SgOpen(argv[1], &device) != 0) return 1;
    Print("opened %s (%s)\n", device.node, device.asynchronous ? "written, polled, read" : "SG_IO");

    uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t identity[36] = {};
    SgRequest request = Request(inquiry, 6, kSgFromDevice, identity, sizeof identity);
    Run(&device, &request, "inquiry");
    Print("identity: type %02X", identity[0] & 0x1F);
    PrintText(identity + 8, 8);
    PrintText(identity + 16, 16);
    PrintText(identity + 32, 4);
    Print("\n");

    uint8_t testUnitReady[6] = {};
    request = Request(testUnitReady, 6, kSgNoData, nullptr, 0);
    Run(&device, &request, "test unit ready");

    uint8_t vendor[12] = {0xFB, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    uint8_t key[8] = {'S', 'E', 'L', 'F', 'T', 'E', 'S', 'T'};
    request = Request(vendor, 12, kSgToDevice, key, sizeof key);
    Run(&device, &request, "opcode FB");

    int status = 0;
    if (argc > 2) {
        FILE* iso = std::fopen(argv[2], "rb");
        if (iso == nullptr) {
            Print("can't open %s\n", argv[2]);
            status = 1;
        } else {
            status |= ReadAndCompare(&device, iso, 16, 32, 32 * kSector);
            status |= ReadAndCompare(&device, iso, 16, 2, 3 * kSector);
            std::fclose(iso);
        }
    }
    SgClose(&device);
    Print("selftest: done\n");
    return status;
}

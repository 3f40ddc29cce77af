// SPDX-License-Identifier: MIT
// The SCSI pass-through under Linux.  An SG node (/dev/sgN) takes a request
// by write(), answers poll() when it has ended and hands the result back by
// read(), so the program keeps looking at the keyboard while the drive
// works.  A CD/DVD block node (/dev/srN) takes SG_IO, which returns only
// when the command has ended; it is used when the kernel has no SG node
// behind it (the sg driver not loaded).  The pass-through of
// platform/passthrough.h is made of these (platform/linux/linux_passthrough.cpp);
// they need only the system's services, so fwsim asks a real drive who it
// is with them too.
#include "platform/linux/linux.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <poll.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

enum : unsigned { kSgMajor = 21, kSrMajor = 11 };  // SCSI_GENERIC_MAJOR, SCSI_CDROM_MAJOR
enum : int { kSgVersion3 = 30000 };                 // sg v3: sg_io_hdr by write/read

const char* const kPrivilege =
    "root, or read-write access to the node and CAP_SYS_RAWIO, is needed";

// false when from does not fit.
bool Copy(char* to, size_t size, const char* from) {
    size_t length = std::strlen(from);
    if (length >= size) return false;
    std::memcpy(to, from, length + 1);
    return true;
}

// "MAJOR:MINOR" of a sysfs dev file, or false.
bool ReadDevNumbers(const char* file, unsigned* majorNumber, unsigned* minorNumber) {
    FILE* f = std::fopen(file, "r");
    if (f == nullptr) return false;
    bool ok = std::fscanf(f, "%u:%u", majorNumber, minorNumber) == 2;
    std::fclose(f);
    return ok;
}

// The first entry of a sysfs directory whose name starts with prefix ("sg"
// below a device's scsi_generic/; "" for any), dot entries aside, or false.
bool FirstEntry(const char* dir, const char* prefix, char* name, size_t size) {
    DIR* d = opendir(dir);
    if (d == nullptr) return false;
    bool found = false;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] != '.' && std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0) {
            Copy(name, size, e->d_name);
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// The SG node behind a CD/DVD block device, when the kernel has one, and
// the numbers sysfs gives it: the node in /dev is taken only with those.
bool SgNodeBehind(dev_t block, char* node, size_t size, dev_t* numbers) {
    char dir[96], name[24], devFile[128];
    std::snprintf(dir, sizeof dir, "/sys/dev/block/%u:%u/device/scsi_generic",
                  major(block), minor(block));
    if (!FirstEntry(dir, "sg", name, sizeof name)) return false;
    std::snprintf(devFile, sizeof devFile, "%.90s/%.20s/dev", dir, name);
    unsigned ma, mi;
    if (!ReadDevNumbers(devFile, &ma, &mi)) return false;
    std::snprintf(node, size, "/dev/%.20s", name);
    *numbers = makedev(ma, mi);
    return true;
}

// The node's real name looked up once, with O_PATH, which opens no device,
// and without following a link put there since the name was resolved: a
// descriptor of the node itself, to examine and to open (-1 with errno).
int LookUp(const char* real) { return open(real, O_PATH | O_NOFOLLOW | O_CLOEXEC); }

bool IsNode(const struct stat* info, bool character, dev_t numbers) {
    return (character ? S_ISCHR(info->st_mode) : S_ISBLK(info->st_mode)) &&
           info->st_rdev == numbers;
}

// An SG node is the one sysfs gives its numbers: its name is that device's
// (sgN), so that a node made with another device's numbers is never taken
// for the one its name says.  Numbers sysfs does not know (no device behind
// them, or no sysfs) are left to the open, which the kernel refuses.
bool NamedAsSysfs(const char* real, dev_t numbers) {
    char link[48], target[256];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u", major(numbers), minor(numbers));
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return true;
    target[n] = '\0';
    const char* name = std::strrchr(target, '/');
    const char* base = std::strrchr(real, '/');
    return std::strcmp(name != nullptr ? name + 1 : target, base != nullptr ? base + 1 : real) == 0;
}

// The node examined (through pathFd, its real name real) opened for flags:
// through /proc/self/fd, so that the device opened is the very node
// examined; without /proc by its real name, with no link followed and no
// terminal taken as the controlling one.  Either way the descriptor must be
// the node examined, the same file with the same numbers, before anything
// is written to it.  The descriptor, or -1 with errno (EXDEV: another node
// than the one examined).
int OpenExamined(int pathFd, const char* real, int flags, const struct stat* examined) {
    if (SgBeforeOpen != nullptr) SgBeforeOpen(real);
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", pathFd);
    flags |= O_NOCTTY;
    int fd = open(self, flags);
    if (fd < 0 && errno == ENOENT) {
        fd = open(real, flags | O_NOFOLLOW);
        if (fd < 0 && errno == ELOOP) errno = EXDEV;  // a link put in its place
    }
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != (examined->st_mode & S_IFMT) ||
                    info.st_rdev != examined->st_rdev || info.st_dev != examined->st_dev ||
                    info.st_ino != examined->st_ino)) {
        close(fd);
        errno = EXDEV;
        fd = -1;
    }
    return fd;
}

// 1, with why the open failed in *failure (when given).
int Failed(PassOpenFailure* failure, PassOpenFailure why) {
    if (failure != nullptr) *failure = why;
    return 1;
}

int OpenFailed(const char* node, int error, PassOpenFailure* failure) {
    PassOpenFailure why = PassOpenFailure::kOther;
    if (error == ENOENT || error == ENXIO || error == ENODEV) {
        Print("can't open device %s: no such device\n", ShownName(node).text);
        // ENXIO, ENODEV: the node is there, but no device has its numbers.
        why = error == ENOENT ? PassOpenFailure::kNoSuchName : PassOpenFailure::kGone;
    } else if (error == EACCES || error == EPERM || error == EROFS) {
        Print("can't open device %s: permission denied (%s)\n", ShownName(node).text, kPrivilege);
        why = PassOpenFailure::kNotAllowed;
    } else if (error == EBUSY) {
        Print("can't open device %s: in use by another program\n", ShownName(node).text);
        why = PassOpenFailure::kInUse;
    } else {
        Print("can't open device %s: %s\n", ShownName(node).text, std::strerror(error));
        if (error == ENOTDIR) why = PassOpenFailure::kNoSuchName;  // a file where a directory was named
    }
    return Failed(failure, why);
}

int NotScsi(const char* node, PassOpenFailure* failure) {
    Print("%s is not a SCSI generic or CD/DVD device\n", ShownName(node).text);
    return Failed(failure, PassOpenFailure::kNotDrive);
}

void FillHeader(sg_io_hdr_t* header, SgRequest* request, int32_t packId) {
    std::memset(header, 0, sizeof *header);
    header->interface_id = 'S';
    header->dxfer_direction = request->dataLength == 0 || request->direction == kSgNoData
                                  ? SG_DXFER_NONE
                                  : request->direction == kSgToDevice ? SG_DXFER_TO_DEV
                                                                      : SG_DXFER_FROM_DEV;
    header->cmd_len = request->cdbLength;
    header->cmdp = const_cast<unsigned char*>(request->cdb);
    header->mx_sb_len = kSgSenseBytes;
    header->sbp = request->sense;
    header->dxfer_len = header->dxfer_direction == SG_DXFER_NONE ? 0 : request->dataLength;
    header->dxferp = header->dxfer_len != 0 ? request->data : nullptr;
    header->timeout = request->timeoutMs;
    header->pack_id = packId;
}

void Ended(SgRequest* request, const sg_io_hdr_t* header) {
    SgClassify(request, header->status, header->host_status, header->driver_status,
               header->resid, header->sb_len_wr);
    request->durationMs = header->duration;
}

}  // namespace

void (*SgBeforeOpen)(const char* node) = nullptr;

int SgOpen(const char* path, SgDevice* device, PassOpenFailure* failure) {
    if (failure != nullptr) *failure = PassOpenFailure::kNone;
    device->fd = -1;
    device->asynchronous = 0;
    device->inFlight = 0;
    device->packId = 0;
    device->node[0] = '\0';
    if (!Copy(device->node, sizeof device->node, path)) {
        Print("can't open device %.64s...: name too long\n", ShownName(path).text);
        return Failed(failure, PassOpenFailure::kNoSuchName);
    }

    // The name is resolved once; from then on only the node found is used.
    char real[PATH_MAX];
    if (realpath(path, real) == nullptr) return OpenFailed(path, errno, failure);
    int pathFd = LookUp(real);
    if (pathFd < 0) return OpenFailed(path, errno, failure);
    struct stat info;
    bool examined = fstat(pathFd, &info) == 0;
    bool generic = examined && S_ISCHR(info.st_mode) && major(info.st_rdev) == kSgMajor;
    bool cdrom = examined && S_ISBLK(info.st_mode) && major(info.st_rdev) == kSrMajor;
    if (!generic && !cdrom) {
        close(pathFd);
        return NotScsi(path, failure);
    }
    dev_t numbers = info.st_rdev;
    char node[64];
    if (cdrom && SgNodeBehind(info.st_rdev, node, sizeof node, &numbers)) {
        // The SG node in /dev must be the one sysfs names.
        close(pathFd);
        Copy(real, sizeof real, node);
        pathFd = LookUp(real);
        if (pathFd < 0) return OpenFailed(node, errno, failure);
        if (fstat(pathFd, &info) != 0 || !IsNode(&info, true, numbers)) {
            close(pathFd);
            return NotScsi(node, failure);
        }
        generic = true;
        Copy(device->node, sizeof device->node, node);
    }
    if (generic && !NamedAsSysfs(real, numbers)) {
        close(pathFd);
        return NotScsi(device->node, failure);
    }
    // O_NONBLOCK: the open does not wait for a medium, and read() of an SG
    // node returns at once when no reply is there.  O_EXCL keeps a second
    // program off the SG node while this one works.
    int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | (generic ? O_EXCL : 0);
    int fd = OpenExamined(pathFd, real, flags, &info);
    int error = errno;
    close(pathFd);
    if (fd < 0 && error == EXDEV) return NotScsi(device->node, failure);
    if (fd < 0) return OpenFailed(device->node, error, failure);
    if (generic) {
        int version = 0;
        if (ioctl(fd, SG_GET_VERSION_NUM, &version) != 0 || version < kSgVersion3) {
            close(fd);
            return NotScsi(device->node, failure);
        }
    } else {
        Print("%s has no SCSI generic node: a key is only seen between commands\n",
              ShownName(path).text);
    }
    device->fd = fd;
    device->asynchronous = generic ? 1 : 0;
    return 0;
}

bool SgBlockDevice(const SgDevice* device, unsigned* majorNumber, unsigned* minorNumber) {
    struct stat info;
    if (fstat(device->fd, &info) != 0) return false;
    if (S_ISBLK(info.st_mode)) {
        *majorNumber = major(info.st_rdev);
        *minorNumber = minor(info.st_rdev);
        return true;
    }
    char dir[96], name[32], devFile[160];
    std::snprintf(dir, sizeof dir, "/sys/dev/char/%u:%u/device/block", major(info.st_rdev),
                  minor(info.st_rdev));
    if (!FirstEntry(dir, "", name, sizeof name)) return false;
    std::snprintf(devFile, sizeof devFile, "%.90s/%.30s/dev", dir, name);
    return ReadDevNumbers(devFile, majorNumber, minorNumber);
}

void SgClose(SgDevice* device) {
    // A request still in flight is left to the kernel, which drops its reply.
    if (device->fd >= 0) close(device->fd);
    device->fd = -1;
    device->inFlight = 0;
}

int SgStart(SgDevice* device, SgRequest* request) {
    sg_io_hdr_t header;
    FillHeader(&header, request, ++device->packId);
    if (!device->asynchronous) {
        int result;
        do result = ioctl(device->fd, SG_IO, &header);
        while (result < 0 && errno == EINTR);
        if (result < 0) {
            SgCallFailed(request, errno);
            return 1;
        }
        Ended(request, &header);
        return 0;
    }
    ssize_t n;
    do n = write(device->fd, &header, sizeof header);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        SgCallFailed(request, errno);
        return 1;
    }
    device->inFlight = 1;
    return 0;
}

int SgWait(SgDevice* device, SgRequest* request, int waitMs) {
    if (!device->inFlight) return 1;
    short events = WaitForNode(device->fd, waitMs);
    if (events == 0) return 0;  // not yet: the caller looks at keys and signals, and waits on
    if ((events & POLLIN) == 0 && (events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        device->inFlight = 0;
        SgCallFailed(request, ENODEV);
        return 1;
    }
    sg_io_hdr_t header;
    FillHeader(&header, request, device->packId);
    ssize_t n = read(device->fd, &header, sizeof header);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    device->inFlight = 0;
    if (n < 0) {
        SgCallFailed(request, errno);
        return 1;
    }
    Ended(request, &header);
    return 1;
}

int SgInquire(const char* path, uint8_t* identity) {
    SgDevice device;
    if (SgOpen(path, &device) != 0) return 1;
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    SgRequest request = {};
    request.cdb = cdb;
    request.cdbLength = sizeof cdb;
    request.direction = kSgFromDevice;
    request.data = identity;
    request.dataLength = 36;
    request.timeoutMs = 10000;
    // The kernel ends the command by its time-out at the latest.
    bool ended = SgStart(&device, &request) != 0;
    while (!ended) ended = SgWait(&device, &request, 1000) != 0;
    SgClose(&device);
    return request.outcome == kSgGood && request.moved >= 36 ? 0 : 2;
}

namespace {

int SgNumber(const char* name) { return std::atoi(name + 2); }

int CompareNodes(const void* a, const void* b) {
    int x = SgNumber(static_cast<const SgNodeInfo*>(a)->node + 5);
    int y = SgNumber(static_cast<const SgNodeInfo*>(b)->node + 5);
    return (x > y) - (x < y);
}

}  // namespace

int SgListDevices(const char* sys, SgNodeInfo* list, int max) {
    char classDir[256], classes[256];
    std::snprintf(classes, sizeof classes, "%.200s/class", sys);
    std::snprintf(classDir, sizeof classDir, "%.200s/class/scsi_generic", sys);
    DIR* d = opendir(classDir);
    if (d == nullptr) {
        struct stat info;
        if (stat(classes, &info) != 0) {
            Print("can't list SCSI generic devices: %s is not mounted\n", sys);
            return -1;
        }
        return 0;  // the sg driver is not loaded: no SG devices
    }
    int count = 0;
    while (struct dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "sg", 2) != 0) continue;
        if (count < max) {
            SgNodeInfo* info = &list[count];
            std::snprintf(info->node, sizeof info->node, "/dev/%.24s", e->d_name);
            char dir[320], name[40];
            std::snprintf(dir, sizeof dir, "%s/%.24s/device/block", classDir, e->d_name);
            if (FirstEntry(dir, "", name, sizeof name))
                std::snprintf(info->blockNode, sizeof info->blockNode, "/dev/%.40s", name);
            else
                info->blockNode[0] = '\0';
        }
        ++count;
    }
    closedir(d);
    std::qsort(list, static_cast<size_t>(count < max ? count : max), sizeof *list, CompareNodes);
    return count;
}

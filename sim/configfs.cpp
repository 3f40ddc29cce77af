// SPDX-License-Identifier: MIT
// fwsim --serve's set-up in the kernel's SCSI target through configfs:
// the TCM-User backstore and its UIO device, the shared loopback fabric and
// our target in it, and their removal; and what --serve-usb shares with it
// (the record directory, the signals that end a service, the module check).
#include "sim/configfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix.h"

const char kSimRecordDir[] = "/run/fwsim";

namespace {

const char kConfigfs[] = "/sys/kernel/config";
const char kTarget[] = "/sys/kernel/config/target";
// The loopback fabric is shared by every fwsim that serves.  The record
// holds the inode number of the fabric an fwsim created (empty: none, or
// it belongs to someone else); it is read and changed, and the fabric made
// or removed, only under the record's lock.
const char kFabricRecord[] = "/run/fwsim/loopback";
const char kRecordName[] = "loopback";  // kFabricRecord within kSimRecordDir
const uint32_t kConfigfsMagic = 0x62656570;
// The kernel's limit for a command in the ring, beyond the sync time.
const uint32_t kRingSeconds = 300;

}  // namespace

bool SimExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The first line of a small sysfs or configfs file, without its newline.
bool SimReadLine(const std::string& path, std::string* line) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n < 0) return false;
    line->assign(buffer, static_cast<size_t>(n));
    size_t end = line->find('\n');
    if (end != std::string::npos) line->resize(end);
    return true;
}

// Writes text to a configfs attribute; 0 done, else errno.
int SimWriteAttribute(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ssize_t n = write(fd, text.data(), text.size());
    int error = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
    close(fd);
    return error;
}

// The one name in dir (sysfs: scsi_generic/, block/) that begins with prefix.
bool SimOnlyEntry(const std::string& dir, const char* prefix, std::string* name) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0) {
            *name = e->d_name;
            found = true;
        }
    }
    closedir(d);
    return found;
}

namespace {

// Creates dir as the first free one of base + number; 0 done.
int MakeFreeDir(const std::string& base, unsigned first, std::string* made) {
    for (unsigned n = first; n < first + 1000; ++n) {
        std::string dir = base + std::to_string(n);
        if (mkdir(dir.c_str(), 0755) == 0) {
            *made = dir;
            return 0;
        }
        if (errno != EEXIST) {
            Print("fwsim: can't create %s: %s\n", dir.c_str(), strerror(errno));
            return 1;
        }
    }
    Print("fwsim: no free name for %sN\n", base.c_str());
    return 1;
}

}  // namespace

int SimMakeDir(const std::string& dir, bool* made) {
    if (mkdir(dir.c_str(), 0755) != 0) {
        Print("fwsim: can't create %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }
    *made = true;
    return 0;
}

int SimRemoveMade(bool* made, const std::string& dir) {
    bool was = *made;
    *made = false;
    if (!was || rmdir(dir.c_str()) == 0) return 0;
    Print("fwsim: can't remove %s: %s\n", dir.c_str(), strerror(errno));
    return 1;
}

int SimWrite(const std::string& path, const std::string& text) {
    int error = SimWriteAttribute(path, text);
    if (error != 0) Print("fwsim: can't write '%s' to %s: %s\n", text.c_str(), path.c_str(), strerror(error));
    return error != 0;
}

int SimCheckModules(const SimModule* modules, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SimModule& m = modules[i];
        if (!SimExists(std::string("/sys/module/") + m.name)) {
            Print("fwsim: module %s (%s) is not loaded: %s\n", m.name, m.role, m.fix);
            return 1;
        }
    }
    return 0;
}

void SimHoldStopSignals(sigset_t* stops) {
    EndingSignalsFromOutside(stops);
    sigdelset(stops, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// /run/fwsim, opened, when it is a real directory of ours that no one else
// can write: one planted by another user, or a link, is not (then -1, and
// the line saying so, naming what is not recorded, is printed once).
int SimOpenRecordDir(const char* what) {
    if (mkdir(kSimRecordDir, 0700) != 0 && errno != EEXIST) return -1;
    int dir = open(kSimRecordDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dir < 0 || fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        static bool told = false;
        if (!told) {
            Print("fwsim: %s is not a directory of ours that no one else can write: %s is not "
                  "recorded in it\n",
                  kSimRecordDir, what);
        }
        told = true;
        if (dir >= 0) close(dir);
        return -1;
    }
    return dir;
}

namespace {

// The record, open and locked (closing it unlocks); -1 when there is no
// place for it, and then only the fwsim that made the fabric removes it.
int LockFabricRecord() {
    int dir = SimOpenRecordDir("the loopback fabric");
    if (dir < 0) return -1;
    int fd = openat(dir, kRecordName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    close(dir);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

// The inode number of the fabric, as the record holds it ("" when it is gone).
std::string FabricInode(const std::string& fabric) {
    struct stat st;
    return stat(fabric.c_str(), &st) == 0 ? std::to_string(st.st_ino) : std::string();
}

void WriteFabricRecord(int record, const std::string& fabric) {
    std::string text = FabricInode(fabric);
    if (ftruncate(record, 0) != 0 ||
        pwrite(record, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        Print("fwsim: can't write %s: %s\n", kFabricRecord, strerror(errno));
    }
}

// After our WWN has gone: the fabric goes too when an fwsim made it and no
// target is left in it, whichever fwsim made it (the rmdir fails while
// another fwsim's target or anyone else's is still there).
void LeaveFabric(ServeSetup* u) {
    int record = LockFabricRecord();
    if (record < 0) {
        if (u->fabricMade) rmdir(u->fabric.c_str());
        return;
    }
    char held[32];
    ssize_t n = pread(record, held, sizeof held - 1, 0);
    std::string inode = FabricInode(u->fabric);
    bool ours = n > 0 && !inode.empty() && inode == std::string(held, static_cast<size_t>(n));
    // A record of a fabric that is gone, or is another one now, is cleared.
    if (n > 0 && !(ours && rmdir(u->fabric.c_str()) != 0) && ftruncate(record, 0) != 0) {
        Print("fwsim: can't write %s: %s\n", kFabricRecord, strerror(errno));
    }
    close(record);
}

}  // namespace

// Names the reason the kernel cannot take a backstore; 0 when everything is there.
int SimCheckKernel() {
    if (geteuid() != 0) {
        Print("fwsim: --serve needs root: it sets the drive up in the kernel's SCSI target "
              "(sudo fwsim --serve ...)\n");
        return 1;
    }
    struct statfs fs;
    if (!SimExists(kConfigfs)) {
        Print("fwsim: no %s: module configfs is not loaded (modprobe configfs, then mount -t "
              "configfs none %s)\n",
              kConfigfs, kConfigfs);
        return 1;
    }
    if (statfs(kConfigfs, &fs) != 0 || static_cast<uint32_t>(fs.f_type) != kConfigfsMagic) {
        Print("fwsim: configfs is not mounted on %s (mount -t configfs none %s)\n", kConfigfs,
              kConfigfs);
        return 1;
    }
    if (!SimExists(kTarget)) {
        Print("fwsim: no %s: module target_core_mod is not loaded: modprobe -a target_core_user "
              "tcm_loop\n",
              kTarget);
        return 1;
    }
    // The fix loads what is missing and what comes after it.
    const SimModule modules[] = {
        {"target_core_user", "the user-space backstore", "modprobe -a target_core_user tcm_loop"},
        {"tcm_loop", "the loopback fabric that attaches it", "modprobe tcm_loop"},
        {"sg", "the /dev/sg nodes", "modprobe sg"},
    };
    return SimCheckModules(modules, sizeof modules / sizeof modules[0]);
}

// The backstore: an HBA of our own, the device in it, configured and enabled;
// then its UIO device, mapped.
int SimMakeBackstore(ServeSetup* u, uint32_t syncSeconds) {
    std::string core = std::string(kTarget) + "/core/";
    if (MakeFreeDir(core + "user_", 1000 + static_cast<unsigned>(getpid()) % 50000, &u->hba) != 0) {
        return 1;
    }
    u->hbaMade = true;
    std::string name = "fwsim_" + std::to_string(getpid());
    u->device = u->hba + "/" + name;
    if (SimMakeDir(u->device, &u->deviceMade) != 0) return 1;
    std::string config = "fwsim/" + name;
    if (SimWrite(u->device + "/control", "dev_config=" + config) != 0) return 1;
    SimWriteAttribute(u->device + "/control", "max_data_area_mb=4");  // the default maps 1 GiB
    // The host's time-out is the one that counts: an abort is told to us so
    // that the drive can drop the command, and the kernel's own limit for a
    // command in the ring (30 s) is raised past any the host sets and the
    // sync time; it only clears the ring once fwsim has been killed.
    SimWriteAttribute(u->device + "/attrib/tmr_notification", "1");
    SimWriteAttribute(u->device + "/attrib/cmd_time_out", std::to_string(kRingSeconds + syncSeconds));
    if (SimWrite(u->device + "/enable", "1") != 0) return 1;

    // The UIO device whose name ends in our device and its config string.
    std::string suffix = "/" + name + "/" + config;
    std::string uio;
    DIR* d = opendir("/sys/class/uio");
    while (d) {
        dirent* e = readdir(d);
        if (!e) break;
        std::string line;
        if (SimReadLine(std::string("/sys/class/uio/") + e->d_name + "/name", &line) &&
            line.compare(0, 9, "tcm-user/") == 0 && line.size() > suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            uio = e->d_name;
        }
    }
    if (d) closedir(d);
    if (uio.empty()) {
        Print("fwsim: the kernel made no UIO device for %s\n", u->device.c_str());
        return 1;
    }
    std::string sizeText;
    if (!SimReadLine("/sys/class/uio/" + uio + "/maps/map0/size", &sizeText)) {
        Print("fwsim: can't read the map size of %s\n", uio.c_str());
        return 1;
    }
    u->areaSize = std::strtoull(sizeText.c_str(), nullptr, 0);
    std::string node = "/dev/" + uio;
    for (int i = 0; i < 100 && !SimExists(node); ++i) usleep(20000);  // udev may be slow
    u->uio = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (u->uio < 0) {
        Print("fwsim: can't open %s: %s\n", node.c_str(), strerror(errno));
        return 1;
    }
    void* area = mmap(nullptr, u->areaSize, PROT_READ | PROT_WRITE, MAP_SHARED, u->uio, 0);
    if (area == MAP_FAILED) {
        Print("fwsim: can't map %s: %s\n", node.c_str(), strerror(errno));
        return 1;
    }
    u->area = static_cast<uint8_t*>(area);
    return 0;
}

// The loopback target: a WWN and TPG of our own with a nexus, and the LUN
// directory (the link that attaches the backstore comes later).
int SimMakeLoopback(ServeSetup* u) {
    u->fabric = std::string(kTarget) + "/loopback";
    // Under the lock, so that no fwsim that ends removes the fabric between
    // its mkdir and that of our WWN in it.
    int record = LockFabricRecord();
    int failed = 0;
    if (!SimExists(u->fabric)) {
        failed = SimMakeDir(u->fabric, &u->fabricMade);
        if (failed == 0 && record >= 0) WriteFabricRecord(record, u->fabric);
    }
    // naa. and 16 hex digits: the IEEE company id 001405 and our own part.
    char own[16];
    std::snprintf(own, sizeof own, "%05x", static_cast<unsigned>(getpid()) & 0xFFFFF);
    if (failed == 0) failed = MakeFreeDir(u->fabric + "/naa.5001405" + own, 1000, &u->wwn);
    if (record >= 0) close(record);
    if (failed != 0) return 1;
    u->wwnMade = true;
    u->tpg = u->wwn + "/tpgt_1";
    if (SimMakeDir(u->tpg, &u->tpgMade) != 0) return 1;
    std::string initiator = u->wwn.substr(u->wwn.rfind('/') + 1);
    initiator[5] = 'e';  // another port name for the initiator side
    if (SimWrite(u->tpg + "/nexus", initiator) != 0) return 1;
    u->nexusMade = true;
    u->lun = u->tpg + "/lun/lun_0";
    if (SimMakeDir(u->lun, &u->lunMade) != 0) return 1;
    u->link = u->lun + "/drive";
    return 0;
}

// The kernel's SCSI address of our LUN (tcm_loop shows "host:0:target").
bool SimScsiAddress(ServeSetup* u) {
    std::string line;
    if (!SimReadLine(u->tpg + "/address", &line) || line.empty()) return false;
    u->scsiAddress = line + ":0";
    return true;
}

int SimRemoveSetup(ServeSetup* u) {
    int failed = SimRemoveMade(&u->lunMade, u->lun);
    // The nexus ends with its TPG anyway; a refusal here shows in the rmdir.
    if (u->nexusMade) SimWriteAttribute(u->tpg + "/nexus", "NULL");
    failed |= SimRemoveMade(&u->tpgMade, u->tpg);
    failed |= SimRemoveMade(&u->wwnMade, u->wwn);
    if (!u->fabric.empty()) LeaveFabric(u);
    if (u->area) munmap(u->area, u->areaSize);
    if (u->uio >= 0) close(u->uio);
    failed |= SimRemoveMade(&u->deviceMade, u->device);
    failed |= SimRemoveMade(&u->hbaMade, u->hba);
    return failed;
}

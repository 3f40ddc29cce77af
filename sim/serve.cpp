// fwsim --serve: configfs set-up and take-down, the UIO device, and the loop
// that hands the kernel's commands to the drive at its command level.
#include "sim/serve.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <deque>
#include <string>

#include "platform/platform.h"
#include "sim/tcmu_ring.h"

namespace {

const char kConfigfs[] = "/sys/kernel/config";
const char kTarget[] = "/sys/kernel/config/target";
// The loopback fabric is shared by every fwsim that serves.  The record
// holds the inode number of the fabric an fwsim created (empty: none, or
// it belongs to someone else); it is read and changed, and the fabric made
// or removed, only under the record's lock.
const char kRecordDir[] = "/run/fwsim";
const char kFabricRecord[] = "/run/fwsim/loopback";
const uint32_t kConfigfsMagic = 0x62656570;

// How long the kernel may take to attach the LUN, and sr to bind to it.
const int kAttachSeconds = 30;
const int kBlockNodeSeconds = 5;
const int kScanSeconds = 2;
// The kernel's limit for a command in the ring, beyond the sync time.
const uint32_t kRingSeconds = 300;

volatile sig_atomic_t stopSignal = 0;
void OnStop(int signal) { stopSignal = signal; }

uint64_t NowMicros() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000 + uint64_t(t.tv_nsec) / 1000;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The first line of a small sysfs or configfs file, without its newline.
bool ReadLine(const std::string& path, std::string* line) {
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
int WriteAttribute(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ssize_t n = write(fd, text.data(), text.size());
    int error = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
    close(fd);
    return error;
}

// The one name in dir (sysfs: scsi_generic/, block/) that begins with prefix.
bool OnlyEntry(const std::string& dir, const char* prefix, std::string* name) {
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

// ---- what fwsim created, to take it down again ----------------------------------

struct Setup {
    std::string hba, device;          // core/user_N and core/user_N/NAME
    std::string fabric;               // loopback
    std::string wwn, tpg, lun, link;  // loopback/naa..., tpgt_1, lun/lun_0, lun_0/drive
    bool hbaMade, deviceMade, fabricMade, wwnMade, tpgMade, nexusMade, lunMade, linked;
    int uio;
    uint8_t* area;
    size_t areaSize;
    std::string scsiAddress;          // H:C:T:L
};

// ---- the commands in hand ------------------------------------------------------------

struct Server {
    SimDrive* drive;
    SimRing ring;
    int uio;
    std::deque<SimRingEntry> waiting;  // read, not yet given to the drive
    bool inHand;                       // the drive works on current
    SimRingEntry current;
    std::vector<uint8_t> dataOut;
    bool answered;                     // completions written since the last wake-up
    bool broken;                       // the ring cannot be read further
};

void Complete(Server* s, const SimRingCompletion* c) {
    if (SimRingComplete(&s->ring, c) != 0) {
        Print("fwsim: no room in the ring for the answer to command %u\n", c->id);
        s->broken = true;
        return;
    }
    s->answered = true;
}

// An answer the drive did not make: CHECK CONDITION with this sense.
void CompleteWithSense(Server* s, uint16_t id, uint8_t key, uint8_t asc) {
    uint8_t sense[kSimSenseSize] = {0x70, 0, key, 0, 0, 0, 0, kSimSenseSize - 8};
    sense[12] = asc;
    SimRingCompletion c = {};
    c.id = id;
    c.scsiStatus = kSimScsiCheck;
    c.sense = sense;
    c.senseLength = sizeof sense;
    Complete(s, &c);
}

void CompleteFromDrive(Server* s) {
    SimReply reply;
    SimCommandReply(s->drive, &reply);
    SimRingCompletion c = {};
    c.id = s->current.id;
    c.scsiStatus = reply.scsiStatus;
    if (reply.scsiStatus == kSimScsiCheck) {
        c.sense = reply.sense;
        c.senseLength = sizeof reply.sense;
    } else if (reply.data) {
        c.withReadLength = true;
        c.readLength = SimRingScatter(&s->ring, &s->current, reply.data, reply.length);
    }
    Complete(s, &c);
    s->inHand = false;
}

// The kernel gave commands up (its time-out, a reset): the one in hand is
// dropped by the drive, waiting ones are never started.  Each is answered,
// so that the kernel's abort can finish; it discards the answer.
void TakeAborts(Server* s, const SimRingEntry* tmr) {
    for (uint16_t id : tmr->aborted) {
        if (s->inHand && s->current.id == id) {
            SimCommandAbandon(s->drive);
            s->inHand = false;
            Print("fwsim: the kernel gave up command %02X\n", s->current.cdb[0]);
            CompleteWithSense(s, id, 0x0B, 0x00);  // ABORTED COMMAND
            continue;
        }
        for (auto w = s->waiting.begin(); w != s->waiting.end(); ++w) {
            if (w->id == id) {
                s->waiting.erase(w);
                CompleteWithSense(s, id, 0x0B, 0x00);
                break;
            }
        }
    }
}

// Everything the kernel has queued: commands wait for the drive, the rest
// is answered at once.
void ReadRing(Server* s) {
    for (;;) {
        SimRingEntry e;
        SimRingNext(&s->ring, &e);
        switch (e.kind) {
        case kRingEmpty:
            return;
        case kRingCommand:
            s->waiting.push_back(e);
            break;
        case kRingBadCommand:
            Print("fwsim: bad ring entry at %u: %s\n", e.at, e.problem);
            CompleteWithSense(s, e.id, 0x04, 0x44);  // HARDWARE ERROR, internal target failure
            break;
        case kRingUnknownOp: {
            Print("fwsim: bad ring entry at %u: %s\n", e.at, e.problem);
            SimRingCompletion c = {};
            c.id = e.id;
            c.unknownOp = true;
            Complete(s, &c);
            break;
        }
        case kRingTaskManagement:
            if (e.problem) Print("fwsim: bad ring entry at %u: %s\n", e.at, e.problem);
            TakeAborts(s, &e);
            break;
        case kRingBroken:
            Print("fwsim: the command ring cannot be read further: %s at %u\n", e.problem, e.at);
            s->broken = true;
            return;
        }
    }
}

// The longest wait of one round, in microseconds.
const int64_t kLongestWaitMicros = 1000000;

// Runs the drive: starts waiting commands and answers those that end.  The
// time until the drive next needs attention, in microseconds (-1: none), so
// that a command takes the drive's own time and not a millisecond more.
int64_t RunDrive(Server* s) {
    for (;;) {
        if (!s->inHand) {
            if (s->waiting.empty()) return -1;
            s->current = s->waiting.front();
            s->waiting.pop_front();
            SimRingGather(&s->ring, &s->current, &s->dataOut);
            s->inHand = true;
            SimCommandStart(s->drive, NowMicros(), s->current.cdb, s->current.cdbLength,
                            s->dataOut.data(), static_cast<uint32_t>(s->dataOut.size()));
        }
        uint64_t wakeAt = 0;
        uint64_t now = NowMicros();
        switch (SimCommandRun(s->drive, now, &wakeAt)) {
        case kCommandDone:
            CompleteFromDrive(s);
            break;
        case kCommandBusy:
            return wakeAt > now ? std::min<int64_t>(static_cast<int64_t>(wakeAt - now),
                                                    kLongestWaitMicros)
                                : 0;
        case kCommandHung:
            return -1;
        }
    }
}

// One round: what the kernel queued, what the drive finished, the kernel
// woken when there are answers.  Waits up to waitMs for the next event.
void ServeRound(Server* s, int waitMs) {
    ReadRing(s);
    int64_t driveMicros = s->broken ? -1 : RunDrive(s);
    if (s->answered) {
        uint32_t one = 1;
        if (write(s->uio, &one, sizeof one) != sizeof one) {
            Print("fwsim: can't wake the kernel: %s\n", strerror(errno));
        }
        s->answered = false;
    }
    int64_t waitMicros = waitMs < 0 ? -1 : int64_t(waitMs) * 1000;
    if (driveMicros >= 0 && (waitMicros < 0 || driveMicros < waitMicros)) waitMicros = driveMicros;
    if (s->broken) return;
    pollfd p = {s->uio, POLLIN, 0};
    sigset_t unblocked;
    sigemptyset(&unblocked);
    timespec limit = {static_cast<time_t>(waitMicros / 1000000),
                      static_cast<long>(waitMicros % 1000000 * 1000)};
    if (ppoll(&p, 1, waitMicros < 0 ? nullptr : &limit, &unblocked) > 0 && (p.revents & POLLIN)) {
        uint32_t events;
        if (read(s->uio, &events, sizeof events) < 0 && errno != EINTR && errno != EAGAIN) {
            Print("fwsim: can't read %s\n", strerror(errno));
        }
    }
}

// Every command still in hand or waiting is answered before the LUN goes.
void AnswerAll(Server* s) {
    if (s->inHand) {
        SimCommandAbandon(s->drive);
        s->inHand = false;
        CompleteWithSense(s, s->current.id, 0x0B, 0x00);
    }
    while (!s->waiting.empty()) {
        CompleteWithSense(s, s->waiting.front().id, 0x0B, 0x00);
        s->waiting.pop_front();
    }
    ServeRound(s, 0);
}

// ---- configfs steps that make the kernel send commands ------------------------

// symlink() and unlink() of the LUN link scan or remove the SCSI device and
// so wait for commands that only the ring loop answers: they run in a thread
// of their own while the loop goes on.
struct LinkJob {
    std::string from, to;  // from empty: unlink to
    volatile int done;     // set once the call has returned
    int error;
};

void* RunLinkJob(void* arg) {
    LinkJob* job = static_cast<LinkJob*>(arg);
    int r = job->from.empty() ? unlink(job->to.c_str()) : symlink(job->from.c_str(), job->to.c_str());
    job->error = r == 0 ? 0 : errno;
    __atomic_store_n(&job->done, 1, __ATOMIC_RELEASE);
    return nullptr;
}

// Runs the job while serving; its errno (0 done).
int LinkWhileServing(Server* s, LinkJob* job) {
    pthread_t thread;
    job->done = 0;
    if (pthread_create(&thread, nullptr, RunLinkJob, job) != 0) return EAGAIN;
    while (!__atomic_load_n(&job->done, __ATOMIC_ACQUIRE)) ServeRound(s, 20);
    pthread_join(thread, nullptr);
    return job->error;
}

// ---- set-up ------------------------------------------------------------------------

// Names the reason the kernel cannot take a backstore; 0 when everything is there.
int CheckKernel() {
    if (geteuid() != 0) {
        Print("fwsim: --serve needs root: it sets the drive up in the kernel's SCSI target "
              "(sudo fwsim --serve ...)\n");
        return 1;
    }
    struct statfs fs;
    if (!Exists(kConfigfs)) {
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
    if (!Exists(kTarget)) {
        Print("fwsim: no %s: module target_core_mod is not loaded: modprobe -a target_core_user "
              "tcm_loop\n",
              kTarget);
        return 1;
    }
    // The fix loads what is missing and what comes after it.
    const char* modules[][3] = {
        {"target_core_user", "the user-space backstore", "-a target_core_user tcm_loop"},
        {"tcm_loop", "the loopback fabric that attaches it", "tcm_loop"},
        {"sg", "the /dev/sg nodes", "sg"},
    };
    for (auto& m : modules) {
        if (!Exists(std::string("/sys/module/") + m[0])) {
            Print("fwsim: module %s (%s) is not loaded: modprobe %s\n", m[0], m[1], m[2]);
            return 1;
        }
    }
    return 0;
}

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

int MakeDir(const std::string& dir, bool* made) {
    if (mkdir(dir.c_str(), 0755) != 0) {
        Print("fwsim: can't create %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }
    *made = true;
    return 0;
}

int Write(const std::string& path, const std::string& text) {
    int error = WriteAttribute(path, text);
    if (error != 0) Print("fwsim: can't write '%s' to %s: %s\n", text.c_str(), path.c_str(), strerror(error));
    return error != 0;
}

// The backstore: an HBA of our own, the device in it, configured and enabled;
// then its UIO device, mapped.
int MakeBackstore(Setup* u, uint32_t syncSeconds) {
    std::string core = std::string(kTarget) + "/core/";
    if (MakeFreeDir(core + "user_", 1000 + static_cast<unsigned>(getpid()) % 50000, &u->hba) != 0) {
        return 1;
    }
    u->hbaMade = true;
    std::string name = "fwsim_" + std::to_string(getpid());
    u->device = u->hba + "/" + name;
    if (MakeDir(u->device, &u->deviceMade) != 0) return 1;
    std::string config = "fwsim/" + name;
    if (Write(u->device + "/control", "dev_config=" + config) != 0) return 1;
    WriteAttribute(u->device + "/control", "max_data_area_mb=4");  // the default maps 1 GiB
    // The host's time-out is the one that counts: an abort is told to us so
    // that the drive can drop the command, and the kernel's own limit for a
    // command in the ring (30 s) is raised past any the host sets and the
    // sync time; it only clears the ring once fwsim has been killed.
    WriteAttribute(u->device + "/attrib/tmr_notification", "1");
    WriteAttribute(u->device + "/attrib/cmd_time_out", std::to_string(kRingSeconds + syncSeconds));
    if (Write(u->device + "/enable", "1") != 0) return 1;

    // The UIO device whose name ends in our device and its config string.
    std::string suffix = "/" + name + "/" + config;
    std::string uio;
    DIR* d = opendir("/sys/class/uio");
    while (d) {
        dirent* e = readdir(d);
        if (!e) break;
        std::string line;
        if (ReadLine(std::string("/sys/class/uio/") + e->d_name + "/name", &line) &&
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
    if (!ReadLine("/sys/class/uio/" + uio + "/maps/map0/size", &sizeText)) {
        Print("fwsim: can't read the map size of %s\n", uio.c_str());
        return 1;
    }
    u->areaSize = std::strtoull(sizeText.c_str(), nullptr, 0);
    std::string node = "/dev/" + uio;
    for (int i = 0; i < 100 && !Exists(node); ++i) usleep(20000);  // udev may be slow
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

// ---- the shared fabric -------------------------------------------------------------

// The record, open and locked (closing it unlocks); -1 when there is no
// place for it, and then only the fwsim that made the fabric removes it.
int LockFabricRecord() {
    if (mkdir(kRecordDir, 0700) != 0 && errno != EEXIST) return -1;
    int fd = open(kFabricRecord, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
void LeaveFabric(Setup* u) {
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

// The loopback target: a WWN and TPG of our own with a nexus, and the LUN
// directory (the link that attaches the backstore comes later).
int MakeLoopback(Setup* u) {
    u->fabric = std::string(kTarget) + "/loopback";
    // Under the lock, so that no fwsim that ends removes the fabric between
    // its mkdir and that of our WWN in it.
    int record = LockFabricRecord();
    int failed = 0;
    if (!Exists(u->fabric)) {
        failed = MakeDir(u->fabric, &u->fabricMade);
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
    if (MakeDir(u->tpg, &u->tpgMade) != 0) return 1;
    std::string initiator = u->wwn.substr(u->wwn.rfind('/') + 1);
    initiator[5] = 'e';  // another port name for the initiator side
    if (Write(u->tpg + "/nexus", initiator) != 0) return 1;
    u->nexusMade = true;
    u->lun = u->tpg + "/lun/lun_0";
    if (MakeDir(u->lun, &u->lunMade) != 0) return 1;
    u->link = u->lun + "/drive";
    return 0;
}

// The kernel's SCSI address of our LUN (tcm_loop shows "host:0:target").
bool ScsiAddress(Setup* u) {
    std::string line;
    if (!ReadLine(u->tpg + "/address", &line) || line.empty()) return false;
    u->scsiAddress = line + ":0";
    return true;
}

// Waits, serving, until sg (and sr, when it is loaded) have the device and
// its nodes are in /dev (at most a few seconds for sr and the nodes).
int WaitForNodes(Server* s, Setup* u, std::string* sg, std::string* sr) {
    if (!ScsiAddress(u)) {
        Print("fwsim: tcm_loop shows no address in %s\n", u->tpg.c_str());
        return 1;
    }
    std::string dev = "/sys/bus/scsi/devices/" + u->scsiAddress;
    bool withSr = Exists("/sys/module/sr_mod");
    uint64_t start = NowMicros();
    uint64_t sgSeen = 0;
    for (;;) {
        uint64_t now = NowMicros();
        if (sg->empty() && OnlyEntry(dev + "/scsi_generic", "sg", sg)) sgSeen = now;
        if (withSr && sr->empty()) OnlyEntry(dev + "/block", "sr", sr);
        // The nodes in /dev come from devtmpfs or udev, a moment later.
        bool late = sgSeen > 0 && now - sgSeen > kBlockNodeSeconds * 1000000ull;
        bool nodes = !sg->empty() && Exists("/dev/" + *sg) && (sr->empty() || Exists("/dev/" + *sr));
        if (!sg->empty() && ((nodes && (!withSr || !sr->empty())) || late)) return 0;
        if (stopSignal) return 1;
        // The link scans the LUN before it returns: no device then means
        // the kernel's scan refused it (a fault on its INQUIRY, say).
        if (!Exists(dev) && now - start > kScanSeconds * 1000000ull) {
            Print("fwsim: the kernel did not attach the drive at %s (its scan of the LUN failed)\n",
                  u->scsiAddress.c_str());
            return 1;
        }
        if (now - start > kAttachSeconds * 1000000ull) {
            Print("fwsim: the kernel attached no SCSI device at %s within %d s\n",
                  u->scsiAddress.c_str(), kAttachSeconds);
            return 1;
        }
        ServeRound(s, 50);
        if (s->broken) return 1;
    }
}

// Removes everything made, last made first; 0 when all of it went.
int TakeDown(Server* s, Setup* u) {
    int failed = 0;
    auto remove = [&failed](bool made, const std::string& dir) {
        if (made && rmdir(dir.c_str()) != 0) {
            Print("fwsim: can't remove %s: %s\n", dir.c_str(), strerror(errno));
            failed = 1;
        }
    };
    if (u->linked) {
        // Commands the ring can no longer answer are failed by the kernel.
        if (!s) WriteAttribute(u->device + "/action/reset_ring", "2");
        if (s) AnswerAll(s);
        LinkJob job;
        job.to = u->link;
        int error = s ? LinkWhileServing(s, &job) : (unlink(u->link.c_str()) == 0 ? 0 : errno);
        if (error != 0) {
            Print("fwsim: can't remove %s: %s\n", u->link.c_str(), strerror(error));
            failed = 1;
        }
    }
    remove(u->lunMade, u->lun);
    // The nexus ends with its TPG anyway; a refusal here shows in the rmdir.
    if (u->nexusMade) WriteAttribute(u->tpg + "/nexus", "NULL");
    remove(u->tpgMade, u->tpg);
    remove(u->wwnMade, u->wwn);
    if (!u->fabric.empty()) LeaveFabric(u);
    if (u->area) munmap(u->area, u->areaSize);
    if (u->uio >= 0) close(u->uio);
    remove(u->deviceMade, u->device);
    remove(u->hbaMade, u->hba);
    return failed;
}

}  // namespace

int SimCheckServeOptions(const SimOptions* o) {
    const char* refused = nullptr;
    if (o->noDrive) refused = "--no-drive";
    else if (o->atGiven) refused = "--at";
    else if (o->clockGiven) refused = "--clock";
    else if (o->realTime) refused = "--real-time";
    else if (!o->presses.empty()) refused = "--press";
    else if (!o->signals.empty()) refused = "--signal";
    else if (o->blockGiven) refused = "--block";
    if (refused) {
        Print("fwsim: %s belongs to the IDE face of the drive and is not taken with --serve\n",
              refused);
        return 1;
    }
    for (const SimFault& f : o->faults) {
        const char* kind = f.kind == kFaultNoDrq ? "nodrq"
                           : f.kind == kFaultAsk ? "ask=BYTES"
                           : f.kind == kFaultHang && f.value > 0 ? "hang=BYTES"
                                                                 : nullptr;
        if (kind) {
            Print("fwsim: --fault %s is not taken with --serve: %s\n", kind,
                  f.kind == kFaultNoDrq ? "the command level has no register handshake"
                  : f.kind == kFaultAsk ? "the kernel sets the data length"
                                        : "the data move in one piece (hang is taken)");
            return 1;
        }
    }
    return 0;
}

int SimServe(const SimOptions* o) {
    if (SimCheckServeOptions(o) != 0 || CheckKernel() != 0) return 1;
    // A wait of a few microseconds must not end up to 50 µs late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    static SimDrive drive;
    static OutputFile traceFile;
    OutputFile* trace = nullptr;
    if (SimCreateTrace(o, &traceFile, &trace) != 0 || SimSetUpDrive(o, &drive, trace) != 0) {
        return 1;
    }

    // SIGINT and SIGTERM end the service, and so does SIGHUP (the terminal
    // went away); they are taken only while we wait.  A closed standard
    // output must not end fwsim before it has taken its devices down.
    struct sigaction stop = {};
    stop.sa_handler = OnStop;
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &stop, nullptr);
        sigaddset(&stops, signal);
    }
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Setup u = {};
    u.uio = -1;
    static Server s;
    s.drive = &drive;
    bool served = false;
    int status = 1;
    if (MakeBackstore(&u, o->syncSeconds) == 0 && MakeLoopback(&u) == 0) {
        const char* problem = SimRingAttach(&s.ring, u.area, u.areaSize);
        s.uio = u.uio;
        if (problem) {
            Print("fwsim: the ring of %s: %s\n", u.device.c_str(), problem);
        } else {
            LinkJob job;
            job.from = u.device;
            job.to = u.link;
            int error = LinkWhileServing(&s, &job);
            if (error != 0) {
                Print("fwsim: can't link %s to %s: %s\n", u.device.c_str(), u.link.c_str(),
                      strerror(error));
            } else {
                u.linked = true;
                std::string sg, sr;
                if (WaitForNodes(&s, &u, &sg, &sr) == 0) {
                    if (sr.empty()) Print("fwsim: drive at /dev/%s\n", sg.c_str());
                    else Print("fwsim: drive at /dev/%s (/dev/%s)\n", sg.c_str(), sr.c_str());
                    served = true;
                    while (!stopSignal && !s.broken) ServeRound(&s, -1);
                    status = s.broken ? 1 : 0;
                }
            }
        }
    }
    if (!served && stopSignal) Print("fwsim: stopped during set-up\n");
    bool ringUsable = u.area && !s.broken && s.ring.area;
    if (TakeDown(ringUsable ? &s : nullptr, &u) != 0) status = 1;
    SimDriveClose(&drive);
    return status;
}

// SPDX-License-Identifier: MIT
// fwsim --serve: the loop that hands the kernel's commands to the drive at
// its command level, and the configfs steps (sim/configfs.cpp) that make
// the kernel send commands, run while the loop answers them.
#include "sim/serve.h"

#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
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
#include "sim/configfs.h"
#include "sim/tcmu_ring.h"

namespace {

// How long the kernel may take to attach the LUN, and sr to bind to it.
const int kAttachSeconds = 30;
const int kBlockNodeSeconds = 5;
const int kScanSeconds = 2;
// The last command of the kernel's set-up of a CD/DVD drive: the first
// question for its media events, which sr asks once its block node is there
// (from a work queue, so that under load it can come well after the node).
const uint8_t kGetEventStatus = 0x4A;

volatile sig_atomic_t stopSignal = 0;
void OnStop(int signal) { stopSignal = signal; }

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
    uint32_t finished;                 // commands the drive has answered
    bool eventsAsked;                  // a GET EVENT STATUS NOTIFICATION answered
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
    ++s->finished;
    if (s->current.cdb[0] == kGetEventStatus) s->eventsAsked = true;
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
            SimCommandStart(s->drive, SimNowMicros(), s->current.cdb, s->current.cdbLength,
                            s->dataOut.data(), static_cast<uint32_t>(s->dataOut.size()));
        }
        uint64_t wakeAt = 0;
        uint64_t now = SimNowMicros();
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

// Waits, serving, until sg (and sr, when it is loaded) have the device and
// its nodes are in /dev (at most a few seconds for sr and the nodes).
int WaitForNodes(Server* s, ServeSetup* u, std::string* sg, std::string* sr) {
    if (!SimScsiAddress(u)) {
        Print("fwsim: tcm_loop shows no address in %s\n", u->tpg.c_str());
        return 1;
    }
    std::string dev = "/sys/bus/scsi/devices/" + u->scsiAddress;
    bool withSr = SimExists("/sys/module/sr_mod");
    uint64_t start = SimNowMicros();
    uint64_t sgSeen = 0;
    for (;;) {
        uint64_t now = SimNowMicros();
        if (sg->empty() && SimOnlyEntry(dev + "/scsi_generic", "sg", sg)) sgSeen = now;
        if (withSr && sr->empty()) SimOnlyEntry(dev + "/block", "sr", sr);
        // The nodes in /dev come from devtmpfs or udev, a moment later.
        bool late = sgSeen > 0 && now - sgSeen > kBlockNodeSeconds * 1000000ull;
        bool nodes = !sg->empty() && SimExists("/dev/" + *sg) && (sr->empty() || SimExists("/dev/" + *sr));
        // With sr, the drive is served once the kernel has also asked for
        // its media events: --stats and the commands a user sends then
        // never meet the kernel's set-up.
        if (!sg->empty() && ((nodes && (!withSr || (!sr->empty() && s->eventsAsked))) || late)) return 0;
        if (stopSignal) return 1;
        // The link scans the LUN before it returns: no device then means
        // the kernel's scan refused it (a fault on its INQUIRY, say).
        if (!SimExists(dev) && now - start > kScanSeconds * 1000000ull) {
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

// Removes the link, answering what its removal brings while the ring can,
// then everything else made; 0 when all of it went.
int TakeDown(Server* s, ServeSetup* u) {
    int failed = 0;
    if (u->linked) {
        // Commands the ring can no longer answer are failed by the kernel.
        if (!s) SimWriteAttribute(u->device + "/action/reset_ring", "2");
        if (s) AnswerAll(s);
        LinkJob job;
        job.to = u->link;
        int error = s ? LinkWhileServing(s, &job) : (unlink(u->link.c_str()) == 0 ? 0 : errno);
        if (error != 0) {
            Print("fwsim: can't remove %s: %s\n", u->link.c_str(), strerror(error));
            failed = 1;
        }
    }
    if (SimRemoveSetup(u) != 0) failed = 1;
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
    const char* face = o->serveUsb ? "--serve-usb" : "--serve";
    if (refused) {
        Print("fwsim: %s belongs to the IDE face of the drive and is not taken with %s\n", refused,
              face);
        return 1;
    }
    for (const SimFault& f : o->faults) {
        const char* kind = f.kind == kFaultNoDrq ? "nodrq"
                           : f.kind == kFaultAsk ? "ask=BYTES"
                           : f.kind == kFaultHang && f.value > 0 ? "hang=BYTES"
                                                                 : nullptr;
        if (kind) {
            Print("fwsim: --fault %s is not taken with %s: %s\n", kind, face,
                  f.kind == kFaultNoDrq ? "the command level has no register handshake"
                  : f.kind == kFaultAsk ? "the kernel sets the data length"
                                        : "the data move in one piece (hang is taken)");
            return 1;
        }
    }
    return 0;
}

void SimPrintServeStats(uint32_t finished, uint64_t busyMicros) {
    Print("fwsim: %u commands answered since the drive was served, in %.6f s of the drive's own "
          "time\n",
          finished, static_cast<double>(busyMicros) / 1e6);
}

SimDrive* SimServedDrive(const SimOptions* o) {
    // A wait of a few microseconds must not end up to 50 µs late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    static SimDrive drive;
    static OutputFile traceFile;
    OutputFile* trace = nullptr;
    if (SimCreateTrace(o, &traceFile, &trace) != 0 || SimSetUpDrive(o, &drive, trace) != 0) {
        return nullptr;
    }
    return &drive;
}

int SimServe(const SimOptions* o) {
    if (SimCheckServeOptions(o) != 0 || SimCheckKernel() != 0) return 1;
    SimDrive* servedDrive = SimServedDrive(o);
    if (!servedDrive) return 1;
    SimDrive& drive = *servedDrive;

    // SIGINT and SIGTERM end the service, and so does every other signal
    // that would end the process from outside (SIGHUP when the terminal
    // went away, SIGQUIT, SIGUSR1, a real-time one, ...), so that none leaves
    // the devices behind; they are taken only while we wait.
    sigset_t stops;
    SimHoldStopSignals(&stops);
    struct sigaction stop = {};
    stop.sa_handler = OnStop;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&stops, signal) == 1) sigaction(signal, &stop, nullptr);

    ServeSetup u = {};
    u.uio = -1;
    static Server s;
    s.drive = &drive;
    bool served = false;
    int status = 1;
    if (SimMakeBackstore(&u, o->syncSeconds) == 0 && SimMakeLoopback(&u) == 0) {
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
                    // --stats counts from here: what the kernel's set-up
                    // sent is not the user's.
                    s.finished = 0;
                    drive.busyMicros = 0;
                    while (!stopSignal && !s.broken) ServeRound(&s, -1);
                    status = s.broken ? 1 : 0;
                    if (o->stats) SimPrintServeStats(s.finished, drive.busyMicros);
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

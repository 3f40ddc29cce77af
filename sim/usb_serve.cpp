// SPDX-License-Identifier: MIT
// fwsim --serve-usb: the simulated drive behind a simulated USB-to-ATAPI
// bridge on the machine's own USB bus.  Two threads serve the gadget's
// endpoints: one the control endpoint (FunctionFS events, the class
// requests), one the bulk pipes (the Bulk-Only state machine of sim/bot.h
// and the drive at its command level).  A reset the host asks for on the
// control pipe interrupts whatever the bulk thread waits for (a signal
// ends its endpoint I/O or its sleep), the command in hand is dropped, and
// the reset is acknowledged only then.  The main thread sets the gadget
// up, waits for the kernel to attach the drive, says where it is, and
// takes everything down after SIGINT or SIGTERM.
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "sim/bot.h"
#include "sim/configfs.h"
#include "sim/serve.h"
#include "sim/usb_gadget.h"

namespace {

const int kEnumerateSeconds = 10;  // the kernel shows the device, usb-storage takes it
const int kAttachSeconds = 30;     // the SCSI device and its nodes
const int kBlockNodeSeconds = 5;

// The signal that interrupts the serving threads' waits: one whose default
// is to be ignored, so that no stop signal is taken for it.
const int kWakeSignal = SIGURG;
void OnWake(int) {}

struct Service {
    UsbGadget* gadget;
    SimDrive* drive;
    BotHabits habits;
    pthread_t bulkThread, controlThread;
    bool bulkStarted, controlStarted;
    std::atomic<bool> quit;
    std::atomic<unsigned> resetsAsked, resetsDone;
    std::atomic<unsigned> finished;  // commands the drive has answered
    std::atomic<bool> countFromNow;  // the drive is served: --stats counts from here
};

bool ResetPending(Service* s) { return s->resetsAsked.load() != s->resetsDone.load(); }

// ---- the bulk pipes -----------------------------------------------------------------

// Endpoint I/O on FunctionFS: a read on Bulk-In or a write on Bulk-Out
// stalls that pipe.
void Stall(int fd, bool in) {
    uint8_t byte = 0;
    ssize_t n = in ? read(fd, &byte, 1) : write(fd, &byte, 1);
    (void)n;  // EBADMSG: the pipe is halted
}

// false when the transfer did not go through (a reset, an unplug).
bool Send(Service* s, const uint8_t* data, uint32_t length) {
    while (length > 0) {
        if (ResetPending(s) || s->quit) return false;
        ssize_t n = write(s->gadget->in, data, std::min<uint32_t>(length, 65536));
        if (n <= 0) return false;
        data += n;
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

bool SendAnswer(Service* s, const BotAnswer* a) {
    if (a->stallOut) Stall(s->gadget->out, false);
    if (a->dataLength > 0 && !Send(s, a->data, a->dataLength)) return false;
    if (a->stallIn) Stall(s->gadget->in, true);
    return !a->withCsw || Send(s, a->csw, kBotCswSize);
}

// The host's data-out of a command: up to length bytes, less when it ends
// with a short packet.
bool Receive(Service* s, uint32_t length, std::vector<uint8_t>* data) {
    data->resize(length);
    uint32_t got = 0;
    while (got < length) {
        if (ResetPending(s) || s->quit) return false;
        uint32_t want = std::min<uint32_t>(length - got, 65536);
        ssize_t n = read(s->gadget->out, data->data() + got, want);
        if (n < 0) return false;
        got += static_cast<uint32_t>(n);
        if (static_cast<uint32_t>(n) < want) break;  // a short packet ends the transfer
    }
    data->resize(got);
    return true;
}

// Runs the command in the drive until it ends; false when a reset or the
// end of the service came first (the drive dropped it then).
bool RunDrive(Service* s, const BotCommand* c, const std::vector<uint8_t>& out) {
    SimCommandStart(s->drive, SimNowMicros(), c->cdb, c->cdbLength, out.data(),
                    static_cast<uint32_t>(out.size()));
    for (;;) {
        if (ResetPending(s) || s->quit) {
            SimCommandAbandon(s->drive);
            return false;
        }
        uint64_t wakeAt = 0;
        uint64_t now = SimNowMicros();
        SimCommandState state = SimCommandRun(s->drive, now, &wakeAt);
        if (state == kCommandDone) return true;
        // Busy: sleep until the drive's time; hung: until a reset.  The
        // wake signal ends either.
        uint64_t wait = state == kCommandBusy && wakeAt > now ? wakeAt - now : 0;
        if (state == kCommandHung) wait = 1000000;
        timespec t = {static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000 * 1000)};
        nanosleep(&t, nullptr);
    }
}

void* ServeBulk(void* arg) {
    Service* s = static_cast<Service*>(arg);
    BotBridge bridge;
    BotInit(&bridge, &s->habits);
    std::vector<uint8_t> cbw(512), out;
    while (!s->quit) {
        unsigned asked = s->resetsAsked.load();
        if (asked != s->resetsDone.load()) {
            BotInit(&bridge, &s->habits);
            s->resetsDone.store(asked);
            continue;
        }
        ssize_t n = read(s->gadget->out, cbw.data(), cbw.size());
        if (n < 0) {
            // Interrupted, or the endpoint went with a disconnect: look
            // again, a moment later when nothing woke us.
            if (errno != EINTR) usleep(10000);
            continue;
        }
        // What the kernel's set-up sent is not the user's: counted from the
        // first command after the drive was said to be served.
        if (s->countFromNow.exchange(false)) {
            s->finished = 0;
            s->drive->busyMicros = 0;
        }
        BotCommand command;
        BotAnswer answer;
        switch (BotTakeCbw(&bridge, cbw.data(), static_cast<uint32_t>(n), &command, &answer)) {
        case kBotInvalid:
        case kBotByBridge:
            SendAnswer(s, &answer);
            break;
        case kBotToDrive: {
            out.clear();
            if (command.direction == kSimDataOut && !Receive(s, command.length, &out)) break;
            if (!RunDrive(s, &command, out)) break;
            ++s->finished;
            SimReply reply;
            SimCommandReply(s->drive, &reply);
            BotFinish(&bridge, &command, &reply, &answer);
            SendAnswer(s, &answer);
            break;
        }
        }
    }
    return nullptr;
}

// ---- the control endpoint ------------------------------------------------------------

// FunctionFS's event: the setup packet, then its type.
struct FfsEvent {
    uint8_t setup[8];
    uint8_t type;
    uint8_t pad[3];
};
enum : uint8_t { kFfsDisable = 3, kFfsSetup = 4 };

// The bulk thread drops what it does and starts over; returns once it has.
void AskReset(Service* s) {
    unsigned asked = ++s->resetsAsked;
    while (s->resetsDone.load() != asked && !s->quit) {
        pthread_kill(s->bulkThread, kWakeSignal);
        usleep(2000);
    }
}

void Answer(Service* s, const uint8_t setup[8]) {
    int ep0 = s->gadget->ep0;
    bool in = (setup[0] & 0x80) != 0;
    BotBridge scratch;  // the decision only: the bulk thread resets its own
    BotInit(&scratch, &s->habits);
    uint8_t reply = 0;
    ssize_t n = 0;
    switch (BotControl(&scratch, setup, &reply)) {
    case kBotControlData:
        n = write(ep0, &reply, 1);
        break;
    case kBotControlDone:
        AskReset(s);
        n = read(ep0, &reply, 0);  // the status stage
        break;
    case kBotControlStall:
        // The wrong direction on the control endpoint stalls it.
        n = in ? read(ep0, &reply, 0) : write(ep0, &reply, 0);
        break;
    }
    (void)n;
}

void* ServeControl(void* arg) {
    Service* s = static_cast<Service*>(arg);
    FfsEvent events[4];
    while (!s->quit) {
        ssize_t n = read(s->gadget->ep0, events, sizeof events);
        if (n < 0) {
            if (errno != EINTR) usleep(10000);
            continue;
        }
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
            if (events[i].type == kFfsSetup) Answer(s, events[i].setup);
            // Unplugged or unconfigured: the command in hand is gone.
            if (events[i].type == kFfsDisable) AskReset(s);
        }
    }
    return nullptr;
}

void StopThreads(Service* s) {
    s->quit = true;
    for (auto t : {std::make_pair(s->bulkStarted, &s->bulkThread),
                   std::make_pair(s->controlStarted, &s->controlThread)}) {
        if (!t.first) continue;
        // The wake signal until the thread has seen the end: a signal that
        // comes just before a wait begins is not seen by that wait.
        for (;;) {
            pthread_kill(*t.second, kWakeSignal);
            timespec limit;
            clock_gettime(CLOCK_REALTIME, &limit);
            limit.tv_nsec += 20000000;
            if (limit.tv_nsec >= 1000000000) {
                limit.tv_sec += 1;
                limit.tv_nsec -= 1000000000;
            }
            if (pthread_timedjoin_np(*t.second, nullptr, &limit) == 0) break;
        }
    }
    s->bulkStarted = s->controlStarted = false;
}

// ---- waiting for the kernel ------------------------------------------------------------

// Waits for a stop signal up to ms; true when one came.
bool Stopped(const sigset_t* stops, int ms) {
    timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    return sigtimedwait(stops, nullptr, &t) > 0;
}

// Until the kernel has the drive at an SG node (and its block node, when
// sr_mod is loaded); 0 then, 1 with a message.
int WaitForNodes(const UsbGadget* g, const sigset_t* stops, UsbAttachment* a, bool* stopped) {
    bool withSr = SimExists("/sys/module/sr_mod");
    uint64_t start = SimNowMicros();
    uint64_t sgSeen = 0;
    for (;;) {
        UsbFindAttachment(g, a);
        uint64_t now = SimNowMicros();
        if (!a->sg.empty() && sgSeen == 0) sgSeen = now;
        bool nodes = !a->sg.empty() && SimExists("/dev/" + a->sg) &&
                     (a->sr.empty() || SimExists("/dev/" + a->sr));
        bool late = sgSeen > 0 && now - sgSeen > kBlockNodeSeconds * 1000000ull;
        if (nodes && (!withSr || !a->sr.empty() || late)) return 0;
        uint64_t waited = now - start;
        if (waited > kEnumerateSeconds * 1000000ull && a->device.empty()) {
            Print("fwsim: the kernel did not enumerate the gadget on controller %s within %d s\n",
                  g->udc.c_str(), kEnumerateSeconds);
            return 1;
        }
        if (waited > kEnumerateSeconds * 1000000ull && !a->scsiHost) {
            // usb-storage leaves the IDs of some bridges to drivers of their own.
            if (a->driver.empty())
                Print("fwsim: no driver took the bridge %04x:%04x at %s: usb-storage leaves this ID "
                      "to another driver; give another --usb-id\n",
                      g->vendor, g->product, a->device.c_str());
            else
                Print("fwsim: %s took the bridge at %s but gave it no SCSI host\n",
                      a->driver.c_str(), a->device.c_str());
            return 1;
        }
        if (waited > kAttachSeconds * 1000000ull) {
            Print("fwsim: the kernel attached no SCSI device behind the bridge at %s within %d s%s\n",
                  a->device.c_str(), kAttachSeconds,
                  a->scsiDevice ? "" : " (its scan of the LUN failed)");
            return 1;
        }
        if (Stopped(stops, 50)) {
            *stopped = true;
            return 1;
        }
    }
}

}  // namespace

int SimServeUsb(const SimOptions* o) {
    if (SimCheckServeOptions(o) != 0 || UsbCheckKernel() != 0) return 1;
    SimDrive* servedDrive = SimServedDrive(o);
    if (!servedDrive) return 1;
    SimDrive& drive = *servedDrive;

    // SIGINT and SIGTERM end the service, and so does every other signal
    // that would end the process from outside, as for --serve; they are
    // taken by the main thread alone, when it waits.  The serving threads
    // take only the wake signal, which interrupts their endpoint I/O (no
    // SA_RESTART).
    sigset_t stops;
    SimHoldStopSignals(&stops);
    struct sigaction wake = {};
    wake.sa_handler = OnWake;
    sigaction(kWakeSignal, &wake, nullptr);

    static UsbGadget gadget;
    gadget = UsbGadget();
    gadget.vendor = o->usbVendor;
    gadget.product = o->usbProduct;
    static Service s;
    s.gadget = &gadget;
    s.drive = &drive;
    s.habits = o->habits;
    int status = 1;
    bool stopped = false;
    if (UsbMakeGadget(&gadget) == 0) {
        s.bulkStarted = pthread_create(&s.bulkThread, nullptr, ServeBulk, &s) == 0;
        s.controlStarted = pthread_create(&s.controlThread, nullptr, ServeControl, &s) == 0;
        UsbAttachment a;
        if (!s.bulkStarted || !s.controlStarted) {
            Print("fwsim: can't start the threads that serve the gadget\n");
        } else if (UsbBindGadget(&gadget) == 0 && WaitForNodes(&gadget, &stops, &a, &stopped) == 0) {
            char id[16];
            std::snprintf(id, sizeof id, "%04x:%04x", gadget.vendor, gadget.product);
            if (a.sr.empty())
                Print("fwsim: drive at /dev/%s behind USB bridge %s\n", a.sg.c_str(), id);
            else
                Print("fwsim: drive at /dev/%s (/dev/%s) behind USB bridge %s\n", a.sg.c_str(),
                      a.sr.c_str(), id);
            s.countFromNow = true;
            int signal = 0;
            while (sigwait(&stops, &signal) != 0) {}
            status = 0;
        }
    }
    if (stopped) Print("fwsim: stopped during set-up\n");
    // Unplugged first: the kernel's side lets go of the device, and the
    // threads' endpoint I/O ends.
    if (UsbUnbindGadget(&gadget) != 0) status = 1;
    StopThreads(&s);
    if (o->stats && status == 0) SimPrintServeStats(s.finished.load(), drive.busyMicros);
    if (UsbRemoveGadget(&gadget) != 0) status = 1;
    SimDriveClose(&drive);
    return status;
}

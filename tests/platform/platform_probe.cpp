// SPDX-License-Identifier: MIT
// Runs one piece of the Linux platform layer in a process of its own, for
// the tests that need a real standard input, a terminal or a refused port.
//
//   platform_probe port r8|r16|w8|w16 PORT   first drops CAP_SYS_RAWIO
//   platform_probe ticks                     one clock reading and key look (user break?)
//   platform_probe port grant PORT           GrantChannelPorts(PORT, 8), likewise
//   platform_probe tty return|exit|wait|hold|drive|pause|count  switches the
//                                            terminal on stdin; hold: the run's
//                                            signals held while it sends packet
//                                            commands; drive: held too, and
//                                            waits in the poll of a drive that
//                                            never answers; pause: held, and
//                                            waits for a drive that never gets
//                                            ready after the commit; count: one
//                                            pause for a drive becoming ready,
//                                            with the times the process slept
//   platform_probe drop FILE                 DropPrivileges, then who it is
//   platform_probe sgdrop FILE               the same with SgDropPrivileges
//                                            and a new file FILE
//   platform_probe output FILE               an output FILE begun, not
//                                            committed: waits for a signal
//   platform_probe churn FILE                outputs FILE begun and discarded
//                                            over and over until a signal
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atapi/drive.h"
#include "atapi/packet.h"
#include "atapi/run.h"
#include "atapi/transport.h"
#include "driver/readiness.h"
#include "platform/io_ports.h"
#include "platform/linux.h"
#include "platform/platform.h"

namespace {

// Without CAP_SYS_RAWIO neither ioperm() nor iopl() is granted, even to
// root, so the refusal is seen on every machine.
bool DropRawIo() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_SYS_RAWIO / 32].effective &= ~(1u << (CAP_SYS_RAWIO % 32));
    data[CAP_SYS_RAWIO / 32].permitted &= ~(1u << (CAP_SYS_RAWIO % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

int Port(const char* op, const char* portText) {
    if (!DropRawIo()) return 9;
    uint16_t port = static_cast<uint16_t>(std::strtoul(portText, nullptr, 16));
    if (std::strcmp(op, "r8") == 0) PortRead8(port);
    if (std::strcmp(op, "r16") == 0) PortRead16(port);
    if (std::strcmp(op, "w8") == 0) PortWrite8(port, 0);
    if (std::strcmp(op, "w16") == 0) PortWrite16(port, 0);
    if (std::strcmp(op, "grant") == 0 && GrantChannelPorts(port, 8) != Result::kDone) return 1;
    Print("port access granted\n");
    return 0;
}

void TenMilliseconds(Drive*, const PacketRequest*, PacketOutcome* outcome) {
    usleep(10000);
    outcome->status = PacketStatus::kGood;
}
const PacketOps kTenMillisecondDrive = {"probe", nullptr, TenMilliseconds, nullptr};

// A drive that answers every command at once with "becoming ready"
// (02/04/01), after the first `readyAfter` ones (-1: never).
int readyAfter = -1;
void BecomingReady(Drive*, const PacketRequest*, PacketOutcome* outcome) {
    *outcome = PacketOutcome{};
    if (readyAfter >= 0 && readyAfter-- == 0) {
        readyAfter = 0;
        outcome->status = PacketStatus::kGood;
        return;
    }
    outcome->status = PacketStatus::kCheck;
    outcome->senseLength = 18;
    outcome->sense[0] = 0x70;
    outcome->sense[2] = 0x02;
    outcome->sense[12] = 0x04;
    outcome->sense[13] = 0x01;
}
const PacketOps kBecomingReadyDrive = {"probe", nullptr, BecomingReady, nullptr};

long VoluntarySwitches() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

int Terminal(const char* end) {
    IgnoreBrokenPipe();  // as every run starts
    KeyWaiting();
    struct termios now;
    if (tcgetattr(STDIN_FILENO, &now) != 0) return 9;
    Print("icanon=%d echo=%d\n", (now.c_lflag & ICANON) != 0, (now.c_lflag & ECHO) != 0);
    bool driveWait = std::strcmp(end, "drive") == 0;
    bool pause = std::strcmp(end, "pause") == 0 || std::strcmp(end, "count") == 0;
    bool hold = driveWait || pause || std::strcmp(end, "hold") == 0;
    if (hold) HoldSignals();
    Print("ready\n");
    if (std::strcmp(end, "exit") == 0) ExitProcess(0);
    if (driveWait) {
        // Only a key or a held signal ends the wait before its twenty
        // seconds: the node is a pipe nobody writes to.
        int node[2];
        if (pipe(node) != 0) return 9;
        RunContext run = {RunMode::kNormal, false};
        for (int i = 0; i < 2; ++i) {
            if (WaitForNode(node[0], 20000) != 0) return 8;
            LookForHeldSignal(&run);
            if (LookForKey(&run)) ExitProcess(EndOfRun(&run, 0));
        }
        return 3;
    }
    if (pause) {
        // The drive through the kernel is paused for.  pause: after the
        // commit, a drive that never answers (a minute of pauses); count:
        // before the update, one pause of a second, and how often the
        // process slept in it.
        RunContext run = {RunMode::kNormal, false};
        Drive drive = {&kBecomingReadyDrive, nullptr, &run};
        if (std::strcmp(end, "pause") == 0) {
            const uint8_t before[48] = {};
            ShowDriveAfterCommit(&drive, before, before);
            ExitProcess(EndOfRun(&run, 0));
        }
        readyAfter = 1;
        long switches = VoluntarySwitches();
        uint32_t started = ReadSteadyTicks();
        bool ready = false;
        Result r = ClearUnitAttention(&drive, &ready);
        uint32_t ticks = ReadSteadyTicks() - started;
        Print("%s after %u ticks, slept %ld times\n", r == Result::kDone ? "ready" : "not ready", ticks,
              VoluntarySwitches() - switches);
        return 0;
    }
    if (hold) {
        // A run talking to a drive whose every command takes 10 ms: the
        // run's own packet path acts on a held signal before the next
        // command, and the run ends as the programs end theirs.
        RunContext run = {RunMode::kNormal, false};
        Drive drive = {&kTenMillisecondDrive, nullptr, &run};
        const uint8_t testUnitReady[kPacketSize] = {};
        for (int i = 0; i < 1000; ++i) {
            if (ExecutePacket(&drive, 100, testUnitReady, nullptr, nullptr).result == Result::kBreak)
                ExitProcess(EndOfRun(&run, 0));
        }
        return 3;
    }
    if (std::strcmp(end, "wait") == 0) {
        // Until a key, a signal or ten seconds.
        RunContext run = {RunMode::kNormal, false};
        for (int i = 0; i < 1000; ++i) {
            ReadTicks(&run);
            if (LookForKey(&run)) ExitProcess(EndOfRun(&run, 0));
            usleep(10000);
        }
        return 3;
    }
    return 0;
}

// Prints the process's ids and capability sets as /proc shows them, then
// makes FILE.  sg: the drop before an SG node is opened.
int Drop(const char* file, bool sg) {
    if (sg ? SgDropPrivileges() != 0 : DropPrivileges() != Result::kDone) return 1;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 9;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Uid:", 4) == 0 || std::strncmp(line, "Gid:", 4) == 0 ||
            std::strncmp(line, "Groups:", 7) == 0 || std::strncmp(line, "Cap", 3) == 0 ||
            std::strncmp(line, "NoNewPrivs:", 11) == 0)
            Print("%s", line);
    }
    std::fclose(status);
    OutputFile out;
    if (CreateOutputFile(&out, file) != Result::kDone || CommitOutputFile(&out) != Result::kDone) return 8;
    return 0;
}

// An output whose temporary is written and open while the process waits
// (ten seconds at most) for a signal to end it.
int Output(const char* file) {
    IgnoreBrokenPipe();  // as every run starts
    OutputFile out;
    if (CreateOutputFile(&out, file) != Result::kDone || WriteOutputFile(&out, "x", 1) != Result::kDone) return 8;
    Print("ready\n");
    for (int i = 0; i < 1000; ++i) usleep(10000);
    DiscardOutputFile(&out);
    return 3;
}

// Outputs begun and given up, one after the other (five seconds at most),
// for a signal to come at any moment of their making.
int Churn(const char* file) {
    IgnoreBrokenPipe();
    Print("ready\n");
    for (int i = 0; i < 100000; ++i) {
        OutputFile out;
        if (CreateOutputFile(&out, file) != Result::kDone) return 8;
        DiscardOutputFile(&out);
    }
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "port") == 0) return Port(argv[2], argv[3]);
    if (argc == 2 && std::strcmp(argv[1], "ticks") == 0) {
        RunContext run = {RunMode::kNormal, false};
        ReadTicks(&run);
        if (LookForKey(&run)) ExitProcess(EndOfRun(&run, 0));
        Print("no key\n");
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "tty") == 0) return Terminal(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "drop") == 0) return Drop(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "sgdrop") == 0) return Drop(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "output") == 0) return Output(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "churn") == 0) return Churn(argv[2]);
    return 2;
}

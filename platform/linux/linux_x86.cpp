// SPDX-License-Identifier: MIT
// The real machine under Linux: IDE ports through ioperm(), the steady clock
// and the wait for a key (the keyboard and the exit: platform/machine_keys.cpp;
// the machine itself: platform/linux/linux_system.cpp).
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/linux/linux.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/system_machine.h"

#if FWOPX_HAVE_PORTS
#include <sys/io.h>
#else
#pragma message("I/O port access is not available on this processor: fwopx and fwid will refuse to touch the drive")
#endif

// ---- IDE ports ----------------------------------------------------------

namespace {

#if FWOPX_HAVE_PORTS
// One bit per port of the 64 K I/O space: set once access to it is granted.
// A run asks for its channel's ports before the first access; a port used
// without that is asked for on its first access, so a run that never
// touches the drive needs no privilege.
uint8_t portGranted[0x10000 / 8];

bool Granted(unsigned port) { return (portGranted[port >> 3] >> (port & 7)) & 1; }

// The ports first .. first + count - 1 (those within the port space) noted
// as granted, or as given back.
void MarkGranted(unsigned first, unsigned count, bool granted) {
    for (unsigned p = first; p < first + count && p < 0x10000u; ++p) {
        uint8_t bit = static_cast<uint8_t>(1u << (p & 7));
        portGranted[p >> 3] = static_cast<uint8_t>(granted ? portGranted[p >> 3] | bit
                                                           : portGranted[p >> 3] & ~bit);
    }
}

// ioperm() reaches the whole port space on every kernel since 2.6.8, so
// the I/O privilege level (iopl), which opens all 65,536 ports at once, is
// never asked for.
int Grant(unsigned first, unsigned count) {
    if (first + count > 0x10000u) count = 0x10000u - first;
    if (ioperm(first, count, 1) != 0) {
        Print("can't access I/O port 0x%X: root (CAP_SYS_RAWIO) is needed\n", first);
        return 1;
    }
    MarkGranted(first, count, true);
    return 0;
}

void RequestAccess(uint16_t port, unsigned width) {
    unsigned last = port + width - 1u;
    if (Granted(port) && (last > 0xFFFF || Granted(last))) return;
    if (Grant(port, width) != 0) RealExit(nullptr, 1);
}
#endif

}  // namespace

#if FWOPX_HAVE_PORTS
const char* LinuxPortsRefusal(void*) { return nullptr; }
uint8_t LinuxPortRead8(void*, uint16_t port) {
    RequestAccess(port, 1);
    return inb(port);
}
uint16_t LinuxPortRead16(void*, uint16_t port) {
    RequestAccess(port, 2);
    return inw(port);
}
void LinuxPortWrite8(void*, uint16_t port, uint8_t value) {
    RequestAccess(port, 1);
    outb(value, port);
}
void LinuxPortWrite16(void*, uint16_t port, uint16_t value) {
    RequestAccess(port, 2);
    outw(value, port);
}
Result LinuxGrantChannelPorts(void*, uint16_t first, uint16_t count) {
    if (Grant(first, count) != 0) return Result::kFailed;
    // Privileged now, the process sees the machine's claims in full: the
    // ports must be an IDE controller's that no kernel driver holds.
    if (CheckChannelOwner(first, "/proc", "/sys") != 0) {
        ioperm(first, count, 0);
        MarkGranted(first, count, false);
        return Result::kFailed;
    }
    return DropPrivilegesBut(0) == 0 ? Result::kDone : Result::kFailed;
}
#else
const char* LinuxPortsRefusal(void*) { return "I/O port access is not available on this processor"; }
#endif

// ---- privileges -----------------------------------------------------------

namespace {

// A decimal user or group id, as sudo puts it into the environment.
bool ParseId(const char* text, unsigned long* id) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    *id = std::strtoul(text, &end, 10);
    return errno == 0 && *end == '\0' && *id < 0xFFFFFFFFul;
}

}  // namespace

int DropPrivilegesBut(uint32_t keep) {
    RunPrivilegedLastAct();
    // Only what the process holds can be kept.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct kept[_LINUX_CAPABILITY_U32S_3] = {};
    if (keep != 0 && syscall(SYS_capget, &header, kept) == 0) keep &= kept[0].permitted;
    else keep = 0;
    // Nothing that runs later, in this process or one it starts, may gain a
    // privilege back; the bounding set is emptied while CAP_SETPCAP is
    // still held (without it there is nothing in it to fear).
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (cap >= 32 || ((keep >> cap) & 1u) == 0) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    // The capabilities kept survive the change of user.
    if (keep != 0) prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // Started through sudo: from now on the user who ran it, so that the
    // files the run makes are that user's.  Only root can switch.
    unsigned long uid, gid;
    if (getuid() == 0 && ParseId(std::getenv("SUDO_UID"), &uid) &&
        ParseId(std::getenv("SUDO_GID"), &gid)) {
        gid_t group = static_cast<gid_t>(gid);
        if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0 ||
            setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid), static_cast<uid_t>(uid)) != 0) {
            Print("can't become user %lu, who started sudo\n", uid);
            return 1;
        }
    }
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    std::memset(kept, 0, sizeof kept);
    kept[0].effective = kept[0].permitted = keep;
    if (syscall(SYS_capset, &header, kept) != 0) {
        Print("can't give up the process's capabilities\n");
        return 1;
    }
    return 0;
}

// ---- clock --------------------------------------------------------------

uint32_t LinuxSteadyTicks(void*) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 100u +
                                 static_cast<uint64_t>(now.tv_nsec) / 10000000u);
}

// The keyboard and the exit: platform/machine_keys.cpp.  The wait for a key
// is the drive waits' own poll (platform/posix/wait.cpp), with no node in it.
void LinuxWaitForKey(void*, uint32_t waitMs) { WaitForNode(-1, waitMs < 0x7FFFFFFFu ? static_cast<int>(waitMs) : 0x7FFFFFFF); }

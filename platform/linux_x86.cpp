// The real machine under Linux: IDE ports through ioperm(), the time of day
// from the system clock, and the keyboard on standard input.
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define FWOPX_HAVE_PORTS 1
#else
#pragma message("I/O port access is not available on this processor: fwopx and fwid will refuse to touch the drive")
#define FWOPX_HAVE_PORTS 0
#endif

#include "platform/platform.h"

// ---- IDE ports ----------------------------------------------------------

namespace {

#if FWOPX_HAVE_PORTS
// One bit per port of the 64 K I/O space: set once access to it is granted.
// Permission is asked for on the first access to a port, so a run that never
// touches the drive needs no privilege.
uint8_t portGranted[0x10000 / 8];

bool Granted(unsigned port) { return (portGranted[port >> 3] >> (port & 7)) & 1; }

void RequestAccess(uint16_t port, unsigned width) {
    unsigned last = port + width - 1u;
    if (Granted(port) && (last > 0xFFFF || Granted(last))) return;
    if (last > 0xFFFF) last = 0xFFFF;
    unsigned count = last - port + 1u;
    // Kernels before 2.6.8 give ioperm() only the ports up to 0x3FF; above
    // that the whole space comes with I/O privilege level 3.
    bool ok = ioperm(port, count, 1) == 0 || (last > 0x3FF && iopl(3) == 0);
    if (!ok) {
        Print("can't access I/O port 0x%X: root (CAP_SYS_RAWIO) is needed\n", port);
        ExitProcess(1);
    }
    for (unsigned p = port; p <= last; ++p)
        portGranted[p >> 3] = static_cast<uint8_t>(portGranted[p >> 3] | 1u << (p & 7));
}
#else
[[noreturn]] void NoPorts() {
    Print("I/O port access is not available on this processor\n");
    ExitProcess(1);
}
#endif

}  // namespace

#if FWOPX_HAVE_PORTS
uint8_t PortRead8(uint16_t port) {
    RequestAccess(port, 1);
    return inb(port);
}
uint16_t PortRead16(uint16_t port) {
    RequestAccess(port, 2);
    return inw(port);
}
void PortWrite8(uint16_t port, uint8_t value) {
    RequestAccess(port, 1);
    outb(value, port);
}
void PortWrite16(uint16_t port, uint16_t value) {
    RequestAccess(port, 2);
    outw(value, port);
}
#else
uint8_t PortRead8(uint16_t) { NoPorts(); }
uint16_t PortRead16(uint16_t) { NoPorts(); }
void PortWrite8(uint16_t, uint8_t) { NoPorts(); }
void PortWrite16(uint16_t, uint16_t) { NoPorts(); }
#endif

// ---- clock --------------------------------------------------------------

void ReadTimeOfDay(TimeOfDay* now) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    now->hours = static_cast<uint8_t>(tm.tm_hour);
    now->minutes = static_cast<uint8_t>(tm.tm_min);
    // A leap second shows as :60; the tick count stays within the day.
    now->seconds = static_cast<uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    now->hundredths = static_cast<uint8_t>(tv.tv_usec / 10000);
}

// ---- keyboard -----------------------------------------------------------
// The terminal on standard input (platform/terminal.cpp).

int KeyWaiting() { return TerminalKeyWaiting(); }

int ReadKeyNoEcho() { return TerminalReadKey(); }

void ExitProcess(int status) {
    TerminalRestore();
    std::exit(status);
}

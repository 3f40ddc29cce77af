// The IDE register map of the chosen channel, the transport's debug level,
// and the clock of hundredths of a second that every wait is timed with.
#include "atapi/ports.h"

#include "platform/platform.h"

IdePortMap IdePorts;
int16_t DebugLevel;

void SetPortBase(uint16_t portBase, int16_t isMaster) {
    // 16-bit arithmetic throughout: a base near the top of the I/O space
    // wraps as the hardware address lines do.
    auto at = [portBase](unsigned offset) { return static_cast<uint16_t>(portBase + offset); };
    IdePorts.dataPort = at(0);
    IdePorts.errorPort = at(1);
    IdePorts.featuresPort = at(1);
    IdePorts.reasonPort = at(2);
    IdePorts.byteCountPort = at(4);
    IdePorts.selectPort = at(6);
    IdePorts.statusPort = at(7);
    IdePorts.commandPort = at(7);
    IdePorts.altStatusPort = at(0x206);
    IdePorts.controlPort = at(0x206);
    IdePorts.isMaster = isMaster;
}

void SetDebugLevel(int16_t level) { DebugLevel = level; }

uint32_t ReadTicks() {
    TimeOfDay now;
    ReadTimeOfDay(&now);
    uint32_t ticks = now.hours * 360000u + now.minutes * 6000u + now.seconds * 100u +
                     now.hundredths;
    // The one place the keyboard is looked at: a key pressed while we wait
    // on the drive ends the run, and every key already typed is eaten so
    // none reaches the shell.
    if (KeyWaiting()) {
        Print("user break\n");
        ReadKeyNoEcho();
        while (KeyWaiting()) ReadKeyNoEcho();
        ExitProcess(1);
    }
    if (DebugLevel != 0) return 1;
    return ticks;
}

uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
    // The time of day starts again at 0 at midnight.
    if (now < start) return kTicksPerDay - start + now;
    return now - start;
}

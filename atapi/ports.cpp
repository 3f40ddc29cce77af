// The IDE register map of the chosen channel, the transport's debug level,
// and the clock of hundredths of a second that every wait is timed with.
#include "atapi/ports.h"

#include "platform/io_ports.h"
#include "platform/platform.h"
#include "platform/run_mode.h"

namespace {
}

IdePortMap IdePorts;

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
    IdePorts.isMaster = isMaster;
}

uint16_t CheckPortBase(uint16_t portBase) {
    const char* form = nullptr;
    if (portBase == 0) {
        form = "give the hex digits alone, e.g. -$1F0";  // -$0x1F0 reads as 0
    } else if (portBase < 0x100) {
        form = "the ports below 100 are the PC's own (interrupt and DMA controllers, timer); "
               "an IDE channel is e.g. -$1F0 or -$170";
    } else if (portBase % 8 != 0) {
        // A multiple of 8 is at most 0xFFF8: its eight ports end at 0xFFFF
        // at the latest, never wrapping to port 0.
        form = "an IDE channel's base is a multiple of 8, e.g. -$1F0 or -$170";
    } else if (portBase + 7u >= 0xCF8 && portBase <= 0xCFF) {
        form = "CF8-CFF are the PCI configuration ports; an IDE channel is e.g. -$1F0 or -$170";
    }
    if (form == nullptr) return 0;
    Print("port base %X refused: %s\n", portBase, form);
    return 1;
}

uint16_t OpenChannel(uint16_t portBase, int16_t isMaster) {
    SetPortBase(portBase, isMaster);
    if (CurrentRunMode() == RunMode::kDryRun) return 0;  // no port is touched: any base will do
    if (CheckPortBase(portBase) != 0) return 1;
    if (GrantChannelPorts(portBase, 8) != 0) return 1;
    HoldSignals();
    return 0;
}

namespace {

bool userBreak;

}  // namespace

bool UserBreakSeen() { return userBreak; }
void NoteUserBreak() { userBreak = true; }
void ClearUserBreak() { userBreak = false; }

uint32_t ReadTicks() {
    TimeOfDay now;
    ReadTimeOfDay(&now);
    uint32_t ticks = now.hours * 360000u + now.minutes * 6000u + now.seconds * 100u +
                     now.hundredths;
    // The one place the keyboard is looked at: a key pressed while we wait
    // on the drive ends the run, and every key already typed is eaten so
    // none reaches the shell.
    if (KeyWaiting()) {
        ReadKeyNoEcho();
        while (KeyWaiting()) ReadKeyNoEcho();
        NoteUserBreak();
    }
    if (CurrentRunMode() != RunMode::kNormal) return 1;
    return ticks;
}

uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
    // The time of day starts again at 0 at midnight.
    if (now < start) return kTicksPerDay - start + now;
    return now - start;
}

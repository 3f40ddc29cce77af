// The platform functions over the simulated machine, in place of the real
// ports, system clock and terminal.
#include "sim/sim_platform.h"

#include <cstdlib>

#include "platform/platform.h"

namespace {

SimMachine* attached;

SimMachine* Machine() {
    static SimMachine empty;  // nothing attached: a floating bus, a still clock
    return attached ? attached : &empty;
}

}  // namespace

void SimAttach(SimMachine* machine) { attached = machine; }
SimMachine* SimAttached() { return attached; }

void SimShutdown(SimMachine* machine) {
    for (SimDrive* d : machine->channel.position) {
        if (d) SimDriveClose(d);
    }
}

uint8_t PortRead8(uint16_t port) { return SimPortRead8(&Machine()->channel, port); }
uint16_t PortRead16(uint16_t port) { return SimPortRead16(&Machine()->channel, port); }
void PortWrite8(uint16_t port, uint8_t value) { SimPortWrite8(&Machine()->channel, port, value); }
void PortWrite16(uint16_t port, uint16_t value) { SimPortWrite16(&Machine()->channel, port, value); }

void ReadTimeOfDay(TimeOfDay* now) {
    uint32_t ticks = SimTicksOfDay(&Machine()->channel);
    now->hours = static_cast<uint8_t>(ticks / 360000);
    now->minutes = static_cast<uint8_t>(ticks / 6000 % 60);
    now->seconds = static_cast<uint8_t>(ticks / 100 % 60);
    now->hundredths = static_cast<uint8_t>(ticks % 100);
}

int KeyWaiting() {
    SimMachine* m = Machine();
    return m->keysTaken < m->keyTimes.size() && m->keyTimes[m->keysTaken] <= m->channel.now;
}

int ReadKeyNoEcho() {
    if (!KeyWaiting()) return 0;
    ++Machine()->keysTaken;
    return ' ';
}

void ExitProcess(int status) {
    SimShutdown(Machine());
    std::exit(status);
}

// Placeholder until the driver lands.
#include "driver/fwopx.h"
#include "platform/platform.h"

int FwopxMain(char**) {
    Print("Flash Write for OPX4DISC %s\n", "980402");
    return 1;
}

// Placeholder until fwid lands.
#include "driver/fwid.h"
#include "platform/platform.h"

int FwidMain(char**) {
    Print("fwid not built yet\n");
    return 1;
}

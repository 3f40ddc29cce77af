// A planted breach for the include check's own test: never built.
#include "driver/fwopx.h"
#  include "update/microcode.h"
#include <cstdint>
#include "atapi/packet.h"

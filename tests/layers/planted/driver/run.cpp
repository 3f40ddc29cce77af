// A planted breach for the include check's own test: never built.
#include "driver/settings.h"
#include "image/layout.h"
#include "atapi/packet.h"
#include "update/microcode.h"
#include "platform/platform.h"
#include "sim/drive.h"
#include "platform/passthrough.h"
#include "platform/linux/linux.h"
#include <windows.h>

// A planted breach for the include check's own test: never built.
#include "atapi/packet.h"
#include "atapi/internal.h"
#include "image/layout.h"
#include "driver/settings.h"
#include <scsi/sg.h>
#include "platform/linux.h"

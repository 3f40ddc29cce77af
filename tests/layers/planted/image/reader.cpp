// A planted breach for the include check's own test: never built.
#include "image/databuffer.h"
#include "platform/platform.h"
#include "driver/settings.h"
#include "fwopx_version.h"
#include <linux/fs.h>
#include <sys/io.h>
#include <ntddscsi.h>
#include "platform/windows.h"

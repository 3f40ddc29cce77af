// A planted breach for the include check's own test: never built.
#include "atapi/internal.h"
#include "image/layout.h"
#include <cstdio>
#include <Winioctl.h>
#include "platform/posix/posix.h"

// A planted breach for the include check's own test: never built.
#include "platform/platform.h"
#include "image/header.h"

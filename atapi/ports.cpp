// Placeholder until the transport lands.
#include "atapi/ports.h"

IdePortMap IdePorts;
int16_t DebugLevel;

void SetPortBase(uint16_t, int16_t) {}
void SetDebugLevel(int16_t level) { DebugLevel = level; }
uint32_t ReadTicks() { return 1; }
uint32_t ElapsedTicks(uint32_t start, uint32_t now) { return now - start; }

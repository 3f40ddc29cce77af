// Placeholder: the Linux platform layer (ports, clock, keyboard) lands with
// the ATAPI transport.
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "platform/platform.h"

uint8_t PortRead8(uint16_t) { return 0xFF; }
uint16_t PortRead16(uint16_t) { return 0xFFFF; }
void PortWrite8(uint16_t, uint8_t) {}
void PortWrite16(uint16_t, uint16_t) {}
void ReadTimeOfDay(TimeOfDay* now) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    now->hours = static_cast<uint8_t>(tm.tm_hour);
    now->minutes = static_cast<uint8_t>(tm.tm_min);
    now->seconds = static_cast<uint8_t>(tm.tm_sec);
    now->hundredths = static_cast<uint8_t>(tv.tv_usec / 10000);
}
int KeyWaiting() { return 0; }
int ReadKeyNoEcho() { return 0; }
void ExitProcess(int status) { std::exit(status); }

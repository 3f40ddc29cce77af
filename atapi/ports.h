// The IDE task-file registers of the chosen channel and the clock every
// wait on the drive is timed with.
#pragma once
#include <cstdint>

struct IdePortMap {
    uint16_t dataPort;       // base + 0   Data (16-bit)
    uint16_t errorPort;      // base + 1   Error (read)
    uint16_t featuresPort;   // base + 1   Features (write)
    uint16_t reasonPort;     // base + 2   Interrupt Reason
    uint16_t byteCountPort;  // base + 4   Byte Count Low; High is + 1
    uint16_t selectPort;     // base + 6   Drive/Device Select
    uint16_t statusPort;     // base + 7   Status (read)
    uint16_t commandPort;    // base + 7   Command (write)
    int16_t isMaster;        // non-zero: select 0xA0, else 0xB0
};

extern IdePortMap IdePorts;

enum : uint32_t { kTicksPerDay = 8640000 };  // hundredths in 24 hours

void SetPortBase(uint16_t portBase, int16_t isMaster);
// 0 when portBase can be an IDE channel's command block: a multiple of 8,
// from 0x100 on, its eight ports below 0x10000 and clear of the PCI
// configuration ports 0xCF8-0xCFF.  Else 1, with one line that names the
// base and shows the right form.
uint16_t CheckPortBase(uint16_t portBase);
// The channel for a run: the register map set, and, unless this is a dry
// run, the base checked, exactly its eight ports asked for (every other
// privilege then given up) and SIGINT, SIGTERM, SIGHUP and SIGQUIT held
// from here to the end of the run.  Nothing is touched before.  0 ready;
// 1 refused, with its message.
uint16_t OpenChannel(uint16_t portBase, int16_t isMaster);
// A user break: a key pressed while the run waits on the drive, or a held
// signal acted on before the next packet command.  Once noted it stays to
// the end of the run (ClearUserBreak starts one afresh): every wait and
// command seeing it returns at once, printing nothing more, and the driver
// ends the run with "user break" and status 1.
bool UserBreakSeen();
void NoteUserBreak();
void ClearUserBreak();
// Time of day in hundredths of a second (1 in debug and dry-run modes).
// A key waiting is a user break, and every key typed is eaten.
uint32_t ReadTicks();
// now - start in ticks; a reading taken after midnight counts on from the
// one before it instead of wrapping to some 42 million seconds.
uint32_t ElapsedTicks(uint32_t start, uint32_t now);

// SPDX-License-Identifier: MIT
// The ATAPI transport against a device that answers whatever the fuzz input
// says: every register read (Status, Interrupt Reason, Byte Count, Error,
// data words) takes the next bytes of the input, and once the input is used
// up the bus floats (0xFF, 0xFFFF) as on an empty channel.  The clock moves
// on (1 to 128 ticks, as the input says) with every port access and every
// reading of the time, so each wait ends by its time-out if nothing else
// ends it.
//
// Key presses: the input may schedule one or more keys after so many port
// accesses and clock readings; and in debug mode, a while after the input is
// used up, a key is pressed, which is the only thing that ends the waits of
// debug mode on a drive that never answers.  A key is a user break, which
// comes back as the result of the operation: the target checks that every
// key was consumed and that nothing was printed after the last one was
// read.  Nothing under test may end the process: ExitProcess jumps back to
// the target, which fails the input.
//
// Input layout (missing bytes read as 0):
//   0      operation: ExecutePacket, or one of the four vendor commands
//   1      flags: run mode (bits 0-1), master (bit 2), key press (bit 3),
//          clock starts just before midnight (bit 4), ticks per event
//          (bits 5-7: 1, 2, 4 ... 128)
//   2-3    when a key is pressed, in clock events after the start;
//   4      how many keys
//   5-6    port base
//   then the operation's own arguments, then the register values.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "atapi/packet.h"
#include "atapi/ports.h"
#include "atapi/run.h"
#include "driver/settings.h"
#include "image/databuffer.h"
#include "platform/io_ports.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/packet_code.h"
#include "update/microcode.h"

namespace {

// ---- the device -------------------------------------------------------

struct Device {
    const uint8_t* input;
    size_t size;
    size_t pos;
    uint32_t clock;          // ticks since midnight
    uint32_t steady;         // the same clock, run on past midnight
    uint32_t step;           // ticks the clock moves with every event
    uint32_t events;         // port accesses and clock readings so far
    uint32_t portAccesses;
    uint32_t pressAt;        // event count of the scheduled key press
    int keysToPress;         // keys the press brings
    int keysWaiting;
    bool lateKeyPressed;
    uint32_t exhaustedAt;    // event count at which the input ran out
    bool exhausted;
    uint16_t base;
    uint16_t packetWords[6];  // the first words written to the Data register
    uint32_t dataWrites;
};

Device dev;

// The run and the drive of one input: the IDE registers at the input's base.
RunContext fuzzRun = {RunMode::kNormal, false};
IdePortMap fuzzPorts;
Drive fuzzDrive = {};

// The 0x206 ports and base + 3 are never used by the transport.
bool IsTaskFilePort(uint16_t port) {
    uint16_t offset = static_cast<uint16_t>(port - dev.base);
    return offset <= 7 && offset != 3;
}

void Tick() {
    ++dev.events;
    dev.clock = (dev.clock + dev.step) % kTicksPerDay;
    dev.steady += dev.step;
}

void PortAccess() {
    FUZZ_CHECK(fuzzRun.mode != RunMode::kDryRun);  // a dry run touches no port
    ++dev.portAccesses;
    Tick();
}

uint8_t NextByte() {
    if (dev.pos < dev.size) return dev.input[dev.pos++];
    if (!dev.exhausted) {
        dev.exhausted = true;
        dev.exhaustedAt = dev.events;
    }
    return 0xFF;
}

// In debug mode, where no time-out fires, a key comes this many events
// after the input ran out: nothing else ends a wait on a silent drive there.
// In the normal mode every wait on the floating bus ends by its time-out.
const uint32_t kLateKeyEvents = 2000;

jmp_buf exitJump;

// Output of the run, kept in a memory file standing in for standard output.
int outputFd = -1;

void ResetOutput() {
    std::fflush(stdout);
    if (outputFd < 0) return;
    if (::ftruncate(1, 0) != 0) FuzzFailed("ftruncate", __FILE__, __LINE__);
    ::lseek(1, 0, SEEK_SET);
}

// ---- the input --------------------------------------------------------

struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint16_t Word() {
        uint16_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }
};

enum Operation { kExecute, kProgramChange, kWrite, kRead, kSynchronize, kOperations };

}  // namespace

// ---- the platform functions the transport calls -----------------------

uint8_t PortRead8(uint16_t port) {
    FUZZ_CHECK(IsTaskFilePort(port));
    PortAccess();
    return NextByte();
}

uint16_t PortRead16(uint16_t port) {
    FUZZ_CHECK(port == dev.base);
    PortAccess();
    uint16_t low = NextByte();
    return static_cast<uint16_t>(NextByte() << 8 | low);
}

void PortWrite8(uint16_t port, uint8_t value) {
    FUZZ_CHECK(IsTaskFilePort(port));
    PortAccess();
    if (port == static_cast<uint16_t>(dev.base + 7)) FUZZ_CHECK(value == 0xA0);  // PACKET only
}

void PortWrite16(uint16_t port, uint16_t value) {
    FUZZ_CHECK(port == dev.base || port == static_cast<uint16_t>(dev.base + 4));
    PortAccess();
    if (port == dev.base && dev.dataWrites < 6) dev.packetWords[dev.dataWrites] = value;
    if (port == dev.base) ++dev.dataWrites;
}

void ReadTimeOfDay(TimeOfDay* now) {
    Tick();
    uint32_t t = dev.clock;
    now->hours = static_cast<uint8_t>(t / 360000);
    now->minutes = static_cast<uint8_t>(t / 6000 % 60);
    now->seconds = static_cast<uint8_t>(t / 100 % 60);
    now->hundredths = static_cast<uint8_t>(t % 100);
}

uint32_t ReadSteadyTicks() {
    Tick();
    return dev.steady;
}

// The fuzz device's channel needs no privilege.
const char* ChannelPortsRefusal() { return nullptr; }
Result GrantChannelPorts(uint16_t, uint16_t) { return Result::kDone; }

int KeyWaiting() {
    if (dev.keysToPress > 0 && dev.events >= dev.pressAt) {
        dev.keysWaiting += dev.keysToPress;
        dev.keysToPress = 0;
    }
    if (fuzzRun.mode != RunMode::kNormal && dev.exhausted && !dev.lateKeyPressed &&
        dev.events - dev.exhaustedAt > kLateKeyEvents) {
        dev.keysWaiting += 1;
        dev.lateKeyPressed = true;
    }
    return dev.keysWaiting > 0;
}

// The wait lasts its whole time on the device's clocks, unless a key waits.
void WaitForKey(uint32_t waitMs) {
    Tick();
    if (KeyWaiting()) return;
    uint32_t ticks = waitMs / 10 + (waitMs % 10 != 0);
    dev.clock = static_cast<uint32_t>((static_cast<uint64_t>(dev.clock) + ticks) % kTicksPerDay);
    dev.steady += ticks;
}

// Output written when the last key was read: a user break prints nothing
// after it (the driver prints "user break").
off_t outputAtKey = -1;

int ReadKeyNoEcho() {
    FUZZ_CHECK(dev.keysWaiting > 0);  // a key read must not block
    --dev.keysWaiting;
    std::fflush(stdout);
    outputAtKey = ::lseek(1, 0, SEEK_CUR);
    return 'x';
}

void ExitProcess(int) {
    std::longjmp(exitJump, 1);
}

// ---- the target -------------------------------------------------------

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ScratchDir();
    if (getenv("FWOPX_FUZZ_VERBOSE") == nullptr) {
        outputFd = ::memfd_create("fwopx-fuzz-output", 0);
        if (outputFd >= 0) {
            std::fflush(stdout);
            ::dup2(outputFd, 1);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Cursor in = {data, size, 0};
    int operation = in.Byte() % kOperations;
    uint8_t flags = in.Byte();
    int16_t mode = static_cast<int16_t>(flags & 3) == 3 ? 0 : static_cast<int16_t>(flags & 3);
    int16_t isMaster = (flags & 4) != 0;
    uint16_t pressAfter = in.Word();
    uint8_t keys = in.Byte();
    uint16_t base = in.Word();

    dev = Device();
    dev.base = base;
    dev.step = 1u << (flags >> 5);
    dev.clock = (flags & 0x10) != 0 ? kTicksPerDay - 1 - (pressAfter & 0x3FF) : 4320000;
    dev.steady = dev.clock;
    if ((flags & 8) != 0) {
        dev.pressAt = pressAfter;
        dev.keysToPress = 1 + keys % 3;
    }
    fuzzRun = RunContext{static_cast<RunMode>(mode), false};
    SetPortBase(&fuzzPorts, base, isMaster);
    fuzzDrive = IdeDrive(&fuzzPorts, &fuzzRun);
    ResetOutput();
    outputAtKey = -1;

    // Arguments of the operation; the buffers are sized exactly, so that
    // any access past their ends is seen by AddressSanitizer.
    uint8_t packet[12];
    for (uint8_t& b : packet) b = in.Byte();
    uint32_t timeout = in.Word() % 20000;  // the longest the commands use is 18,000
    uint8_t which = in.Byte();
    uint32_t outCapacity = in.Word() % 2400;
    uint32_t outLength = outCapacity == 0 ? 0 : in.Word() % (outCapacity + 1);
    uint32_t inCapacity = in.Word() % 2400;
    uint32_t tail = 1 + in.Word() % 3000;  // bytes from the address to the image's end

    std::vector<uint8_t> outStore(outCapacity), inStore(inCapacity);
    for (size_t i = 0; i < outStore.size(); ++i) outStore[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> outCopy = outStore;
    DataBuffer outBuffer = {outCapacity, outLength, outStore.data()};
    DataBuffer inBuffer = {inCapacity, 0x5A5A, inStore.data()};

    // The vendor commands work on the real buffers: a transfer buffer of
    // 1,072 bytes and an image of 0x21000, of which the last tail bytes
    // (from an address near its end) are written or read.
    static DataBuffer* transfer = AllocBuffer(1072);
    static DataBuffer* image = AllocBuffer(0x21000);
    uint32_t address = 0x21000 - tail;
    if (operation == kWrite || operation == kRead) {
        std::memset(image->data + address, 0xFF, tail);
        image->length = 0x21000;
        std::memset(transfer->data, 0x20, 48);
        transfer->length = 48;
    }

    dev.input = data + in.pos;
    dev.size = size - (in.pos < size ? in.pos : size);

    const UpdateParameters parameters = {address, packet[1], packet[11],
                                         static_cast<int16_t>(which & 1), nullptr, nullptr};
    int16_t result = 0;
    if (setjmp(exitJump) == 0) {
        switch (operation) {
        case kExecute: {
            DataBuffer* dataOut = (which & 1) != 0 ? &outBuffer : nullptr;
            DataBuffer* dataIn = (which & 2) != 0 ? &inBuffer : nullptr;
            PacketResult came = ExecutePacket(&fuzzDrive, timeout, packet, dataOut, dataIn);
            result = static_cast<int16_t>(PacketCode(came));
            // Bytes moved only by a command that is done with a data phase.
            if (came.phase == DataPhase::kNone) FUZZ_CHECK(result != 1 && result != 2);
            if (mode == 2) FUZZ_CHECK(result == 0 && dev.events == 0);
            if (result == 1) FUZZ_CHECK(dataIn != nullptr);
            if (result == 2) FUZZ_CHECK(dataOut != nullptr);
            if (dataIn != nullptr && result == 1) FUZZ_CHECK(inBuffer.length <= inCapacity);
            FUZZ_CHECK(outBuffer.length == outLength && outStore == outCopy);
            // The first six words on the Data register are the packet.
            if (mode != 2 && dev.dataWrites >= 6) {
                for (int i = 0; i < 6; ++i)
                    FUZZ_CHECK(dev.packetWords[i] == (packet[2 * i] | packet[2 * i + 1] << 8));
            }
            break;
        }
        case kProgramChange:
            result = static_cast<int16_t>(ProgramChangeCommand(&fuzzDrive, &parameters));
            break;
        case kWrite:
            result = static_cast<int16_t>(WriteMicrocodeCommand(&fuzzDrive, transfer, image, &parameters));
            FUZZ_CHECK(transfer->length >= 48 && transfer->length <= 1072);
            break;
        case kRead:
            result = static_cast<int16_t>(ReadMicrocodeCommand(&fuzzDrive, transfer, image, &parameters));
            // A short reply still counts as read (the comparison finds it
            // out); only the received count may say so.
            FUZZ_CHECK(transfer->length <= 1072);
            break;
        case kSynchronize:
            result = static_cast<int16_t>(SynchronizeMicrocodeCommand(&fuzzDrive, &parameters));
            break;
        }
        if (operation != kExecute) FUZZ_CHECK(result >= 0 && result <= 2);  // done, failed, break
        if (mode == 2 && !fuzzRun.userBreak) FUZZ_CHECK(result == 0 && dev.portAccesses == 0);
        // A user break: the result says so, no key is left behind, nothing
        // was printed after the keys were read.
        const int16_t broken = operation == kExecute ? int16_t{-2} : int16_t{2};
        FUZZ_CHECK((result == broken) == fuzzRun.userBreak);
        if (fuzzRun.userBreak) {
            FUZZ_CHECK(dev.keysWaiting == 0);
            std::fflush(stdout);
            if (outputFd >= 0) FUZZ_CHECK(::lseek(1, 0, SEEK_CUR) == outputAtKey);
        }
    } else {
        FuzzFailed("ExitProcess: the transport and the update end no run", __FILE__, __LINE__);
    }
    return 0;
}

// A test machine keeps the history of updates in memory, never the system's.
void MachineHistoryPlace(HistoryPlace* place) {
    static std::string history;
    *place = HistoryPlace{nullptr, false, &history, false};
}

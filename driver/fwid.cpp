// fwid: which drive is on the channel and which firmware revision it
// reports.  One INQUIRY through the same transport as fwopx.
//
//   fwid [-P|-S|-$xxx] [-M|-L] [-.]
//
// prints "Inquiry ", whatever the transport says while the command runs,
// then "success" and four lines:
//
//   device type: 05
//   vendor:      QEMU
//   product:     QEMU DVD-ROM
//   revision:    2.5+
//
// (the texts of 8, 16 and 4 bytes as the drive sends them, trailing blanks
// included), or "Error" and the exit status 1.
#include "driver/fwid.h"

#include <cstring>

#include "atapi/packet.h"
#include "atapi/ports.h"
#include "driver/longopts.h"
#include "driver/settings.h"
#include "image/databuffer.h"
#include "platform/platform.h"

namespace {

enum : uint8_t { kInquiry = 0x12 };
enum : uint32_t {
    kInquiryLength = 36,     // allocation length: the standard data up to the revision
    kInquiryTimeout = 1000,  // ticks
};

// The option letters fwid shares with fwopx: channel, device, debug mode.
bool FwidTakesOption(char letter) {
    return letter != '\0' && std::strchr("PS$ML.", letter) != nullptr;
}

void PrintFwidUsage() {
    Print("usage:fwid [-P|-S|-$xxx] [-M|-L] [-.]\n");
}

// 0 accepted; 1 rejected, and the usage line has been printed.  Options are
// upper-cased in place and read by ParseOption, as fwopx reads them.
int ParseFwidCommandLine(char** args, Settings* settings) {
    for (; *args; ++args) {
        char* arg = *args;
        if (arg[0] != '-' && arg[0] != '/') {
            PrintFwidUsage();
            return 1;
        }
        UpperCaseText(arg);
        if (!FwidTakesOption(arg[1]) || ParseOption(settings, arg + 1) != 0) {
            PrintFwidUsage();
            return 1;
        }
    }
    return 0;
}

// One text field of the INQUIRY data on its own line.  Bytes outside
// printable ASCII are shown as '.', so a drive cannot send control codes to
// the terminal.
void PrintField(const char* label, const uint8_t* bytes, uint32_t count) {
    char text[17];
    for (uint32_t i = 0; i < count; ++i)
        text[i] = (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
    text[count] = '\0';
    Print("%-13s%s\n", label, text);
}

}  // namespace

int FwidMain(char** argv) {
    IgnoreBrokenPipe();
    Settings settings;
    SetDefaults(&settings);
    RunMode = 0;
    SetDebugLevel(0);
    char** arguments = argv[0] ? argv + 1 : argv;
    LongOptions longOptions;
    if (TakeLongOptions(arguments, kForFwid, &longOptions) != 0) return 1;
    if (AnswerHelpOrVersion(&longOptions, kForFwid, PrintFwidUsage) != 0) return 0;
    if (ParseFwidCommandLine(arguments, &settings) != 0) return 1;
    if (OpenChannel(settings.portBase, settings.isMaster) != 0) return 1;

    uint8_t packet[kPacketSize] = {};
    packet[0] = kInquiry;
    packet[4] = kInquiryLength;
    uint8_t storage[kInquiryLength];
    DataBuffer reply = {kInquiryLength, 0, storage};

    Print("Inquiry ");
    int16_t result = ExecutePacket(kInquiryTimeout, packet, nullptr, &reply);
    if (result != 1) {
        Print("Error\n");
        return 1;
    }
    if (reply.length < kInquiryLength) {
        Print("short reply:%u bytes\n", static_cast<unsigned>(reply.length));
        return 1;
    }
    Print("success\n");
    Print("device type: %02X\n", storage[0] & 0x1F);
    PrintField("vendor:", storage + 8, 8);
    PrintField("product:", storage + 16, 16);
    PrintField("revision:", storage + 32, 4);
    return 0;
}

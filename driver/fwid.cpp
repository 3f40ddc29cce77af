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

#include "atapi/ports.h"
#include "driver/identity.h"
#include "driver/longopts.h"
#include "driver/settings.h"
#include "platform/platform.h"

namespace {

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

    uint8_t identity[kInquiryLength];
    return IdentifyDrive(identity);
}

// SPDX-License-Identifier: MIT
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
#include <vector>

#include "atapi/drive.h"
#include "atapi/ports.h"
#include "atapi/run.h"
#include "driver/advice.h"
#include "driver/document.h"
#include "driver/identity.h"
#include "driver/longopts.h"
#include "driver/settings.h"
#include "platform/platform.h"
#include "platform/passthrough.h"
#include "platform/system_words.h"

namespace {

// The option letters fwid shares with fwopx: channel, device, debug mode.
bool FwidTakesOption(char letter) {
    return letter != '\0' && std::strchr("PS$ML.", letter) != nullptr;
}

void PrintFwidUsage(const char* = nullptr) {
    Print("usage:fwid [-P|-S|-$xxx] [-M|-L] [-.]\n");
}

// 0 accepted; 1 rejected, and the usage line has been printed.  Options are
// upper-cased in place and read by ParseOption, as fwopx reads them.
int ParseFwidCommandLine(char** args, Settings* settings) {
    for (; *args; ++args) {
        char* arg = *args;
        if (!IsOptionArgument(arg)) {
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

// The rest of a drive's line: its type, vendor, product and revision; a
// drive fwsim simulates is marked as such, and the USB bridge it hangs on,
// as the system says, ends the line.
void PrintScanIdentity(const PassThrough* pass, const char* name, const uint8_t* identity) {
    const bool simulated = PassSimulatedDrive(pass, name);
    IdentityFields f;
    ReadIdentityFields(identity, false, &f);
    const bool cdDvd = identity[0] == 0x05;
    Print("type %02X  %s %s %s%s%s%s", identity[0] & 0x1F, f.vendor, f.product, f.revision,
          cdDvd || simulated ? "  " : "", cdDvd ? "CD/DVD drive" : "",
          simulated ? (cdDvd ? ", simulated by fwsim" : "simulated by fwsim") : "");
    PassAttachment attachment;
    if (!PassAttachmentOf(pass, name, &attachment))
        Print("\n");
    else if (attachment.usbId)
        Print("  via USB %04x:%04x\n", attachment.vendor, attachment.product);
    else
        Print("  via USB\n");
}

// One line for every drive of the pass-through: its name, its second name,
// and what INQUIRY says, or why it does not answer.
int ScanDevices(RunContext* run, std::vector<ScanEntry>* entries) {
    enum : uint32_t { kMaxDevices = 256 };
    std::vector<PassDeviceEntry> list(kMaxDevices);
    uint32_t count = 0;
    if (PassListDevices(run->machine->pass, list.data(), kMaxDevices, &count) != Result::kDone)
        return 1;
    if (count == 0) {
        Print("%s\n", TheSystemWords()->noDrives);
        return 1;
    }
    for (uint32_t i = 0; i < count && i < kMaxDevices; ++i) {
        const PassDeviceEntry& entry = list[i];
        Print("%-10s%-10s", ShownName(entry.name).text,
              ShownName(entry.secondName[0] != '\0' ? entry.secondName : "-").text);
        entries->push_back(ScanEntry{entry.name, entry.secondName, false, {}});
        uint8_t identity[kInquiryLength];
        if (entry.identified) {
            std::memcpy(identity, entry.identity, kInquiryLength);
        } else {
            Drive drive;
            if (OpenPassDrive(entry.name, run, &drive) != Result::kDone) continue;  // the line says why
            Result inquired = InquireDrive(&drive, identity, "");
            CloseDrive(&drive);
            if (run->userBreak) return 1;
            if (inquired != Result::kDone) continue;
        }
        PrintScanIdentity(run->machine->pass, entry.name, identity);
        entries->back().answered = true;
        std::memcpy(entries->back().identity, identity, kInquiryLength);
    }
    if (count > kMaxDevices) Print("and %u more\n", count - kMaxDevices);
    return 0;
}

// "fwid NODE" is "fwid --device NODE": the one argument that is not an
// option is taken out of args and returned; null when there is none, or
// more than one (the usage line follows).
const char* TakeNodeArgument(char** args) {
    char** node = nullptr;
    for (char** a = args; *a != nullptr; ++a) {
        if (IsOptionArgument(*a)) continue;
        if (node != nullptr) return nullptr;
        node = a;
    }
    if (node == nullptr) return nullptr;
    const char* path = *node;
    for (; *node != nullptr; ++node) node[0] = node[1];
    return path;
}

// One run of fwid: its context, and what it saw, for its document (--json).
struct FwidRun {
    RunContext context;
    bool json, scan;
    std::vector<ScanEntry> entries;
    const char* device;
    uint16_t portBase;
    bool isMaster;
    bool identified;
    uint8_t identity[kInquiryLength];
};

int RunFwid(char** argv, FwidRun* fwid) {
    RunContext* run = &fwid->context;
    IgnoreBrokenPipe();
    Settings settings;
    SetDefaults(&settings);
    char** arguments = argv[0] ? argv + 1 : argv;
    LongOptions longOptions;
    if (TakeLongOptions(arguments, kForFwid, &longOptions) != 0) return 1;
    if (AnswerHelpOrVersion(&longOptions, kForFwid, PrintFwidUsage, "fwid") != 0) return 0;
    if (longOptions.json) KeepOutput(true);
    fwid->json = longOptions.json;
    if (longOptions.scan) {
        if (arguments[0] != nullptr || longOptions.device != nullptr) {
            Print("fwid: --scan takes no other argument\n");
            return 1;
        }
        if (PassDropPrivileges(run->machine->pass) != Result::kDone) return 1;
        fwid->scan = true;
        run->scanning = true;
        return ScanDevices(run, &fwid->entries);
    }
    if (longOptions.device == nullptr) longOptions.device = TakeNodeArgument(arguments);
    if (longOptions.device != nullptr && RefusePortOptions(arguments, "fwid") != Result::kDone)
        return 1;
    if (ParseFwidCommandLine(arguments, &settings) != 0) return 1;
    run->mode = settings.runMode;
    fwid->device = longOptions.device;
    fwid->portBase = settings.portBase;
    fwid->isMaster = settings.isMaster != 0;
    IdePortMap ports;
    Drive drive;
    IdentifyEnd end = {};
    end.device = longOptions.device;
    end.portBase = settings.portBase;
    end.isMaster = settings.isMaster != 0;
    if (longOptions.device == nullptr) {
        if (OpenIdeDrive(&ports, settings.portBase, settings.isMaster, run, &drive) !=
            Result::kDone) {
            SuggestKnownDrives(run->machine->pass);
            return 1;
        }
    } else if (PassDropPrivileges(run->machine->pass) != Result::kDone) {
        return 1;
    } else if (OpenPassDrive(longOptions.device, run, &drive, &end.openFailure) != Result::kDone) {
        PrintIdentifyNextStep(&end);
        return 1;
    } else {
        SaySimulatedDrive(run->machine->pass, longOptions.device);
    }
    uint8_t identity[kInquiryLength];
    Result identified = IdentifyDrive(&drive, identity, &end.failure);
    fwid->identified = identified == Result::kDone;
    std::memcpy(fwid->identity, identity, kInquiryLength);
    end.opened = true;
    end.sensed = run->sensed;
    std::memcpy(end.sense, run->sense, sizeof end.sense);
    CloseDrive(&drive);
    if (identified == Result::kDone) return 0;
    // After a user break the run ends with "user break" alone: the user
    // stopped it, and an INQUIRY leaves the drive as it was.
    if (identified == Result::kFailed && !run->userBreak) PrintIdentifyNextStep(&end);
    return 1;
}

}  // namespace

int FwidMain(char** argv, const Machine* machine) {
    FwidRun fwid{};
    fwid.context.machine = machine;
    fwid.portBase = 0x170;
    fwid.isMaster = true;
    int status = EndOfRun(&fwid.context, RunFwid(argv, &fwid));
    if (fwid.json && fwid.scan) WriteScanDocument(machine->pass, fwid.entries, status);
    else if (fwid.json)
        WriteFwidDocument(machine->pass, fwid.device, fwid.portBase, fwid.isMaster,
                          fwid.identified ? fwid.identity : nullptr, status);
    KeepOutput(false);
    return status;
}

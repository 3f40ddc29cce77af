// SPDX-License-Identifier: MIT
// The run of fwopx: banner, command line, buffers, the image built and
// stamped, then either the convert-only outputs or the update.
#include "driver/fwopx.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "atapi/drive.h"
#include "atapi/ports.h"
#include "atapi/run.h"
#include "driver/advice.h"
#include "driver/identity.h"
#include "driver/longopts.h"
#include "driver/readiness.h"
#include "driver/check.h"
#include "driver/document.h"
#include "driver/settings.h"
#include "driver/steps.h"
#include "image/binfile.h"
#include "image/header.h"
#include "image/layout.h"
#include "image/report.h"
#include "image/srecord.h"
#include "platform/platform.h"
#include "platform/passthrough.h"
#include "update/microcode.h"
#include "update/update.h"

namespace {

enum : uint32_t { kTransferSize = 0x430 };

// Everything one run of fwopx holds, from its start to its end.  Nothing
// of it outlives the run, and a run started meanwhile in the same process
// (by a front end, a test) has its own.
struct FwopxRun {
    RunContext context;
    char programName[kNamePartSize];  // what the usage line and the advice show
    // Allocated once, before any file is read; released when the run ends.
    DataBuffer* transfer;
    DataBuffer* image;
    DataBuffer* readBack;
    // The command line, and what the image's build saw: the record reads
    // both at the very end.
    Settings settings;
    CheckReport seen;     // its writers map allocated for an update to a drive
    UpdateRecord record;  // what an update run did, for its history line and --json
    bool advise;          // the update failed: record.end is advised once all else is said
};

Result WriteBin(const char* inputPath, DataBuffer* buffer) {
    char output[kOutputNameSize];
    BinOutputName(inputPath, output);
    Print("Write Bin:%s ", ShownName(output).text);
    if (WriteBinaryFile(output, buffer) != Result::kDone) return Result::kFailed;
    Print("done\n");
    return Result::kDone;
}

int ConvertOnly(const char* fwFile, ImageFileKind fwKind, const char* bootFile, ImageFileKind bootKind,
                const Settings* settings, DataBuffer* image) {
    if (bootKind != ImageFileKind::kSRecords) {
        Print("Error %s is a Bin\n", ShownName(bootFile).text);
        return 1;
    }
    char bootOutput[kOutputNameSize];
    if (OutputNamesCollide(fwFile, bootFile, bootOutput)) {
        Print("Error %s and %s would both be written as %s: rename one of them so that the "
              "first 8 characters of their names differ\n",
              ShownName(bootFile).text, ShownName(fwFile).text, ShownName(bootOutput).text);
        return 1;
    }
    char output[kOutputNameSize];
    if (const char* input = OutputOverInput(fwFile, bootFile, settings, output)) {
        Print("Error %s would be written over the input %s: convert in another directory or "
              "rename the input\n",
              ShownName(output).text, ShownName(input).text);
        return 1;
    }
    if (WriteBootBin(bootFile, image) != Result::kDone) return 1;
    if (fwKind != ImageFileKind::kSRecords) {
        Print("Error %s is a Bin\n", ShownName(fwFile).text);
        return 1;
    }
    if (WriteFirmwareBin(fwFile, image) != Result::kDone) return 1;
    return 0;
}

// One argument as a shell reads it back: quoted when it holds anything but
// letters, digits and ./_-:,=+@%; a byte below 0x20 or 0x7F as \xHH.
void PrintArgument(const char* arg) {
    bool plain = arg[0] != '\0';
    for (const char* p = arg; *p != '\0'; ++p) {
        char c = *p;
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || std::strchr("./_-:,=+@%", c) != nullptr);
    }
    PrintAdvice(" %s", plain ? "" : "'");
    for (const char* p = arg; *p != '\0'; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c == '\'') PrintAdvice("'\\''");
        else if (c < 0x20 || c == 0x7F) PrintAdvice("\\x%02X", c);
        else PrintAdvice("%c", c);
    }
    if (!plain) PrintAdvice("'");
}

// The run's own command line with --check, then after (what that run
// does, and the line's end): args are the arguments left after the long
// options; a dry-run option is left out, since a check of a dry run asks no
// drive.
void PrintCheckCommand(const FwopxRun* fwopx, char* const* args, const char* after) {
    const Settings* settings = &fwopx->settings;
    PrintAdvice("%s --check", fwopx->programName);
    if (settings->device != nullptr) {
        PrintAdvice(" --device");
        PrintArgument(settings->device);
    }
    if (settings->force != 0) PrintAdvice(" --force");
    if (settings->allowGaps != 0) PrintAdvice(" --allow-gaps");
    for (; *args != nullptr; ++args) {
        if (IsOptionArgument(*args) && (*args)[1] == ',') continue;
        PrintArgument(*args);
    }
    PrintAdvice("%s", after);
}

// What is flashed is what the files say: a run that would send the image
// to a drive first looks at everything --check reports of its files (a
// damaged record, a range no file wrote, an image of the wrong size, a
// header line the drive would refuse), and sends nothing when there is a
// problem.  true: refused, with one line on standard error.
bool RefuseProblems(FwopxRun* fwopx, CheckReport* seen, const char* headerFile,
                    const HeaderReport* header, char* const* args) {
    char first[1024];
    if (FindFileProblems(seen, &fwopx->settings, seen->input[kBootInput].path, headerFile,
                         header, fwopx->image, first, sizeof first) == 0)
        return false;
    PrintAdvice("not flashed: %s; ", first);
    PrintCheckCommand(fwopx, args, " lists every problem\n");
    return true;
}

// Before Program Change, the last moment nothing but INQUIRY and TEST UNIT
// READY has been sent: a disc in the drive (through the pass-through) or a
// key already waiting, which the first wait on the drive would take as a
// break with the drive left in download mode.  true: refused, with one line
// on standard error.  A dry run sends nothing and is not stopped.
bool RefuseToStart(const Drive* drive, const Settings* settings, bool ready) {
    if (drive->run->mode == RunMode::kDryRun) return false;
    char disc[512];
    if (settings->device != nullptr && FindDisc(drive, settings->device, ready, disc, sizeof disc)) {
        PrintAdvice("%s\n", disc);
        return true;
    }
    if (MachineKeyWaiting(drive->run->machine) == 0) return false;
    PrintAdvice("a key was pressed before the update began: nothing was sent\n");
    return true;
}

// A drive through the pass-through (--device) is opened and asked who it is
// before it is sent anything else; a dry run opens nothing.  seen: what
// the build of the image saw (null in a dry run, which sends nothing).
int Update(FwopxRun* fwopx, const char* headerFile, CheckReport* seen, char* const* args) {
    const Settings* settings = &fwopx->settings;
    RunContext* run = &fwopx->context;
    UpdateRecord& record = fwopx->record;
    DataBuffer* transfer = fwopx->transfer;
    record.stop = RunStop::kHeader;
    // Read once, and reported as read: the header the run checks is the
    // one it sends.
    HeaderReport headerReport = {};
    if (ReadHeaderFile(headerFile, transfer, &headerReport) != 0) {
        PrintAdvice("the header file was not read and nothing was sent to a drive: ");
        PrintCheckCommand(fwopx, args, " shows where it stops\n");
        return 1;
    }
    record.stop = RunStop::kDamaged;
    if (seen != nullptr && RefuseProblems(fwopx, seen, headerFile, &headerReport, args)) return 1;
    // The history is opened while the run still holds the rights its place
    // may need: as the last act before they go, or (a machine that gives
    // up none) once the drive is open.  A run that never gets that far
    // leaves the history alone.
    record.stop = RunStop::kOpen;
    if (run->mode != RunMode::kDryRun)
        SetPrivilegedLastAct([](void* r) { OpenHistory(static_cast<UpdateRecord*>(r)); }, &record);
    IdePortMap ports;
    Drive drive = {};
    IdentifyEnd opening;
    if (settings->device == nullptr) {
        if (OpenIdeDrive(&ports, settings->portBase, settings->isMaster, run, &drive) !=
            Result::kDone) {
            SuggestKnownDrives(run->machine->pass);
            return 1;
        }
    } else if (run->mode == RunMode::kDryRun) {
        // Nothing is opened: the packets are dumped and go nowhere.
        drive = IdeDrive(&ports, run);
    } else if (OpenDeviceDrive(settings, transfer, run, &drive, record.before, &opening) !=
               Result::kDone) {
        if (opening.opened) record.stop = RunStop::kIdentify;
        // A user break during INQUIRY leaves the drive as it was: the run
        // ends with "user break" alone.
        if (!run->userBreak) PrintIdentifyNextStep(&opening);
        return 1;
    }
    SetPrivilegedLastAct(nullptr, nullptr);
    if (run->mode != RunMode::kDryRun && !record.historyTried) OpenHistory(&record);
    record.stop = RunStop::kUpdate;
    // Through the pass-through a unit attention the drive holds is taken first,
    // and after the commit the drive is shown again.
    const bool passThrough = settings->device != nullptr && run->mode != RunMode::kDryRun;
    record.hasBefore = passThrough;  // its INQUIRY data, from OpenDeviceDrive
    UpdateStep reached = UpdateStep::kProgramChange;
    UpdateParameters parameters = {settings->startOffset, settings->lun, settings->controlByte,
                                   settings->syncMode, &reached, record.elapsed};
    bool ready = false;
    Result updated = passThrough ? ClearUnitAttention(&drive, &ready) : Result::kDone;
    if (updated == Result::kDone && RefuseToStart(&drive, settings, ready)) {
        record.stop = RunStop::kIdentify;  // INQUIRY and TEST UNIT READY alone went out
        CloseDrive(&drive);
        return 1;
    }
    // The block header as the files give it: the transfer buffer carries
    // the drive's own headers once Read Microcode has run.
    uint8_t header[kBlockHeaderSize];
    std::memcpy(header, transfer->data, sizeof header);
    if (updated == Result::kDone)
        updated = UpdateFirmware(&drive, transfer, fwopx->image, fwopx->readBack, &parameters);
    bool taken = true;
    if (updated == Result::kDone && passThrough)
        taken = ShowDriveAfterCommit(&drive, record.before, header, record.after,
                                     &record.hasAfter) == Result::kDone;
    // A commit the drive did not take is, for the record, the commit failed.
    record.end = UpdateEnd{taken ? reached : UpdateStep::kSynchronize, run->sensed,
                           {run->sense[0], run->sense[1], run->sense[2]},
                           updated == Result::kBreak || run->userBreak, run->failure, {}};
    if (passThrough) PassAttachmentOf(run->machine->pass, settings->device, &record.end.attachment);
    // Said at the very end, after "user break" too.
    fwopx->advise = updated != Result::kDone;
    CloseDrive(&drive);
    if (updated == Result::kDone && settings->device != nullptr && run->mode == RunMode::kDryRun) {
        PrintAdvice("dry run: %s was not opened; ", ShownName(settings->device).text);
        PrintCheckCommand(fwopx, args, " checks the drive\n");
    }
    return updated == Result::kDone && taken ? 0 : 1;
}

}  // namespace

void BinOutputName(const char* inputPath, char* out) {
    FileNamePart(inputPath, out);
    std::strcat(out, ".bin");
}

bool OutputNamesCollide(const char* fwFile, const char* bootFile, char* bootOutput) {
    // Equal but for case is, on a DOS or Windows disk, the same name: the
    // second output would replace the first.
    char fwOutput[kOutputNameSize];
    BinOutputName(bootFile, bootOutput);
    BinOutputName(fwFile, fwOutput);
    return strcasecmp(bootOutput, fwOutput) == 0;
}

const char* OutputOverInput(const char* fwFile, const char* bootFile, const Settings* settings,
                            char* output) {
    const char* inputs[4] = {fwFile, bootFile, settings->dscFile, settings->odcFile};
    const char* outputsOf[2] = {bootFile, fwFile};
    for (const char* from : outputsOf) {
        BinOutputName(from, output);
        for (const char* input : inputs)
            if (input != nullptr && IsSameFile(output, input)) return input;
    }
    return nullptr;
}

Result OpenDeviceDrive(const Settings* settings, const DataBuffer* header, RunContext* run,
                       Drive* drive, uint8_t* identity, IdentifyEnd* end) {
    *drive = Drive{};
    *end = IdentifyEnd{};
    end->device = settings->device;
    if (PassDropPrivileges(run->machine->pass) != Result::kDone ||
        OpenPassDrive(settings->device, run, drive, &end->openFailure) != Result::kDone)
        return Result::kFailed;
    end->opened = true;
    SaySimulatedDrive(run->machine->pass, settings->device);
    Result identified = IdentifyDrive(drive, identity, &end->failure);
    end->sensed = run->sensed;
    std::memcpy(end->sense, run->sense, sizeof end->sense);
    if (identified != Result::kDone ||
        CheckDriveIdentity(settings->device, identity, header->data, settings->force != 0,
                           &end->refusal) != Result::kDone) {
        CloseDrive(drive);
        return Result::kFailed;
    }
    return Result::kDone;
}

namespace {

// How an input is read: the F/W and boot files by their kind, Dsc and Odc
// into their windows (binary, no kind to tell).
using Loader = Result (*)(const char* path, DataBuffer* image, ImageFileKind* kind,
                          InputReport* report);

Result LoadDscWindow(const char* path, DataBuffer* target, ImageFileKind*, InputReport* report) {
    return LoadDscFile(path, target, report);
}
Result LoadOdcWindow(const char* path, DataBuffer* target, ImageFileKind*, InputReport* report) {
    return LoadOdcFile(path, target, report);
}

// The run's inputs in the order they are loaded (the order of
// CheckReport::input): each one's reader and the bit that marks its bytes.
struct InputRule {
    Loader load;
    uint8_t bit;
};
const InputRule kInputRules[kRunInputs] = {
    {LoadImageFile, kWriterFirmware},
    {LoadImageFile, kWriterBoot},
    {LoadDscWindow, kWriterDsc},
    {LoadOdcWindow, kWriterOdc},
};

}  // namespace

Result BuildImage(DataBuffer* target, const Settings* settings, const char* fwFile,
                  const char* bootFile, ImageFileKind* fwKind, ImageFileKind* bootKind,
                  CheckReport* check) {
    FillBuffer(target);
    const char* paths[kRunInputs] = {fwFile, bootFile, settings->dscFile, settings->odcFile};
    ImageFileKind kinds[kRunInputs] = {};
    // Without a report, or with a run's quiet one, the first failure ends it.
    const bool endsAtFirst = check == nullptr || check->quiet;
    bool failed = false;
    for (int i = 0; i < kRunInputs && !(failed && endsAtFirst); ++i) {
        if (paths[i] == nullptr) continue;
        const InputRule& rule = kInputRules[i];
        InputReport* report = check != nullptr ? &check->input[i] : nullptr;
        if (report != nullptr)
            StartInputReport(report, paths[i], rule.bit, check->writers, kImageSize);
        bool loaded = rule.load(paths[i], target, &kinds[i], report) == Result::kDone;
        if (report != nullptr && !check->quiet) {
            check->problems += PrintInputReport(report);
            if (report->sha256[0] != '\0')
                Print("check: %s: sha256 %s\n", ShownName(paths[i]).text, report->sha256);
        }
        if (loaded) continue;
        if (!endsAtFirst && !failed) check->stop = paths[i];
        failed = true;
    }
    *fwKind = kinds[kFirmwareInput];
    *bootKind = kinds[kBootInput];
    if (failed) return Result::kFailed;
    StampBlockSums(target);
    CopyMirrorBlock(target);
    StampImageSum(target);
    return Result::kDone;
}

Result WriteBootBin(const char* bootFile, DataBuffer* buffer) {
    return WriteBin(bootFile, buffer);
}

Result WriteFirmwareBin(const char* fwFile, DataBuffer* buffer) {
    DataBuffer firmware = *buffer;
    firmware.length = kFirmwareBinSize;
    return WriteBin(fwFile, &firmware);
}

namespace {

int RunFwopx(char** argv, FwopxRun* fwopx) {
    RunContext* run = &fwopx->context;
    UpdateRecord& record = fwopx->record;
    IgnoreBrokenPipe();
    // A null program path is also the end of the list: no arguments.
    const char* programPath = argv != nullptr ? argv[0] : nullptr;
    const char* name = fwopx->programName;
    SetupProgramName(programPath, fwopx->programName);
    char* noArguments[1] = {nullptr};
    char** arguments = programPath != nullptr ? argv + 1 : noArguments;
    LongOptions longOptions;
    if (TakeLongOptions(arguments, kForFwopx, &longOptions) != 0) return 1;
    if (AnswerHelpOrVersion(&longOptions, kForFwopx, PrintHelpUsage, name) != 0) return 0;
    if (longOptions.history) {
        if (arguments[0] != nullptr || longOptions.check || longOptions.device != nullptr) {
            Print("%s: --history takes no other argument but --json\n", name);
            return 1;
        }
        return ShowHistory(longOptions.json, run->machine);
    }
    if (longOptions.json) KeepOutput(true);
    record.json = longOptions.json;
    if (longOptions.force && longOptions.device == nullptr) {
        Print("%s: --force applies only to a drive chosen with --device\n", name);
        return 1;
    }
    if (longOptions.device != nullptr && RefusePortOptions(arguments, name) != Result::kDone)
        return 1;
    Print("Flash Write for OPX4DISC %s\n", "980402");

    Settings& settings = fwopx->settings;
    SetDefaults(&settings);
    const char* fwFile = nullptr;
    const char* bootFile = nullptr;
    const char* headerFile = nullptr;
    if (ParseCommandLine(name, arguments, &settings, &fwFile, &bootFile, &headerFile) != 0)
        return 1;
    settings.device = longOptions.device;
    settings.force = longOptions.force ? 1 : 0;
    settings.allowGaps = longOptions.allowGaps ? 1 : 0;
    settings.json = longOptions.json ? 1 : 0;
    run->mode = settings.runMode;
    record.settings = &settings;

    fwopx->transfer = AllocBuffer(kTransferSize);
    fwopx->image = AllocBuffer(kImageSize);
    fwopx->readBack = AllocBuffer(kImageSize);
    DataBuffer* image = fwopx->image;
    if (fwopx->transfer == nullptr || image == nullptr || fwopx->readBack == nullptr) {
        Print("not enough core\n");
        return 1;
    }
    if (longOptions.check)
        return CheckRun(&settings, fwFile, bootFile, headerFile, fwopx->transfer, image, run,
                        &record.documentWritten);
    ImageFileKind fwKind, bootKind;
    // A run that sends the image watches its build as --check does.
    CheckReport& seen = fwopx->seen;
    seen.quiet = true;
    bool toDrive = settings.convertOnly == 0 && run->mode != RunMode::kDryRun;
    if (toDrive) {
        seen.writers = static_cast<uint8_t*>(std::calloc(kImageSize, 1));
        if (seen.writers == nullptr) {
            Print("not enough core\n");
            return 1;
        }
        record.seen = &seen;
    }
    record.stop = RunStop::kImage;
    if (BuildImage(image, &settings, fwFile, bootFile, &fwKind, &bootKind,
                   toDrive ? &seen : nullptr) != Result::kDone) {
        PrintAdvice("the image was not built and nothing was sent to a drive: ");
        PrintCheckCommand(fwopx, arguments, " shows where it stops\n");
        return 1;
    }
    record.image = image;
    if (settings.convertOnly != 0)
        return ConvertOnly(fwFile, fwKind, bootFile, bootKind, &settings, image);
    return Update(fwopx, headerFile, toDrive ? &seen : nullptr, arguments);
}

}  // namespace

int FwopxMain(char** argv, const Machine* machine) {
    FwopxRun fwopx{};
    fwopx.context.machine = machine;
    StartUpdateRecord(&fwopx.record, argv);
    fwopx.record.machine = machine;
    int status = EndOfRun(&fwopx.context, RunFwopx(argv, &fwopx));
    if (fwopx.advise) PrintNextStep(&fwopx.record.end);
    EndUpdateRecord(&fwopx.record, status);
    KeepOutput(false);
    FreeBuffer(fwopx.transfer);
    FreeBuffer(fwopx.image);
    FreeBuffer(fwopx.readBack);
    std::free(fwopx.seen.writers);
    return status;
}

const char* FwopxHeaderFile(char** argv) {
    if (argv == nullptr || argv[0] == nullptr) return nullptr;
    int files = 0;
    for (char** a = argv + 1; *a != nullptr; ++a) {
        if (std::strncmp(*a, "--", 2) == 0) {
            if (LongOptionTakesNext(*a, kForFwopx) && a[1] != nullptr) ++a;
            continue;
        }
        if (IsOptionArgument(*a)) continue;
        if (++files == 3) return *a;
    }
    return nullptr;
}

// SPDX-License-Identifier: MIT
// fwopx --check: the pre-flight report.  The image is built by the run's own
// steps and readers, each given a report to fill; then the image, the
// convert-only outputs or the header file and the drive are looked at.
// Nothing is written and no port is touched.
#include "driver/check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atapi/drive.h"
#include "atapi/ports.h"
#include "atapi/run.h"
#include "driver/bridge.h"
#include "driver/document.h"
#include "driver/identity.h"
#include "driver/readiness.h"
#include "driver/steps.h"
#include "driver/settings.h"
#include "image/header.h"
#include "image/layout.h"
#include "image/report.h"
#include "image/srecord.h"
#include "platform/machine.h"
#include "platform/passthrough.h"
#include "platform/platform.h"
#include "platform/system_words.h"
#include "update/microcode.h"

namespace {

// One input, or the stamped bytes, written over another.
struct Overlap {
    int later, earlier;  // input indices; 4: the sums and mirror block
    bool problem;        // the earlier file's bytes there are lost
};
const Overlap kOverlaps[] = {
    {1, 0, false},  // boot over F/W
    {2, 0, false}, {2, 1, false},  // Dsc over F/W and boot
    {3, 0, false}, {3, 1, false},  // Odc over F/W and boot
    {3, 2, true},   // Odc over Dsc
    {4, 2, true},   // the mirror over Dsc
};
const uint8_t kBits[5] = {kWriterFirmware, kWriterBoot, kWriterDsc, kWriterOdc, kWriterStamp};

const char* Name(const CheckReport* check, int index) {
    return index < 4 ? check->input[index].path : "the mirror block";
}

void ReportImage(CheckReport* check, const DataBuffer* image, const Settings* settings,
                 const char* bootFile) {
    uint32_t start = settings->startOffset;
    if (settings->convertOnly == 0 && image->length != image->capacity) {
        // The drive gets the whole image either way; the read-back then has
        // another length than the image from the start offset on.
        Print("check: image: problem: 0x%X bytes long, not 0x%X: %s was read as a binary file of "
              "that size; its read-back would end in \"Verify length not equ %x %x\", so the "
              "image is not sent\n",
              image->length, image->capacity, ShownName(bootFile).text, image->length,
              image->capacity - start);
        ++check->problems;
    }
    uint8_t* writers = check->writers;
    MarkStampedBytes(writers, kWriterStamp);
    if (Ranges(writers, start, kImageSize, 0, 0xFF, false) == 0) {
        Print("check: image: every byte of 0x%05X-0x%05X comes from a file or the stamping\n", start,
              kImageSize - 1);
    } else {
        // Erased bytes where the drive expects firmware: after a file cut
        // short or a lost line they are the only trace of the damage, and
        // the stamped sum makes the drive take them.  A problem for the
        // drive unless --allow-gaps says they are meant; a fact for a
        // conversion.
        bool problem = settings->convertOnly == 0 && settings->allowGaps == 0;
        Print("check: image: %sno file wrote ", problem ? "problem: " : "");
        Ranges(writers, start, kImageSize, 0, 0xFF, true);
        if (problem)
            Print(" (those bytes stay 0xFF; firmware that leaves them erased on purpose is "
                  "flashed with --allow-gaps)\n");
        else if (settings->convertOnly == 0)
            Print(" (those bytes go to the drive as 0xFF: --allow-gaps)\n");
        else
            Print(" (those bytes stay 0xFF)\n");
        if (problem) ++check->problems;
    }
    const char* windows[2] = {settings->dscFile, settings->odcFile};
    const uint32_t windowStart[2] = {kDscStart, kOdcStart};
    const uint32_t windowSize[2] = {kDscSize, kOdcSize};
    for (int w = 0; w < 2; ++w) {
        if (windows[w] == nullptr) continue;
        Print("check: image: %s window 0x%05X-0x%05X holds %s\n", w == 0 ? "Dsc" : "Odc",
              windowStart[w], windowStart[w] + windowSize[w] - 1, ShownName(windows[w]).text);
    }
    for (const Overlap& o : kOverlaps) {
        uint8_t both = static_cast<uint8_t>(kBits[o.later] | kBits[o.earlier]);
        if (Ranges(writers, 0, kImageSize, both, 0, false) == 0) continue;
        Print("check: image: %s%s replaces bytes of %s at ", o.problem ? "problem: " : "",
              ShownName(Name(check, o.later)).text, ShownName(Name(check, o.earlier)).text);
        Ranges(writers, 0, kImageSize, both, 0, true);
        Print("\n");
        if (o.problem) ++check->problems;
    }
}

void ReportConvertOnly(CheckReport* check, const Settings* settings, const char* fwFile,
                       ImageFileKind fwKind, const char* bootFile, ImageFileKind bootKind,
                       const char* headerFile) {
    char bootName[kOutputNameSize];
    char fwName[kOutputNameSize];
    bool collide = OutputNamesCollide(fwFile, bootFile, bootName);
    BinOutputName(fwFile, fwName);
    Print("check: convert only: the run writes %s (0x%X bytes), then %s (0x%X bytes), in the "
          "current directory\n",
          ShownName(bootName).text, kImageSize, ShownName(fwName).text, kFirmwareBinSize);
    if (bootKind == ImageFileKind::kBinary) {
        Print("check: problem: %s is binary, and convert-only needs S-records: the run stops with "
              "\"Error %s is a Bin\" before writing anything\n",
              ShownName(bootFile).text, ShownName(bootFile).text);
        ++check->problems;
    } else if (fwKind == ImageFileKind::kBinary) {
        Print("check: problem: %s is binary, and convert-only needs S-records: the run writes %s, "
              "then stops with \"Error %s is a Bin\"\n",
              ShownName(fwFile).text, ShownName(bootName).text, ShownName(fwFile).text);
        ++check->problems;
    }
    if (collide) {
        Print("check: problem: both outputs are named %s (names are cut to 8 characters, and "
              "case does not count): the run stops before writing either; rename one input\n",
              ShownName(bootName).text);
        ++check->problems;
    }
    char output[kOutputNameSize];
    if (const char* input = OutputOverInput(fwFile, bootFile, settings, output)) {
        Print("check: problem: %s would be written over the input %s: the run stops before "
              "writing either; convert in another directory or rename the input\n",
              ShownName(output).text, ShownName(input).text);
        ++check->problems;
    }
    if (headerFile != nullptr) Print("check: %s: not read by a convert-only run\n",
                                     ShownName(headerFile).text);
}

// The header file read as the run reads it, into transfer, and reported;
// what ReadHeaderFile returned.
int ReportHeader(CheckReport* check, const char* headerFile, DataBuffer* transfer) {
    HeaderReport header = {};
    int result = ReadHeaderFile(headerFile, transfer, &header);
    check->problems += PrintHeaderReport(headerFile, &header, result);
    return result;
}

// What a report printed, watched for its first problem line.
struct ProblemWatch {
    std::string line;                // the line in hand
    std::vector<const char*> names;  // what the lines name: the image, the files
    char* first;                     // "WHERE: WHAT" of the first problem line
    size_t firstSize;
    bool found;
};

void WatchReport(void* self, const char* text, size_t size) {
    ProblemWatch* w = static_cast<ProblemWatch*>(self);
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != '\n') {
            w->line += text[i];
            continue;
        }
        const char* where = nullptr;
        std::string problem;
        if (!w->found && ReadProblemLine(w->line, w->names, &where, &problem)) {
            std::snprintf(w->first, w->firstSize, "%s%s%s",
                          where != nullptr ? ShownName(where).text : "",
                          where != nullptr ? ": " : "", problem.c_str());
            w->found = true;
        }
        w->line.clear();
    }
}

// false: a user break came while the drive was asked who it is.
bool ReportUpdate(CheckReport* check, const Settings* settings, const char* headerFile,
                  DataBuffer* transfer, RunContext* run) {
    int result = ReportHeader(check, headerFile, transfer);
    uint32_t bytes = kImageSize - settings->startOffset;
    PassAttachment attachment;
    if (settings->device != nullptr) {
        Print("check: update: the drive %s, %s", ShownName(settings->device).text,
              TheSystemWords()->path);
        if (PassAttachmentOf(run->machine->pass, settings->device, &attachment)) {
            char bridge[kBridgeNameSize];
            BridgeName(&attachment, bridge);
            Print(", behind %s", bridge);
            if (attachment.driver[0] != '\0') Print(" (%s)", ShownName(attachment.driver).text);
        }
    } else
        Print("check: update: the %s device at port 0x%X",
              settings->isMaster != 0 ? "master" : "slave", settings->portBase);
    Print("; image offsets 0x%05X-0x%05X in %u chunks\n",
          static_cast<unsigned>(settings->startOffset), kImageSize - 1,
          (bytes + kMicrocodeChunkSize - 1) / kMicrocodeChunkSize);
    // The run's own tests, as the run makes them; a dry run touches no port
    // and opens no device, so it takes any base and asks no drive.
    const bool dryRun = settings->runMode == RunMode::kDryRun;
    const char* noPorts = run->machine->channelPortsRefusal(run->machine->context);
    if (!dryRun && settings->device == nullptr && noPorts != nullptr) {
        Print("check: problem: %s\n", noPorts);
        ++check->problems;
    } else if (!dryRun && settings->device == nullptr &&
               CheckPortBase(settings->portBase) != Result::kDone) {
        Print("check: problem: the run refuses this port base before it touches any port\n");
        ++check->problems;
    }
    if (!dryRun && settings->device != nullptr) {
        // The one command the run sends before anything else: INQUIRY,
        // checked against the header file's vendor and product.
        // The check's own lines say what to do; the end is not advised on.
        Drive drive;
        IdentifyEnd end;
        uint8_t identity[kInquiryLength];
        if (result != 0) {
            Print("check: %s: not asked: the header file names no drive\n",
                  ShownName(settings->device).text);
        } else if (OpenDeviceDrive(settings, transfer, run, &drive, identity, &end) !=
                   Result::kDone) {
            if (run->userBreak) return false;
            Print("check: %s: problem: the run stops here, before any vendor command\n",
                  ShownName(settings->device).text);
            ++check->problems;
        } else {
            // Then, as the run does before Program Change: TEST UNIT READY,
            // and a disc in the drive stops it.
            bool ready = false;
            char disc[512];
            Result tested = ClearUnitAttention(&drive, &ready);
            bool found = tested == Result::kDone &&
                         FindDisc(&drive, settings->device, ready, disc, sizeof disc);
            CloseDrive(&drive);
            if (tested != Result::kDone) return false;
            if (found) {
                Print("check: %s: problem: %s\n", ShownName(settings->device).text, disc);
                ++check->problems;
            } else {
                Print("check: %s: the run goes on to the update\n",
                      ShownName(settings->device).text);
            }
        }
    }
    if (dryRun)
        Print("check: dry run (-,): the run touches no port and opens no device, sends one "
              "packet per command and verifies nothing\n");
    if (settings->runMode == RunMode::kDebug)
        Print("check: debug mode (-.): the run writes sum.bbb and read.bbb in the current "
              "directory\n");
    return true;
}

}  // namespace

int CheckRun(const Settings* settings, const char* fwFile, const char* bootFile,
             const char* headerFile, DataBuffer* transfer, DataBuffer* image, RunContext* run,
             bool* documentWritten) {
    *documentWritten = false;
    CheckReport check = {};
    check.writers = static_cast<uint8_t*>(std::calloc(kImageSize, 1));
    if (check.writers == nullptr) {
        Print("not enough core\n");
        return 1;
    }
    // From here on every way out writes the document.
    *documentWritten = settings->json != 0;
    ImageFileKind fwKind, bootKind;
    const bool built =
        BuildImage(image, settings, fwFile, bootFile, &fwKind, &bootKind, &check) == Result::kDone;
    if (built) {
        ReportImage(&check, image, settings, bootFile);
        // The image as the run sends it, stamped, from offset 0 (convert-only's
        // boot output holds the same bytes).
        char sum[kSha256HexSize];
        Sha256Hex(image->data, image->length, sum);
        Print("check: image: sha256 %s\n", sum);
    } else
        Print("check: image: not built: the run stops at %s\n", ShownName(check.stop).text);
    if (settings->convertOnly != 0)
        ReportConvertOnly(&check, settings, fwFile, fwKind, bootFile, bootKind, headerFile);
    else if (!ReportUpdate(&check, settings, headerFile, transfer, run)) {
        if (settings->json != 0)
            WriteCheckDocument(&check, built ? image : nullptr, {headerFile, settings->device},
                               check.problems, 1);
        std::free(check.writers);
        return 1;  // the run ends with "user break"
    }
    if (check.problems == 0)
        Print("check: verdict: ok, nothing wrong found\n");
    else
        Print("check: verdict: %u problem%s found\n", check.problems, check.problems == 1 ? "" : "s");
    const int status = check.problems == 0 ? 0 : 1;
    if (settings->json != 0)
        WriteCheckDocument(&check, built ? image : nullptr, {headerFile, settings->device},
                           check.problems, status);
    std::free(check.writers);
    return status;
}

uint32_t FindFileProblems(CheckReport* seen, const Settings* settings, const char* bootFile,
                          const char* headerFile, const HeaderReport* header,
                          const DataBuffer* image, char* first, size_t firstSize) {
    ProblemWatch watch = {};
    watch.names = ReportedNames(seen, {headerFile});
    watch.first = first;
    watch.firstSize = firstSize;
    first[0] = '\0';
    DivertPrint(WatchReport, &watch);
    uint32_t problems = 0;
    for (const InputReport& input : seen->input)
        if (input.path != nullptr) problems += PrintInputReport(&input);
    seen->problems = 0;
    ReportImage(seen, image, settings, bootFile);
    problems += seen->problems;
    problems += PrintHeaderReport(headerFile, header, 0);
    DivertPrint(nullptr, nullptr);
    if (problems != 0 && !watch.found) std::snprintf(first, firstSize, "%u problems", problems);
    return problems;
}

std::vector<const char*> ReportedNames(const CheckReport* check,
                                       std::initializer_list<const char*> others) {
    std::vector<const char*> names = {"image"};
    for (const InputReport& input : check->input)
        if (input.path != nullptr) names.push_back(input.path);
    for (const char* name : others)
        if (name != nullptr) names.push_back(name);
    return names;
}

bool ReadProblemLine(const std::string& line, const std::vector<const char*>& names,
                     const char** where, std::string* text) {
    const std::string kLead = "check: ", kProblem = "problem: ";
    if (line.compare(0, kLead.size(), kLead) != 0) return false;
    *where = nullptr;
    size_t at = kLead.size();
    size_t longest = 0;
    for (const char* name : names) {
        std::string shown = std::string(ShownName(name).text) + ": ";
        if (shown.size() > longest && line.compare(kLead.size(), shown.size(), shown) == 0) {
            longest = shown.size();
            *where = name;
            at = kLead.size() + shown.size();
        }
    }
    if (line.compare(at, kProblem.size(), kProblem) != 0) return false;
    *text = line.substr(at + kProblem.size());
    return true;
}

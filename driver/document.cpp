// SPDX-License-Identifier: MIT
// The JSON documents of fwopx and fwid, and the history of updates: each
// written from the run's own records once the run has ended.
#include "driver/document.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/check.h"
#include "driver/settings.h"
#include "driver/steps.h"
#include "image/report.h"
#include "platform/passthrough.h"

namespace {

// ---- pieces every document has ----------------------------------------------

void StartDocument(JsonWriter* w, const char* program, const char* mode) {
    // This object stays open for the caller's own members; EndDocument closes it, so the two calls
    // must come as a pair.
    JsonOpen(w, nullptr);
    JsonNumber(w, "json_format_version", kJsonFormatVersion);
    JsonString(w, "program", program);
    JsonString(w, "version", VersionText());
    JsonString(w, "mode", mode);
}

// The lines the run would have printed on standard output.
std::vector<std::string> OutputLines() {
    // A blank line stays as an empty string and a last piece without a newline is still a line:
    // "a\n\nb" gives "a", "" and "b".
    size_t size;
    bool cut;
    const char* text = KeptOutput(&size, &cut);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != '\n') continue;
        lines.emplace_back(text + start, i - start);
        start = i + 1;
    }
    if (start < size) lines.emplace_back(text + start, size - start);
    return lines;
}

// Adds the closing members and puts the document out. The caller must have closed every array and
// object it opened itself: the first JsonClose below ends "output", the second the object
// StartDocument opened.
void EndDocument(JsonWriter* w, int status) {
    JsonNumber(w, "exit_status", status);
    JsonOpenArray(w, "output");
    for (const std::string& line : OutputLines()) JsonBytes(w, nullptr, line.data(), line.size());
    JsonClose(w);
    JsonClose(w);
    w->text += '\n';
    WriteDocument(w->text.data(), w->text.size());
}

// A text field of INQUIRY data: its bytes as the drive sent them, without
// the trailing blanks.
void IdentityField(JsonWriter* w, const char* key, const uint8_t* bytes, size_t count) {
    while (count > 0 && bytes[count - 1] == ' ') --count;
    // INQUIRY text fields have a fixed width and no terminator, so the count goes along. A field
    // of blanks only ends as an empty string.
    JsonBytes(w, key, reinterpret_cast<const char*>(bytes), count);
}

// Without an identity the key is still written, as null, so a reader finds the member either way.
void JsonIdentity(JsonWriter* w, const char* key, const uint8_t* identity) {
    if (identity == nullptr) {
        JsonNull(w, key);
        return;
    }
    JsonOpen(w, key);
    // The low five bits are the device type, the upper three the peripheral qualifier. cd_dvd
    // compares the whole byte, so 0x25 gives device_type 5 but cd_dvd false.
    JsonNumber(w, "device_type", identity[0] & 0x1F);
    JsonBool(w, "cd_dvd", identity[0] == 0x05);
    IdentityField(w, "vendor", identity + kVendorAt, kVendorBytes);
    IdentityField(w, "product", identity + kProductAt, kProductBytes);
    IdentityField(w, "revision", identity + kRevisionAt, kRevisionBytes);
    JsonClose(w);
}

// The way to the drive: the kernel's node, or an IDE channel's ports; pass
// is the machine's pass-through that shows whether fwsim serves the drive.
void JsonAttachment(JsonWriter* w, const PassThrough* pass, const char* device,
                    const char* secondName, uint16_t portBase, bool isMaster) {
    // A device name selects the pass-through; null selects the IDE channel, and only then do
    // portBase and isMaster count.
    JsonOpen(w, "attachment");
    if (device != nullptr) {
        JsonString(w, "kind", "pass-through");
        JsonString(w, "node", device);
        JsonString(w, "second_node", secondName);
        // A drive fwsim serves, as the system shows it (nothing is sent).
        JsonBool(w, "simulated_by_fwsim", PassSimulatedDrive(pass, device));
    } else {
        // An IDE channel's command block is eight ports, so 0x1F0 gives "0x1F0-0x1F7". The sum is
        // made as unsigned int and does not wrap at 16 bits; the longest text, "0xFFFF-0x10006",
        // still fits.
        char ports[16];
        std::snprintf(ports, sizeof ports, "0x%X-0x%X", portBase, portBase + 7u);
        JsonString(w, "kind", "ide");
        JsonString(w, "ports", ports);
        JsonString(w, "position", isMaster ? "master" : "slave");
    }
    // The USB bridge the node hangs on, as the system says: its ID (null
    // where the system shows none) and the system's driver of it.
    PassAttachment bridge;
    // The device test comes first, so an IDE drive never reaches the lookup, and bridge is read
    // only after the lookup returned true.
    if (device != nullptr && PassAttachmentOf(pass, device, &bridge)) {
        char id[16];
        std::snprintf(id, sizeof id, "%04x:%04x", bridge.vendor, bridge.product);
        JsonOpen(w, "usb_bridge");
        JsonString(w, "id", bridge.usbId ? id : nullptr);
        JsonString(w, "driver", bridge.driver[0] != '\0' ? bridge.driver : nullptr);
        JsonClose(w);
    } else {
        JsonNull(w, "usb_bridge");
    }
    JsonClose(w);
}

void JsonSense(JsonWriter* w, const char* key, bool sensed, const uint8_t* sense) {
    // Key, ASC and ASCQ all zero say nothing about an error, so they go out as null just as a
    // missing sense does.
    if (!sensed || (sense[0] | sense[1] | sense[2]) == 0) {
        JsonNull(w, key);
        return;
    }
    char text[160];
    DescribeSense(sense[0], sense[1], sense[2], text);
    JsonOpen(w, key);
    JsonNumber(w, "key", sense[0]);
    JsonNumber(w, "asc", sense[1]);
    JsonNumber(w, "ascq", sense[2]);
    // "(05,26,00) Illegal Request: ...": the words after the codes.
    const char* words = std::strchr(text, ')');
    // From "(05,26,00) Illegal Request: ..." the first ')' and the blank after it are skipped,
    // leaving "Illegal Request: ...". Where the system has no texts, only the codes are there and
    // the member is null.
    JsonString(w, "text", words != nullptr && words[1] == ' ' ? words + 2 : nullptr);
    JsonClose(w);
}

// Indexed by the input's place in CheckReport::input, so the order here must stay that of the
// array.
const char* const kInputRoles[kRunInputs] = {"firmware", "boot", "dsc", "odc"};

// ---- the update ---------------------------------------------------------------

const char* const kStepNames[] = {"ProgramChangeCommand", "WriteMicrocodeCommand",
                                  "ReadMicrocodeCommand", "Verify",
                                  "SynchronizeMicrocodeCommand"};

// settings is null from StartUpdateRecord until the run sets it; such a run does not count as a
// dry run.
bool DryRun(const UpdateRecord* r) {
    return r->settings != nullptr && r->settings->runMode == RunMode::kDryRun;
}

// A dry run that got through its steps is also kDone here. Callers that tell the two apart ask
// DryRun as well.
bool Committed(const UpdateRecord* r) { return r->end.reached == UpdateStep::kDone; }

// stop is tested first because end holds a mere starting value until an update has run. "not sent"
// therefore covers every run that stopped before the update.
const char* ResultWord(const UpdateRecord* r) {
    if (r->stop != RunStop::kUpdate) return "not sent";
    if (Committed(r)) return DryRun(r) ? "dry run" : "committed";
    return r->end.userBreak ? "user break" : "failed";
}

// The step the update stopped in, as an index of kStepNames.
int FailingStep(const UpdateRecord* r) {
    // -1 means that no step failed, either because the update was never begun or because it went
    // through to the end.
    if (r->stop != RunStop::kUpdate || Committed(r)) return -1;
    // The number is used as an index, so the values of UpdateStep up to Synchronize must keep the
    // order of kStepNames.
    int step = static_cast<int>(r->end.reached);
    return step > 4 ? 4 : step;  // a commit that timed out is the Synchronize step
}

// Words for the drive's firmware, chosen by how far the update came. Before the commit step the
// old firmware is still in place, and the question is only whether the drive is in download mode;
// from the commit step on, a failure, a timeout and a user break each leave a different state. A
// dry run sent nothing that could change the drive, so it is "untouched" wherever it stopped.
const char* StateWords(const UpdateRecord* r) {
    if (r->stop != RunStop::kUpdate || DryRun(r)) return "untouched";
    if (Committed(r)) return "new firmware committed";
    const UpdateStep step = r->end.reached;
    const bool commit = step == UpdateStep::kSynchronize || step == UpdateStep::kSynchronizeTimedOut;
    if (r->end.userBreak) return commit ? "committing on its own" : "old firmware, maybe in download mode";
    if (step == UpdateStep::kProgramChange) return "old firmware";
    if (!commit) return "old firmware, in download mode";
    return step == UpdateStep::kSynchronize ? "old, new or partly written firmware"
                                            : "may still be committing";
}

// The steps reached, each with its result, its time and, for the one that
// failed, the drive's sense.
void JsonSteps(JsonWriter* w, const UpdateRecord* r) {
    // The steps run in order, so those before the failing one succeeded and those after it were
    // not reached. A failure in Verify (3) lists steps 0 to 3, a commit lists all five, and a run
    // that sent nothing leaves the array empty.
    JsonOpenArray(w, "steps");
    const int failing = FailingStep(r);
    const int last = r->stop != RunStop::kUpdate ? -1 : failing >= 0 ? failing : 4;
    for (int i = 0; i <= last; ++i) {
        JsonOpen(w, nullptr);
        JsonString(w, "name", kStepNames[i]);
        // Step 3 is Verify, which a dry run leaves out. This is tested before success, so the step
        // is not reported as passed.
        const bool skipped = i == 3 && DryRun(r);
        JsonString(w, "result", skipped           ? "skipped"
                                : i != failing     ? "success"
                                : r->end.userBreak ? "user break"
                                                   : "failed");
        // kNotTimed goes out as null, so that a step without a time can be told from one that took
        // 0 hundredths.
        const uint32_t ticks = r->elapsed[i];
        if (ticks != kNotTimed) JsonNumber(w, "elapsed_hundredths", ticks);
        else JsonNull(w, "elapsed_hundredths");
        // The record keeps one sense for the whole update, the last one; it belongs to the failing
        // step alone. After a user break it does not explain the end and is left out.
        JsonSense(w, "sense", i == failing && !r->end.userBreak && r->end.sensed, r->end.sense);
        JsonClose(w);
    }
    JsonClose(w);
}

// Gives an empty string when the time can't be converted. With a four-digit year the text has 20
// characters, the width of ShowHistory's first column.
std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* t = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", t);
    return text;
}

// The members the history's line and the update's document share.
void JsonUpdate(JsonWriter* w, const UpdateRecord* r) {
    // The time of writing, at the end of the run and not its start. The history line and the
    // document each call this, so their times can differ by a second.
    JsonString(w, "time", UtcNow().c_str());
    JsonOpenArray(w, "command");
    for (const std::string& arg : r->command) JsonBytes(w, nullptr, arg.data(), arg.size());
    JsonClose(w);
    const Settings* s = r->settings;
    // Without settings the way to the drive is not known, and the member is left out altogether
    // instead of being null.
    if (s != nullptr)
        JsonAttachment(w, r->machine->pass, s->device, nullptr, s->portBase, s->isMaster != 0);
    // StartUpdateRecord resets only the flags, so before and after may be read only where
    // hasBefore and hasAfter are set.
    JsonIdentity(w, "drive_before", r->hasBefore ? r->before : nullptr);
    JsonIdentity(w, "drive_after", r->hasAfter ? r->after : nullptr);
    JsonOpenArray(w, "inputs");
    // A run that stopped before its inputs were reported has no seen; the array is then empty.
    for (int i = 0; r->seen != nullptr && i < kRunInputs; ++i) {
        const InputReport& in = r->seen->input[i];
        if (in.path == nullptr) continue;
        JsonOpen(w, nullptr);
        JsonString(w, "role", kInputRoles[i]);
        JsonString(w, "name", in.path);
        JsonString(w, "sha256", in.sha256[0] != '\0' ? in.sha256 : nullptr);
        JsonClose(w);
    }
    JsonClose(w);
    char sum[kSha256HexSize];
    // sum is filled only when there is an image, so the line below must repeat the same test
    // before it uses it.
    if (r->image != nullptr) Sha256Hex(r->image->data, r->image->length, sum);
    JsonString(w, "image_sha256", r->image != nullptr ? sum : nullptr);
    JsonSteps(w, r);
    JsonString(w, "result", ResultWord(r));
    const int failing = FailingStep(r);
    JsonString(w, "failing_step", failing >= 0 ? kStepNames[failing] : nullptr);
    JsonSense(w, "sense", failing >= 0 && !r->end.userBreak && r->end.sensed, r->end.sense);
}

}  // namespace

// Brings the record to a state from which EndUpdateRecord can end the run at any point: with stop
// at kCommandLine the result is "not sent", the drive "untouched", and no history line is written.
// machine is left as it is; OpenHistory needs it, and so does JsonUpdate once settings is set.
void StartUpdateRecord(UpdateRecord* record, char** argv) {
    record->json = false;
    record->command.clear();
    // The list ends at argv's null pointer. The arguments are copied, so the record does not
    // depend on argv afterwards.
    for (char** a = argv; a != nullptr && *a != nullptr; ++a) record->command.emplace_back(*a);
    record->settings = nullptr;
    record->seen = nullptr;
    record->image = nullptr;
    record->stop = RunStop::kCommandLine;
    record->hasBefore = record->hasAfter = false;
    // kProgramChange is only a starting value here; while stop is not kUpdate it is not reported
    // as a failing step.
    record->end = UpdateEnd{UpdateStep::kProgramChange, false, {0, 0, 0}, false, PassFailure::kNone, {}};
    for (uint32_t& t : record->elapsed) t = kNotTimed;
    record->place = HistoryPlace{nullptr, false, nullptr, false};
    record->history.handle = -1;
    record->historyTried = record->historyOpen = false;
    record->documentWritten = false;
}

// Finds the history's place and opens its file ahead of the record's end. A failure prints nothing
// here: it shows only as historyOpen staying false, which EndUpdateRecord reports if there is an
// update to record.
void OpenHistory(UpdateRecord* record) {
    record->historyTried = true;
    record->machine->historyPlace(record->machine->context, &record->place);
    record->historyOpen = record->place.path != nullptr &&
                          OpenAppendFile(&record->history, record->place.path,
                                         record->place.folders) == Result::kDone;
}

// Ends the run's record: first the history line, then the document. The history comes before the
// test for --json, so an update is recorded whether or not a document was asked for.
void EndUpdateRecord(UpdateRecord* record, int status) {
    SetPrivilegedLastAct(nullptr, nullptr);
    // Only an update that really went to the drive is recorded, failed or broken off ones
    // included. Dry runs, runs stopped earlier and a history switched off leave no line.
    if (record->stop == RunStop::kUpdate && !DryRun(record) && !record->place.off) {
        JsonWriter line;
        JsonOpen(&line, nullptr);
        JsonNumber(&line, "json_format_version", kJsonFormatVersion);
        JsonString(&line, "version", VersionText());
        JsonUpdate(&line, record);
        JsonNumber(&line, "exit_status", status);
        JsonClose(&line);
        // ShowHistory splits the history at newlines, so a record must be one line and this
        // newline must be its only one.
        line.text += '\n';
        const HistoryPlace& place = record->place;
        // Three cases: a history held in memory, no place at all, and a file. For the file,
        // historyOpen is tested before the append, so a file that did not open is never written to
        // and both failures give the same advice.
        if (place.path == nullptr && place.memory != nullptr) {
            *place.memory += line.text;
        } else if (place.path == nullptr) {
            PrintAdvice("fwopx: the history has no place (HOME is not set): this update is not "
                        "recorded\n");
        } else if (!record->historyOpen ||
                   AppendToFile(&record->history, line.text.data(), line.text.size()) !=
                       Result::kDone) {
            // A history that can't be written costs only this advice; the exit status was settled
            // before and stays as it is.
            PrintAdvice("fwopx: the history %s could not be written: this update is not recorded "
                        "there\n",
                        ShownName(place.path).text);
        }
    }
    // Done also when no line was written, since the file may have been opened for a run that then
    // sent nothing. Clearing the flag keeps it from being closed twice.
    if (record->historyOpen) CloseAppendFile(&record->history);
    record->historyOpen = false;
    // documentWritten keeps a second document from following one that is already out.
    if (!record->json || record->documentWritten) return;
    JsonWriter w;
    const Settings* settings = record->settings;
    StartDocument(&w, "fwopx", settings != nullptr && settings->convertOnly != 0 ? "convert" : "update");
    JsonUpdate(&w, record);
    JsonString(&w, "state", StateWords(record));
    // NextStepText may put its words in here and return a pointer to them, so the buffer must last
    // until JsonString has used them. A committed or unsent update has no next step and gives
    // null.
    char nextStep[256];
    JsonString(&w, "next_step", record->stop == RunStop::kUpdate && !Committed(record)
                                     ? NextStepText(&record->end, nextStep, sizeof nextStep)
                                     : nullptr);
    EndDocument(&w, status);
}

// ---- the check ------------------------------------------------------------------

namespace {

// The image ranges an input's bit marks in the writers map, as [first, last].
void JsonRanges(JsonWriter* w, const InputReport& in) {
    // Each byte of the map stands for one image offset, each bit for one source. Marks at 0, 1, 2
    // and 5 give [0,2] and [5,5]. Bits of several inputs can be set on one byte, so the ranges of
    // two inputs may overlap.
    JsonOpenArray(w, "ranges");
    for (uint32_t i = 0; in.writers != nullptr && i < in.mapSize;) {
        if ((in.writers[i] & in.bit) == 0) {
            ++i;
            continue;
        }
        // The byte at i is marked, so the inner loop moves on by at least one; that is why the for
        // needs no step of its own and i - 1 is never below first.
        uint32_t first = i;
        while (i < in.mapSize && (in.writers[i] & in.bit) != 0) ++i;
        JsonOpenArray(w, nullptr);
        JsonNumber(w, nullptr, first);
        JsonNumber(w, nullptr, i - 1);
        JsonClose(w);
    }
    JsonClose(w);
}

// Any other kind gives null, and so a null "kind" in the document.
const char* KindWord(ImageFileKind kind) {
    return kind == ImageFileKind::kSRecords ? "s-records"
           : kind == ImageFileKind::kBinary ? "binary"
                                            : nullptr;
}

void JsonInput(JsonWriter* w, const InputReport& in, int role) {
    JsonOpen(w, nullptr);
    JsonString(w, "role", kInputRoles[role]);
    JsonString(w, "name", in.path);
    JsonString(w, "kind", KindWord(in.kind));
    // Only the firmware and boot inputs carry the first-line members; for Dsc and Odc they are
    // left out, not null.
    if (role <= kBootInput) {
        JsonBool(w, "first_line_begins_s00e0000", in.sRecords);
        // A negative firstSize means there is no first line. A size larger than the buffer is cut
        // to what the buffer holds, so the text may be only the line's beginning.
        if (in.firstSize >= 0) {
            size_t shown = static_cast<size_t>(in.firstSize) < sizeof in.first
                               ? static_cast<size_t>(in.firstSize) : sizeof in.first;
            // The line without its end.
            while (shown > 0 && (in.first[shown - 1] == '\n' || in.first[shown - 1] == '\r')) --shown;
            JsonBytes(w, "first_line", in.first, shown);
        } else {
            JsonNull(w, "first_line");
        }
    }
    JsonNumber(w, "lines", in.lines);
    JsonNumber(w, "records", in.records);
    JsonNumber(w, "bytes", in.bytes);
    // Line numbers start at 1, so 0 is free to mean that no termination record was seen. An
    // endType of '9' gives the type "S9".
    if (in.endLine != 0) {
        char type[3] = {'S', in.endType, '\0'};
        JsonOpen(w, "termination");
        JsonString(w, "type", type);
        JsonNumber(w, "line", in.endLine);
        JsonClose(w);
    } else {
        JsonNull(w, "termination");
    }
    JsonRanges(w, in);
    JsonString(w, "sha256", in.sha256[0] != '\0' ? in.sha256 : nullptr);
    JsonClose(w);
}

// The first line number a text names ("in line 4", "in 2 lines: 5, 9"),
// 0 when none.
long LineOf(const std::string& text) {
    // Each "line" in the text is tried until one is followed by a number. In "in 2 lines: 5, 9"
    // the "s", the colon and the blank are skipped and strtol stops at the comma, giving 5; a
    // "line" followed by another word is passed over.
    for (size_t at = text.find("line"); at != std::string::npos; at = text.find("line", at + 1)) {
        size_t p = at + 4;
        if (p < text.size() && text[p] == 's') ++p;
        if (p < text.size() && text[p] == ':') ++p;
        while (p < text.size() && text[p] == ' ') ++p;
        if (p < text.size() && text[p] >= '0' && text[p] <= '9') return std::strtol(text.c_str() + p, nullptr, 10);
    }
    return 0;
}

}  // namespace

// Sums and problems are read back from the lines the check printed, so the wording of those lines
// is a format this function depends on: a changed "sum:" or "problem: " drops entries here without
// any error. It must be called after the check has printed its findings.
void WriteCheckDocument(const CheckReport* check, const DataBuffer* image,
                        std::initializer_list<const char*> others, uint32_t problems, int status) {
    std::vector<std::string> lines = OutputLines();
    JsonWriter w;
    StartDocument(&w, "fwopx", "check");
    JsonOpenArray(&w, "inputs");
    for (int i = 0; i < kRunInputs; ++i)
        if (check->input[i].path != nullptr) JsonInput(&w, check->input[i], i);
    JsonClose(&w);
    // null when the image could not be built; the inputs and problems are still listed.
    if (image == nullptr) {
        JsonNull(&w, "image");
    } else {
        JsonOpen(&w, "image");
        JsonNumber(&w, "length", image->length);
        // The three sums as the run prints them: "sum:5C22(800-BFD)".
        JsonOpenArray(&w, "sums");
        for (const std::string& line : lines) {
            unsigned value, first, last;
            // All three numbers must be read for a line to count, which passes over other output.
            // "sum:5C22(800-BFD)" gives value 23586, first 2048 and last 3069.
            if (std::sscanf(line.c_str(), "sum:%4X(%X-%X)", &value, &first, &last) != 3) continue;
            JsonOpen(&w, nullptr);
            JsonNumber(&w, "value", value);
            JsonNumber(&w, "first", first);
            JsonNumber(&w, "last", last);
            JsonClose(&w);
        }
        JsonClose(&w);
        char sum[kSha256HexSize];
        Sha256Hex(image->data, image->length, sum);
        JsonString(&w, "sha256", sum);
        JsonClose(&w);
    }
    // Each "check: WHAT: problem: TEXT" (or "check: problem: TEXT") line,
    // WHAT one of the names the check reports on, as it shows them (so that
    // a name holding ": problem: " is still one name).
    const std::vector<const char*> names = ReportedNames(check, others);
    JsonOpenArray(&w, "problems");
    for (const std::string& line : lines) {
        // Stays null for a "check: problem: TEXT" line, which names no file; a line about the
        // image gives "image".
        const char* input = nullptr;
        std::string text;
        if (!ReadProblemLine(line, names, &input, &text)) continue;
        JsonOpen(&w, nullptr);
        JsonString(&w, "input", input);
        long n = LineOf(text);
        // LineOf returns 0 for a text without a line number, and that becomes null.
        if (n > 0) JsonNumber(&w, "line", n);
        else JsonNull(&w, "line");
        JsonBytes(&w, "text", text.data(), text.size());
        JsonClose(&w);
    }
    JsonClose(&w);
    // The count comes from the caller, not from the entries above, and the verdict follows it
    // alone. A check ended by a user break passes status 1 with the count it had reached by then.
    JsonNumber(&w, "problem_count", problems);
    JsonString(&w, "verdict", problems == 0 ? "ok" : "problems found");
    EndDocument(&w, status);
}

// ---- fwid ---------------------------------------------------------------------

void WriteFwidDocument(const PassThrough* pass, const char* device, uint16_t portBase,
                       bool isMaster, const uint8_t* identity, int status) {
    // A null device means the IDE channel: the name is null and the attachment shows the ports
    // instead.
    JsonWriter w;
    StartDocument(&w, "fwid", "identify");
    JsonOpen(&w, "drive");
    JsonString(&w, "name", device);
    JsonAttachment(&w, pass, device, nullptr, portBase, isMaster);
    JsonIdentity(&w, "identity", identity);
    JsonClose(&w);
    EndDocument(&w, status);
}

void WriteScanDocument(const PassThrough* pass, const std::vector<ScanEntry>& entries,
                       int status) {
    JsonWriter w;
    StartDocument(&w, "fwid", "scan");
    JsonOpenArray(&w, "drives");
    for (const ScanEntry& e : entries) {
        JsonOpen(&w, nullptr);
        JsonString(&w, "name", e.name.c_str());
        // Scanned drives are always given by node, so the port base 0 and the master flag only
        // fill the arguments and do not appear in the document.
        JsonAttachment(&w, pass, e.name.c_str(),
                       e.secondName.empty() ? nullptr : e.secondName.c_str(), 0, true);
        // A drive that did not answer stays in the list with a null identity.
        JsonIdentity(&w, "identity", e.answered ? e.identity : nullptr);
        JsonClose(&w);
    }
    JsonClose(&w);
    EndDocument(&w, status);
}

// ---- the history ----------------------------------------------------------------

namespace {

// A string member of a record, "-" when it has none.
std::string Text(const JsonDocument* doc, const JsonValue* object, const char* key) {
    // Covers a missing key, a null and a value of another type alike; failing_step, for example,
    // is null for a committed update and shows as "-".
    const JsonValue* v = JsonMember(doc, object, key);
    return v != nullptr && v->type == JsonType::kString ? v->text : std::string("-");
}

std::string DriveText(const JsonDocument* doc, const JsonValue* record) {
    const JsonValue* before = JsonMember(doc, record, "drive_before");
    const JsonValue* after = JsonMember(doc, record, "drive_after");
    // Without a drive_before there is nothing to show, whatever drive_after holds. With both,
    // revisions 1.00 and 1.01 give "VENDOR PRODUCT 1.00 -> 1.01"; without drive_after the arrow is
    // left out.
    if (before == nullptr || before->type != JsonType::kObject) return "-";
    std::string text = Text(doc, before, "vendor") + " " + Text(doc, before, "product") + " " +
                       Text(doc, before, "revision");
    if (after != nullptr && after->type == JsonType::kObject)
        text += " -> " + Text(doc, after, "revision");
    return text;
}

}  // namespace

// Reads the whole history first, then goes through it line by line, as a table or as a document.
// Returns 1 only when reading the file fails; a history without a place, a missing file and
// unreadable records all end with 0.
int ShowHistory(bool json, const Machine* machine) {
    HistoryPlace place;
    machine->historyPlace(machine->context, &place);
    std::string text;
    // The same choice of place as in EndUpdateRecord, so that what was recorded there is found
    // here.
    if (place.path == nullptr && place.memory != nullptr) {
        text = *place.memory;
    } else if (place.path != nullptr) {
        FILE* file = OpenRegularFile(place.path);
        // No file yet is an empty history.
        if (file != nullptr) {
            char piece[32768];
            size_t got;
            while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
            // The error state must be taken before fclose, after which the stream may not be used.
            // A short read is then refused as a whole instead of being shown as a complete
            // history.
            bool failed = std::ferror(file) != 0;
            std::fclose(file);
            if (failed) {
                PrintAdvice("fwopx: can't read the history %s\n", ShownName(place.path).text);
                return 1;
            }
        }
    }
    JsonWriter w;
    if (json) {
        StartDocument(&w, "fwopx", "history");
        JsonString(&w, "file", place.path);
        JsonOpenArray(&w, "records");
    } else {
        // The widths must match those of the row printed in the loop below, or the columns no
        // longer line up.
        Print("%-20s  %-10s  %-27s  %-40s  %s\n", "time (UTC)", "result", "failing step",
              "drive (before -> after)", "image sha256");
    }
    size_t start = 0;
    uint32_t number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read; start then goes past the end of the text
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        // Counted before blank lines are skipped, so the number in the advice is the line's number
        // in the file.
        ++number;
        JsonDocument doc;
        const char* line = text.data() + start;
        size_t size = end - start;
        start = end + 1;
        if (size == 0) continue;
        // values[0] is looked at only after a successful parse. A damaged line costs only itself,
        // and the records after it are still shown.
        if (!JsonParse(line, size, &doc) || doc.values[0].type != JsonType::kObject) {
            PrintAdvice("fwopx: line %u of the history is not a record: left out\n", number);
            continue;
        }
        if (json) {
            // The line is copied as it was written, so members the table does not use are kept
            // too.
            JsonRaw(&w, nullptr, line, size);
            continue;
        }
        const JsonValue* record = &doc.values[0];
        std::string sum = Text(&doc, record, "image_sha256");
        // The texts are temporaries that live until the whole Print call has ended, so their .text
        // pointers hold for it; they must not be stored for later use.
        Print("%-20s  %-10s  %-27s  %-40s  %s\n", ShownName(Text(&doc, record, "time").c_str()).text,
              ShownName(Text(&doc, record, "result").c_str()).text,
              ShownName(Text(&doc, record, "failing_step").c_str()).text,
              ShownName(DriveText(&doc, record).c_str()).text, ShownName(sum.c_str()).text);
    }
    if (json) {
        JsonClose(&w);
        // EndDocument takes its "output" member from the kept output, so keeping is switched on
        // before it is called.
        KeepOutput(true);
        EndDocument(&w, 0);
    }
    return 0;
}

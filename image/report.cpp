// SPDX-License-Identifier: MIT
// The pre-flight report: the readers' observations gathered, and printed
// as "check: " lines.  A problem line says "problem:"; the check run counts
// them for its verdict.
#include "image/report.h"

#include <cctype>
#include <cstring>

#include "image/srecord.h"
#include "platform/platform.h"

namespace {

// The count goes on rising after the array is full, so the printer can tell how many were left
// out: a ninth line makes count 9 and is not stored. Lines arrive in reading order, which makes
// first[0] the lowest line number; FindDamage relies on that.
void Add(LineList* list, uint32_t line) {
    if (list->count < kReportListed) list->first[list->count] = line;
    ++list->count;
}

// " in 2 lines: 5, 9" (the first of them, then how many more).
void PrintLines(const LineList* list) {
    Print(" in %u line%s: ", list->count, list->count == 1 ? "" : "s");
    // With 10 lines in the list, 8 are printed and " and 2 more" follows.
    uint32_t shown = list->count < kReportListed ? list->count : kReportListed;
    for (uint32_t i = 0; i < shown; ++i) Print("%s%u", i == 0 ? "" : ", ", list->first[i]);
    if (list->count > shown) Print(" and %u more", list->count - shown);
    Print("\n");
}

// "check: PATH: problem: " and the text, when the list is not empty.
uint32_t PrintProblemLines(const char* path, const char* what, const LineList* list) {
    // Counts one problem for each kind of fault, however many lines show it.
    if (list->count == 0) return 0;
    Print("check: %s: problem: %s", path, what);
    PrintLines(list);
    return 1;
}

// The unsigned parameter matters: as a negative char, a byte of 0x80 or more would have to be
// caught separately. A fixed range also keeps the answer independent of the locale.
bool IsPrintable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// The two-digit hex field at pos holds something other than hex digits.
bool HexField(const char* line, uint32_t pos) {
    // True when both characters are hex digits. The casts are needed because isxdigit is undefined
    // for negative values other than EOF, which a plain char of 0x80 or more can be.
    return std::isxdigit(static_cast<unsigned char>(line[pos])) &&
           std::isxdigit(static_cast<unsigned char>(line[pos + 1]));
}

// Bytes of the address of each record type, "S0" to "S9"; 0: a type the reader refuses.
const uint8_t kAddressBytes[10] = {2, 2, 3, 4, 0, 0, 0, 4, 3, 2};

// Any hex digit among count characters.
bool AnyHexDigit(const char* text, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (std::isxdigit(static_cast<unsigned char>(text[i]))) return true;
    return false;
}

}  // namespace

void StartInputReport(InputReport* report, const char* path, uint8_t bit, uint8_t* writers,
                      uint32_t mapSize) {
    // Zero is the "nothing yet" state of nearly every field: kind becomes kNone, the lists are
    // empty, and endLine and stopLine mean "no such line". The exception is firstSize, where -1
    // stands for no line. The path and the map are kept as pointers, so both must outlive the
    // report.
    std::memset(report, 0, sizeof *report);
    report->path = path;
    report->bit = bit;
    report->writers = writers;
    report->mapSize = mapSize;
    report->firstSize = -1;
}

void ReportFirstLine(InputReport* report, const char* line, int size, bool sRecords) {
    // Set even when size is -1, so that an empty file can be told from one that did not open.
    report->opened = true;
    report->sRecords = sRecords;
    // The full size is kept beside at most 40 characters of text; a size above 40 later tells the
    // printer that the text is shortened.
    report->firstSize = size;
    if (size > 0) {
        uint32_t keep = static_cast<uint32_t>(size) < sizeof report->first
                            ? static_cast<uint32_t>(size)
                            : static_cast<uint32_t>(sizeof report->first);
        std::memcpy(report->first, line, keep);
    }
}

// A record line holds "S", its type, a byte count and that many bytes (the
// address, the data, the checksum), two hex digits each, and nothing more;
// the checksum makes the sum of the count and those bytes 0xFF in 8 bits.
// A line longer than the longest record comes in more than one read: the
// reads after the first are the same line.
void ReportLine(InputReport* report, const char* line, int size) {
    uint32_t chars = static_cast<uint32_t>(size);
    bool ended = chars > 0 && line[chars - 1] == '\n';
    bool continued = report->continues;
    report->continues = !ended && chars > kRecordLineMax;
    if (continued) return;
    uint32_t number = ++report->lines;
    if (ended) --chars;
    report->lastSize = chars;
    std::memcpy(report->last, line, chars < sizeof report->last ? chars : sizeof report->last);
    if (report->continues) {
        Add(&report->tooLong, number);
        return;
    }
    if (chars < 2 || line[0] != 'S' || !std::isdigit(static_cast<unsigned char>(line[1]))) return;
    if (chars < 4) {
        Add(&report->cut, number);
        return;
    }
    uint32_t count = HexByte(line + 2);
    uint32_t needed = 4 + 2 * count;
    bool whole = chars >= needed;
    bool hex = true;
    uint32_t sum = 0;
    for (uint32_t pos = 2; pos + 1 < (whole ? needed : chars); pos += 2) {
        hex = hex && HexField(line, pos);
        sum += HexByte(line + pos);
    }
    uint32_t addressBytes = kAddressBytes[line[1] - '0'];
    if (addressBytes != 0 && count < addressBytes + 1) Add(&report->smallCount, number);
    if (!hex) Add(&report->nonHex, number);
    if (!whole) Add(&report->cut, number);
    else if ((sum & 0xFF) != 0xFF) Add(&report->badSum, number);
    if (whole && AnyHexDigit(line + needed, chars - needed)) Add(&report->afterSum, number);
}

void ReportStored(InputReport* report, uint32_t address, uint32_t n) {
    if (report->endLine != 0 && n != 0) Add(&report->afterEnd, report->lines);
    // LoadWindow sets kind before it calls here, so a loaded window adds its bytes without
    // counting as a data record.
    if (report->kind != ImageFileKind::kBinary) ++report->records;
    report->bytes += n;
    if (report->writers == nullptr) return;
    uint32_t from = report->base + address;
    // Comparing at - from with n avoids computing from + n, which could wrap. A window at 0x19F00
    // with 0x6000 bytes marks 0x19F00 to 0x1FEFF. Bits are ORed in, so a byte stored by two inputs
    // keeps both marks.
    for (uint32_t at = from; at - from < n && at < report->mapSize; ++at)
        report->writers[at] = static_cast<uint8_t>(report->writers[at] | report->bit);
}

void ReportEnd(InputReport* report, char type) {
    // The first termination record is kept; a later one must not move endLine, because
    // ReportStored judges records against it.
    if (report->endLine != 0) return;
    report->endLine = report->lines;
    report->endType = type;
}

void ReportStop(InputReport* report) { report->stopLine = report->lines; }

void ReportHeaderLine(HeaderReport* report, const char* line, int size) {
    if (report->lines >= kHeaderReportLines) return;
    HeaderReport::Line* l = &report->line[report->lines++];
    std::memset(l, 0, sizeof *l);
    uint32_t text = static_cast<uint32_t>(std::strcspn(line, "\n"));
    l->size = text;
    l->nul = text < static_cast<uint32_t>(size) && line[text] == '\0';
    l->bom = report->lines == 1 && text >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0;
    for (uint32_t i = l->bom ? 3 : 0; i < text; ++i) {
        if (IsPrintable(static_cast<uint8_t>(line[i]))) continue;
        if (l->bad++ == 0) {
            l->badAt = i + 1;
            l->badByte = static_cast<uint8_t>(line[i]);
        }
    }
    std::memcpy(l->text, line, text < kHeaderReportText ? text : kHeaderReportText);
}

void PrintQuoted(const char* text, uint32_t size, bool more) {
    Print("\"");
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        // Quotes and backslashes are escaped so that a literal \x in the text cannot be mistaken
        // for an escaped byte.
        if (c == '"' || c == '\\') Print("\\%c", c);
        else if (IsPrintable(c)) Print("%c", c);
        else Print("\\x%02X", c);
    }
    Print(more ? "\"..." : "\"");
}

uint32_t Ranges(const uint8_t* writers, uint32_t from, uint32_t to, uint8_t all, uint8_t none,
                bool print) {
    // With all 0x03 and none 0 this picks bytes that both the F/W and boot files stored; with all
    // 0 and none holding every writer bit it picks bytes nobody wrote.
    auto in = [&](uint32_t at) { return (writers[at] & all) == all && (writers[at] & none) == 0; };
    uint32_t count = 0;
    uint32_t at = from;
    while (at < to) {
        if (!in(at)) {
            ++at;
            continue;
        }
        uint32_t first = at;
        while (at < to && in(at)) ++at;
        // The scan has stopped one past the range, hence at - 1 for the inclusive end: marks on
        // 0x100 to 0x1FF print as 0x00100-0x001FF. Ranges past the eighth are still counted.
        if (print && count < kReportListed) Print("%s0x%05X-0x%05X", count == 0 ? "" : ", ", first, at - 1);
        ++count;
    }
    if (print && count > kReportListed) Print(" and %u more", count - kReportListed);
    return count;
}

uint32_t PrintInputReport(const InputReport* r) {
    const ShownName printed(r->path);  // every line names the file
    const char* path = printed.text;
    bool window = r->bit == kWriterDsc || r->bit == kWriterOdc;
    uint32_t problems = 0;
    // How the file was read, and why.
    if (window) {
        if (r->kind != ImageFileKind::kNone) Print("check: %s: binary, %u bytes\n", path, r->bytes);
    } else if (!r->opened) {
        // The reader has said why ("can't open ...").
    } else if (r->firstSize < 0) {
        Print("check: %s: binary: the file is empty\n", path);
    } else {
        // The line as read, without its LF when all of it is kept.
        uint32_t size = static_cast<uint32_t>(r->firstSize);
        if (size <= sizeof r->first && r->first[size - 1] == '\n') --size;
        bool more = size > sizeof r->first;
        Print("check: %s: %s \"S00E0000\": ", path,
              r->sRecords ? "S-records: the first line begins"
                          : "binary: the first line does not begin");
        PrintQuoted(r->first, more ? static_cast<uint32_t>(sizeof r->first) : size, more);
        Print("\n");
        // S-records behind another S0 header (srec_cat's own, say) are read
        // as raw bytes: the text itself would go into the image.
        if (!r->sRecords && size >= 2 && r->first[0] == 'S' && r->first[1] == '0') {
            Print("check: %s: problem: it looks like S-records, but only a first line that "
                  "begins \"S00E0000\" (an S0 header of 11 characters) makes S-records; this "
                  "file is read as raw bytes\n",
                  path);
            ++problems;
        }
    }
    if (r->sRecords && !window) {
        Print("check: %s: %u line%s, %u data record%s (%u bytes)", path, r->lines,
              r->lines == 1 ? "" : "s", r->records, r->records == 1 ? "" : "s", r->bytes);
        if (r->endLine != 0) Print(", termination record S%c in line %u", r->endType, r->endLine);
        Print("\n");
        // Each kind with its lines, the kind of the earliest line first.
        const struct {
            const LineList* list;
            const char* what;
        } kinds[] = {
            {&r->badSum, "wrong checksum"},
            {&r->cut, "cut short (fewer digits than the byte count says)"},
            {&r->nonHex, "characters that are not hex digits (read as 0)"},
            {&r->smallCount, "a byte count smaller than its address and checksum"},
            {&r->afterSum, "characters after the checksum (two records on one line?)"},
            {&r->tooLong, "longer than any record (514 characters)"},
            {&r->afterEnd, "data records after the termination record"},
        };
        const int kKinds = static_cast<int>(sizeof kinds / sizeof kinds[0]);
        bool shown[kKinds] = {};
        for (int round = 0; round < kKinds; ++round) {
            int next = -1;
            for (int k = 0; k < kKinds; ++k) {
                if (shown[k] || kinds[k].list->count == 0) continue;
                if (next < 0 || kinds[k].list->first[0] < kinds[next].list->first[0]) next = k;
            }
            if (next < 0) break;
            shown[next] = true;
            problems += PrintProblemLines(path, kinds[next].what, kinds[next].list);
        }
        if (r->endLine == 0 && r->stopLine == 0) {
            Print("check: %s: problem: no termination record (S7, S8 or S9): the file may be cut off\n",
                  path);
            ++problems;
        }
    } else if (r->kind == ImageFileKind::kBinary && !window) {
        Print("check: %s: %u bytes\n", path, r->bytes);
    }
    if (r->kind == ImageFileKind::kNone) {
        if (r->stopLine != 0) {
            bool more = r->lastSize > sizeof r->last;
            Print("check: %s: problem: format error in line %u ", path, r->stopLine);
            PrintQuoted(r->last, more ? static_cast<uint32_t>(sizeof r->last) : r->lastSize, more);
            Print(": the run stops here\n");
        }
        else if (r->opened && r->firstSize < 0)
            Print("check: %s: problem: an empty file loads nothing: the run stops here without a "
                  "message\n",
                  path);
        else
            Print("check: %s: problem: not loaded: the run stops here\n", path);
        ++problems;
    }
    if (r->kind != ImageFileKind::kNone && r->writers != nullptr) {
        Print("check: %s: wrote ", path);
        if (Ranges(r->writers, 0, r->mapSize, r->bit, 0, true) == 0) Print("nothing");
        Print("\n");
    }
    return problems;
}

namespace {

struct HeaderField {
    const char* name;  // what the line is
    uint32_t width;    // characters of its field
    const char* next;  // what a longer text runs into; null: it is cut
};
// Indexed by line number less 1. The widths are the gaps between the header offsets 0, 8, 24, 28
// and 31, so they must change together with the layout in header.h.
const HeaderField kHeaderFields[4] = {
    {"vendor", 8, "the product"},
    {"product", 16, "the revision"},
    {"revision", 4, "line 4"},
    {"3 used", 3, nullptr},
};

}  // namespace

uint32_t PrintHeaderReport(const char* name, const HeaderReport* report, int result) {
    const ShownName printed(name);  // every line names the file
    const char* path = printed.text;
    uint32_t problems = 0;
    uint32_t shown = report->lines < 4 ? report->lines : 4;
    for (uint32_t i = 0; i < shown; ++i) {
        const HeaderReport::Line* l = &report->line[i];
        const HeaderField* f = &kHeaderFields[i];
        Print("check: %s: line %u (%s", path, i + 1, f->name);
        if (f->next != nullptr) Print(", %u", f->width);
        Print("): ");
        bool more = l->size > kHeaderReportText;
        PrintQuoted(l->text, more ? kHeaderReportText : l->size, more);
        Print(", %u character%s\n", l->size, l->size == 1 ? "" : "s");
        if (l->bom) {
            Print("check: %s: problem: saved as UTF-8 with a byte order mark, as Notepad does: "
                  "save it as plain text (ANSI)\n",
                  path);
            ++problems;
        }
        if (l->size > f->width) {
            Print("check: %s: problem: line %u is longer than %u characters: ", path, i + 1,
                  f->width);
            if (f->next != nullptr) Print("it runs into %s\n", f->next);
            else Print("the rest is not used\n");
            ++problems;
        }
        if (l->bad != 0) {
            Print("check: %s: problem: line %u holds %u byte%s outside printable ASCII, "
                  "the first 0x%02X at character %u\n",
                  path, i + 1, l->bad, l->bad == 1 ? "" : "s", l->badByte, l->badAt);
            ++problems;
        }
        if (l->nul) {
            Print("check: %s: problem: line %u ends at a NUL byte: what follows it is dropped\n",
                  path, i + 1);
            ++problems;
        }
    }
    if (result != 0 && report->lines == 0) {
        Print("check: %s: problem: no line read: the run stops here\n", path);
        ++problems;
    } else if (report->lines != 4) {
        Print("check: %s: problem: %s lines, a header file has exactly 4 (an empty last line "
              "counts): the run stops here\n",
              path, report->lines > 4 ? "more than 4" : "fewer than 4");
        ++problems;
    }
    return problems;
}

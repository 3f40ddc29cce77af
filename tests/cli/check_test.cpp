// SPDX-License-Identifier: MIT
// fwopx --check: the pre-flight report on fixtures, good and bad, each with
// the lines it must show, its verdict and its status; and a check run that
// writes no file and sends nothing to the drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

// Only the second test reads from here. The table of cases builds its inputs in memory, so its
// expected numbers follow from the helpers below and not from sample files.
const std::string kSamples = SAMPLES_DIR;
// Ends in LF, unlike most of the expected lines, because it is also compared as it stands with the
// last line and with the tail of the output. The search for expected lines adds an LF only where
// one is missing.
const std::string kOk = "check: verdict: ok, nothing wrong found\n";
// Appended straight after an address range, hence the leading space. It belongs to gaps that count
// as a problem. With --allow-gaps and in convert-only runs the program words the remark
// differently, so those cases spell out their own text.
const std::string kGapAdvice =
    " (those bytes stay 0xFF; firmware that leaves them erased on purpose is flashed with "
    "--allow-gaps)";

// One record with a correct checksum: type, address of 2, 3 or 4 bytes, data.
std::string Record(char type, uint32_t address, const std::string& data) {
    // S1, S9 and S0 carry 2 address bytes, S2 and S8 carry 3, and whatever is left, such as S3,
    // carries 4. The width decides at which column the data begins: 8, 10 or 12.
    int addressBytes = type == '1' || type == '9' ? 2 : type == '2' || type == '8' ? 3 : type == '0' ? 2 : 4;
    std::string bytes;
    // The byte count covers address, data and the checksum still to come: an S2 record of 32 bytes
    // gives 3 + 32 + 1 = 0x24. It must fit one byte, so an S3 record holds at most 250 data bytes
    // (4 + 250 + 1 = 0xFF).
    bytes += static_cast<char>(addressBytes + data.size() + 1);
    // High byte first. With 3 bytes, 0x1020 is shifted by 16, 8 and 0 and becomes 00 10 20.
    // Address bits above the chosen width are dropped silently.
    for (int i = addressBytes - 1; i >= 0; --i) bytes += static_cast<char>(address >> (8 * i));
    bytes += data;
    // The sum runs over count, address and data, so it has to be complete before the checksum is
    // appended to the same string.
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<uint8_t>(c);
    // The checksum is the low byte of the inverted sum. An S8 record with address 0 holds 04 00 00
    // 00, the sum is 4, and ~4 leaves 0xFB: "S804000000FB".
    bytes += static_cast<char>(~sum);
    std::string line = std::string("S") + type;
    // Two hex digits and the terminating NUL that snprintf writes.
    char hex[3];
    for (char c : bytes) {
        // The cast keeps bytes from 0x80 up positive. Where char is signed, 0x81 would otherwise
        // be widened to FFFFFF81, and the buffer would keep only its first two digits, "FF".
        std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(c));
        line += hex;
    }
    // The CR LF counts in every offset taken from these lines: an S2 record of 32 bytes is 4 + 2 *
    // 36 = 76 characters, 78 with its line end.
    return line + "\r\n";
}

// An S-record file: the 11-character S0 header, S2 records of 32 bytes from
// first up to last (inclusive), and an S8 record unless end is false.
std::string SRecordFile(uint32_t first, uint32_t last, bool end = true) {
    // The 11 characters matter: 2 + 11 + 1 = 0x0E makes the line begin "S00E0000", the prefix by
    // which the program tells S-records from a binary file.
    std::string text = Record('0', 0, "OPX4DISC FW");
    for (uint32_t at = first; at <= last; at += 32) {
        // The last record shrinks to what is left, since last is inclusive: from 0x00 to 0x2F
        // there is one record of 32 bytes and one of 0x2F - 0x20 + 1 = 16.
        uint32_t n = last - at + 1 < 32 ? last - at + 1 : 32;
        // Each record is filled with the low byte of its address divided by 32, so neighbouring
        // records differ: 0x1000 is filled with 0x80, 0x1020 with 0x81. The cases that alter
        // single digits rely on these values.
        text += Record('2', at, std::string(n, static_cast<char>(at >> 5)));
    }
    return end ? text + Record('8', 0, "") : text;
}

// Where the nth line (from 1) of text begins.
size_t LineStart(const std::string& text, int nth) {
    // The line must exist. Past the last LF, find returns npos, and npos + 1 wraps round to 0, the
    // start of the text.
    size_t from = 0;
    for (int i = 1; i < nth; ++i) from = text.find('\n', from) + 1;
    return from;
}

// The nth line (from 1) of text replaced.
std::string WithLine(const std::string& text, int nth, const std::string& line) {
    size_t from = LineStart(text, nth);
    // The old line goes together with its LF, so the new one must bring its own line end, and the
    // nth line must end in an LF. A replacement of several lines, or one without a line end, would
    // shift the numbers of the lines after it.
    return text.substr(0, from) + line + text.substr(text.find('\n', from) + 1);
}

// The character at column (from 0) of the nth line replaced.
std::string WithChar(std::string text, int nth, size_t column, char c) {
    // text is a copy, so kFw stays as it is for the other cases. Calls can be nested to change
    // several lines, because replacing one character moves no line and no column.
    text[LineStart(text, nth) + column] = c;
    return text;
}

const std::string kFw = SRecordFile(0x1000, 0x1FFFF);                  // 3970 lines
// Two parts, one S0 line (34 characters with its CR LF), one S8 at the end.
std::string TwoParts(uint32_t first1, uint32_t last1, uint32_t first2, uint32_t last2) {
    // The first part leaves out its S8, as data after a termination record is reported as a
    // problem. The second part loses its S0 line: 4 + 2 * 14 characters and CR LF are the 34
    // skipped.
    return SRecordFile(first1, last1, false) + SRecordFile(first2, last2).substr(34);
}

// The two blocks lie on either side of kFw's 0x01000-0x1FFFF, so together the files fill
// 0x00000-0x20FFF without a gap or an overlap. Cases about gaps take a piece out of this cover.
const std::string kBoot = TwoParts(0x0, 0xFFF, 0x20000, 0x20FFF);
// The first three lines use their full widths of 8, 16 and 4 characters, and the fourth its 3, so
// one more character in a line is already too long.
const std::string kHeader = "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01\n";

// A file to be put in the run's directory. The bytes are held with their length, so they may be
// empty or hold any value, as the binary inputs need.
struct File {
    const char* name;
    std::string bytes;
};

// One run of the program and what it must report. The lines need not be the whole output: others
// may stand between them, and the test checks the banner and the verdict for each case in any
// event.
struct CheckCase {
    const char* name;
    // Everything the directory holds at the start. A file that args does not name may lie there
    // too, and one that args names may be absent on purpose, as NONE.MOT is.
    std::vector<File> files;
    std::vector<std::string> args;   // after --check
    std::vector<std::string> lines;  // must show, in this order, as whole lines
    // The exit status: 0 goes with the ok verdict, 1 with a verdict that counts problems.
    int status;
};

// Expected numbers follow from the inputs. Replacing two 32-byte records with 250 and 249 bytes
// gives 126976 + 218 + 217 = 127411. D.BIN, 0x6000 bytes from 0x19F00, ends at 0x1FEFF, and O.BIN,
// 0x9000 bytes from 0x11800, ends at 0x1A7FF, so they share 0x19F00-0x1A7FF. Chunks are 0x400
// bytes: 0x20000 bytes make 128, and starting from 0 instead of 0x1000 adds 4. Whoever changes
// kFw, kBoot or a size here must work these out again.
std::vector<CheckCase> Cases() {
    const std::vector<File> good = {{"FW.MOT", kFw}, {"BOOT.MOT", kBoot}, {"HEADER.TXT", kHeader}};
    // Completes a case's files with those of the good set whose names it does not use, so a case
    // states only what differs. A file under a new name, such as BOOT.BIN, does not displace
    // BOOT.MOT; args then decides which of them is read.
    auto with = [&](std::vector<File> files) {
        for (const File& g : good) {
            bool given = false;
            // Both names are C strings, so one is made a std::string to compare the characters and
            // not the pointers.
            for (const File& f : files) given = given || std::string(f.name) == g.name;
            if (!given) files.push_back(g);
        }
        return files;
    };
    // The order carries meaning: firmware, boot file, header file. The program goes by position,
    // not by name, as the cases with other names show.
    const std::vector<std::string> update = {"FW.MOT", "BOOT.MOT", "HEADER.TXT"};
    // Line 3 stores 32 bytes at 0x1020: S2 24 001020, the data from column
    // 10, the checksum at column 74.  "G1" reads as 0x01 as "01" does.  In
    // lines 5 and 9 a data digit changes, and the checksum does not.
    std::string noHex = WithChar(WithLine(kFw, 3, Record('2', 0x1020, std::string(32, '\x01'))), 3, 10, 'G');
    std::string badSums = WithChar(WithChar(kFw, 5, 10, '9'), 9, 12, 'F');
    return {
        {"good", good, update,
         {"check: FW.MOT: S-records: the first line begins \"S00E0000\": "
          "\"S00E00004F50583444495343204657E6\"",
          "check: FW.MOT: 3970 lines, 3968 data records (126976 bytes), termination record S8 in line 3970",
          "check: FW.MOT: wrote 0x01000-0x1FFFF",
          "check: BOOT.MOT: wrote 0x00000-0x00FFF, 0x20000-0x20FFF",
          "check: image: every byte of 0x01000-0x20FFF comes from a file or the stamping",
          "check: HEADER.TXT: line 1 (vendor, 8): \"OPXMEDIA\", 8 characters",
          "check: HEADER.TXT: line 4 (3 used): \"A01\", 3 characters",
          "check: update: the master device at port 0x170; image offsets 0x01000-0x20FFF in 128 chunks",
          kOk},
         0},
        {"bad checksums", with({{"FW.MOT", badSums}}), update,
         {"check: FW.MOT: problem: wrong checksum in 2 lines: 5, 9", "check: verdict: 1 problem found"},
         1},
        {"missing termination", with({{"FW.MOT", SRecordFile(0x1000, 0x1FFFF, false)}}), update,
         {"check: FW.MOT: 3969 lines, 3968 data records (126976 bytes)",
          "check: FW.MOT: problem: no termination record (S7, S8 or S9): the file may be cut off",
          "check: verdict: 1 problem found"},
         1},
        {"cut line", with({{"FW.MOT", WithLine(kFw, 7, "S2240010A00606060606\r\n")}}), update,
         {"check: FW.MOT: problem: cut short (fewer digits than the byte count says) in 1 line: 7",
          "check: verdict: 1 problem found"},
         1},
        {"not hex", with({{"FW.MOT", noHex}}), update,
         {"check: FW.MOT: problem: characters that are not hex digits (read as 0) in 1 line: 3",
          "check: verdict: 1 problem found"},
         1},
        {"records after the end", with({{"FW.MOT", kFw + Record('2', 0x1000, "ab")}}), update,
         {"check: FW.MOT: problem: data records after the termination record in 1 line: 3971",
          "check: verdict: 1 problem found"},
         1},
        {"format error", with({{"FW.MOT", WithLine(kFw, 4, "S5030000FC\r\n")}}), update,
         {"format error", "check: FW.MOT: 4 lines, 2 data records (64 bytes)",
          "check: FW.MOT: problem: format error in line 4 \"S5030000FC\": the run stops here",
          "check: BOOT.MOT: wrote 0x00000-0x00FFF, 0x20000-0x20FFF",
          "check: image: not built: the run stops at FW.MOT",
          "check: HEADER.TXT: line 4 (3 used): \"A01\", 3 characters",
          "check: verdict: 1 problem found"},
         1},
        {"another S0 header", with({{"FW.MOT", "S0220000" + kFw.substr(8)}}), update,
         {"check: FW.MOT: binary: the first line does not begin \"S00E0000\": "
          "\"S02200004F50583444495343204657E6\"",
          "check: FW.MOT: problem: it looks like S-records, but only a first line that begins "
          "\"S00E0000\" (an S0 header of 11 characters) makes S-records; this file is read as "
          "raw bytes"},
         1},
        {"short binary boot file", with({{"BOOT.BIN", std::string(0x800, '\x5A')}}),
         {"FW.MOT", "BOOT.BIN", "HEADER.TXT"},
         {"check: BOOT.BIN: binary: the first line does not begin \"S00E0000\": "
          "\"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ\"...",
          "check: BOOT.BIN: 2048 bytes", "check: BOOT.BIN: wrote 0x00000-0x007FF",
          "check: image: problem: 0x800 bytes long, not 0x21000: BOOT.BIN was read as a binary "
          "file of that size; its read-back would end in \"Verify length not equ 800 20000\", "
          "so the image is not sent",
          "check: image: problem: no file wrote 0x20000-0x20FFF" + kGapAdvice,
          "check: verdict: 2 problems found"},
         1},
        {"gaps", with({{"FW.MOT", TwoParts(0x1000, 0x117FF, 0x12000, 0x1FFFF)},
                       {"BOOT.MOT", SRecordFile(0x0, 0xFFF)}}),
         update,
         {"check: FW.MOT: wrote 0x01000-0x117FF, 0x12000-0x1FFFF",
          "check: image: problem: no file wrote 0x11800-0x11FFF, 0x20000-0x20FFF" + kGapAdvice,
          "check: verdict: 1 problem found"},
         1},
        {"gaps allowed", with({{"FW.MOT", TwoParts(0x1000, 0x117FF, 0x12000, 0x1FFFF)}}),
         {"--allow-gaps", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
         {"check: image: no file wrote 0x11800-0x11FFF (those bytes go to the drive as 0xFF: "
          "--allow-gaps)",
          kOk},
         0},
        // Line 7 holds 32 bytes at 0x10A0; line 8 follows it without a line feed.
        {"two records on one line",
         with({{"FW.MOT", kFw.substr(0, LineStart(kFw, 8) - 2) + kFw.substr(LineStart(kFw, 8))}}),
         update,
         {"check: FW.MOT: problem: characters after the checksum (two records on one line?) in 1 "
          "line: 7",
          "check: image: problem: no file wrote 0x010C0-0x010DF" + kGapAdvice,
          "check: verdict: 2 problems found"},
         1},
        {"byte count below address and checksum",
         with({{"FW.MOT", WithLine(kFw, 7, "S102FD00" + Record('2', 0x10A0, std::string(32, 'x')).substr(8))}}),
         update,
         {"check: FW.MOT: problem: a byte count smaller than its address and checksum in 1 line: 7",
          "check: FW.MOT: problem: characters after the checksum (two records on one line?) in 1 "
          "line: 7"},
         1},
        // Byte counts 0xFF and 0xFE: 514 and 512 characters, each read whole.
        {"longest records",
         with({{"FW.MOT", WithLine(WithLine(kFw, 2, Record('3', 0x1000, std::string(250, 'a'))), 3,
                                   Record('3', 0x1020, std::string(249, 'b')))}}),
         update,
         {"check: FW.MOT: 3970 lines, 3968 data records (127411 bytes), termination record S8 in line 3970",
          kOk},
         0},
        {"longer than any record",
         with({{"FW.MOT", WithLine(kFw, 7, Record('3', 0x10A0, std::string(250, 'a')).substr(0, 514) + "AB\r\n")}}),
         update,
         {"format error", "check: FW.MOT: problem: longer than any record (514 characters) in 1 line: 7",
          "check: FW.MOT: problem: format error in line 7 \"S3FF000010A0616161616161\"...: the run stops here"},
         1},
        {"header saved with a byte order mark", with({{"HEADER.TXT", "\xEF\xBB\xBF" + kHeader}}),
         update,
         {"check: HEADER.TXT: line 1 (vendor, 8): \"\\xEF\\xBB\\xBFOPXMEDIA\", 11 characters",
          "check: HEADER.TXT: problem: saved as UTF-8 with a byte order mark, as Notepad does: "
          "save it as plain text (ANSI)",
          "check: HEADER.TXT: problem: line 1 is longer than 8 characters: it runs into the product",
          "check: verdict: 2 problems found"},
         1},
        {"Dsc and Odc overlap", with({{"D.BIN", std::string(0x6000, 'd')}, {"O.BIN", std::string(0x9000, 'o')}}),
         {"FW.MOT", "BOOT.MOT", "HEADER.TXT", "-DD.BIN", "-OO.BIN"},
         {"check: D.BIN: binary, 24576 bytes", "check: D.BIN: wrote 0x19F00-0x1FEFF",
          "check: O.BIN: wrote 0x11800-0x1A7FF",
          "check: image: Dsc window 0x19F00-0x1FEFF holds D.BIN",
          "check: image: Odc window 0x11800-0x1DFFF holds O.BIN",
          "check: image: D.BIN replaces bytes of FW.MOT at 0x19F00-0x1FEFF",
          "check: image: O.BIN replaces bytes of FW.MOT at 0x11800-0x1A7FF",
          "check: image: problem: O.BIN replaces bytes of D.BIN at 0x19F00-0x1A7FF",
          "check: image: problem: the mirror block replaces bytes of D.BIN at 0x1F800-0x1FEFF",
          "check: verdict: 2 problems found"},
         1},
        {"header lines", with({{"HEADER.TXT", std::string("OPXMEDIA1\r\nDVD-ROM\r\n1.1\x01\r\nA012\r\n")}}),
         update,
         {"check: HEADER.TXT: line 1 (vendor, 8): \"OPXMEDIA1\", 9 characters",
          "check: HEADER.TXT: problem: line 1 is longer than 8 characters: it runs into the product",
          "check: HEADER.TXT: line 2 (product, 16): \"DVD-ROM\", 7 characters",
          "check: HEADER.TXT: line 3 (revision, 4): \"1.1\\x01\", 4 characters",
          "check: HEADER.TXT: problem: line 3 holds 1 byte outside printable ASCII, the first 0x01 at character 4",
          "check: HEADER.TXT: line 4 (3 used): \"A012\", 4 characters",
          "check: HEADER.TXT: problem: line 4 is longer than 3 characters: the rest is not used",
          "check: verdict: 3 problems found"},
         1},
        {"header with five lines", with({{"HEADER.TXT", kHeader + "\n"}}), update,
         {"illegal header file HEADER.TXT",
          "check: HEADER.TXT: problem: more than 4 lines, a header file has exactly 4 (an empty "
          "last line counts): the run stops here",
          "check: verdict: 1 problem found"},
         1},
        {"convert-only", good, {"-C", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
         {"check: convert only: the run writes BOOT.bin (0x21000 bytes), then FW.bin (0x20000 "
          "bytes), in the current directory",
          "check: HEADER.TXT: not read by a convert-only run", kOk},
         0},
        {"convert-only collision", {{"FIRMWARE1.MOT", kFw}, {"firmware2.mot", kBoot}},
         {"-C", "FIRMWARE1.MOT", "firmware2.mot"},
         {"check: convert only: the run writes firmware.bin (0x21000 bytes), then FIRMWARE.bin "
          "(0x20000 bytes), in the current directory",
          "check: problem: both outputs are named firmware.bin (names are cut to 8 characters, "
          "and case does not count): the run stops before writing either; rename one input",
          "check: verdict: 1 problem found"},
         1},
        {"convert-only output over its input", {{"fw.bin", kFw}, {"BOOT.MOT", kBoot}},
         {"-C", "fw.bin", "BOOT.MOT"},
         {"check: convert only: the run writes BOOT.bin (0x21000 bytes), then fw.bin (0x20000 "
          "bytes), in the current directory",
          "check: problem: fw.bin would be written over the input fw.bin: the run stops before "
          "writing either; convert in another directory or rename the input",
          "check: verdict: 1 problem found"},
         1},
        {"convert-only binary", with({{"FW.BIN", std::string(0x1000, 'f')}}),
         {"-C", "FW.BIN", "BOOT.MOT"},
         {"check: FW.BIN: binary: the first line does not begin \"S00E0000\": "
          "\"ffffffffffffffffffffffffffffffffffffffff\"...",
          "check: BOOT.MOT: wrote 0x00000-0x00FFF, 0x20000-0x20FFF",
          "check: image: no file wrote 0x01002-0x1F7FF (those bytes stay 0xFF)",
          "check: image: BOOT.MOT replaces bytes of FW.BIN at 0x00000-0x00FFF",
          "check: problem: FW.BIN is binary, and convert-only needs S-records: the run writes "
          "BOOT.bin, then stops with \"Error FW.BIN is a Bin\"",
          "check: verdict: 1 problem found"},
         1},
        {"convert-only binary boot file", with({{"BOOT.IMG", std::string(0x21000, 'b')}}),
         {"-C", "FW.MOT", "BOOT.IMG"},
         {"check: BOOT.IMG: binary: the first line does not begin \"S00E0000\": "
          "\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"...",
          "check: problem: BOOT.IMG is binary, and convert-only needs S-records: the run stops "
          "with \"Error BOOT.IMG is a Bin\" before writing anything",
          "check: verdict: 1 problem found"},
         1},
        {"missing and empty inputs", with({{"EMPTY.MOT", ""}}), {"NONE.MOT", "EMPTY.MOT", "NOHEADER.TXT"},
         {"can't open NONE.MOT", "check: NONE.MOT: problem: not loaded: the run stops here",
          "check: EMPTY.MOT: binary: the file is empty",
          "check: EMPTY.MOT: problem: an empty file loads nothing: the run stops here without a message",
          "check: image: not built: the run stops at NONE.MOT",
          "can't open NOHEADER.TXT",
          "check: NOHEADER.TXT: problem: no line read: the run stops here",
          "check: verdict: 3 problems found"},
         1},
        {"debug mode from 0", good, {"-,", "FW.MOT", "BOOT.MOT", "HEADER.TXT", "-.", "-A", "-$1F0", "-L"},
         {"check: image: every byte of 0x00000-0x20FFF comes from a file or the stamping",
          "check: update: the slave device at port 0x1F0; image offsets 0x00000-0x20FFF in 132 chunks",
          "check: debug mode (-.): the run writes sum.bbb and read.bbb in the current directory",
          kOk},
         0},
        {"dry run", good, {"-.", "-,", "-$20", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
         {"check: update: the master device at port 0x20; image offsets 0x01000-0x20FFF in 128 chunks",
          "check: dry run (-,): the run touches no port and opens no device, sends one packet "
          "per command and verifies nothing",
          kOk},
         0},
        {"device that is no drive", good, {"--device", "/dev/null", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
         {"check: update: the drive /dev/null, through the kernel; image offsets 0x01000-0x20FFF in 128 chunks",
          "/dev/null is not a SCSI generic or CD/DVD device",
          "check: /dev/null: problem: the run stops here, before any vendor command",
          "check: verdict: 1 problem found"},
         1},
        {"device in a dry run", good, {"-,", "--device=/dev/null", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
         {"check: update: the drive /dev/null, through the kernel; image offsets 0x01000-0x20FFF in 128 chunks",
          "check: dry run (-,): the run touches no port and opens no device, sends one packet "
          "per command and verifies nothing",
          kOk},
         0},
        {"port base", good, {"-$CF8", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
         {"check: update: the master device at port 0xCF8; image offsets 0x01000-0x20FFF in 128 chunks",
          "port base CF8 refused: CF8-CFF are the PCI configuration ports; an IDE channel is e.g. "
          "-$1F0 or -$170",
          "check: problem: the run refuses this port base before it touches any port",
          "check: verdict: 1 problem found"},
         1},
    };
}

// The lines of text, each with its LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // Empty text gives no lines at all. The loop ends because end lies beyond at on each pass.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without an LF is kept as it is, so it fails a comparison with a line that
        // must end in one.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

}  // namespace

// Runs the real program once per case and checks the output in three ways: the banner first, the
// verdict last and in step with the problem lines, and the expected lines in order in between.
TEST(Check, ReportsOnFixtures) {
    for (const CheckCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that no input of an earlier case can be picked up by a
        // later one, for example where a missing file is the point.
        TempDir dir;
        for (const File& f : c.files) WriteFileBytes(dir / f.name, f.bytes);
        std::vector<std::string> args = {FWOPX_BIN, "--check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunProgram(args, dir.path());
        EXPECT_EQ(r.status, c.status) << r.out;
        // Messages such as "can't open NONE.MOT" and "format error" are expected among the lines
        // of standard output, so standard error has to stay empty even in the failing cases.
        EXPECT_EQ(r.err, "");
        std::vector<std::string> got = Lines(r.out);
        // ASSERT and not EXPECT, because front and back need at least one line. A failure here
        // leaves the whole test, and the remaining cases do not run.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), std::string(kBannerText));
        // One verdict line, the last; every problem line counted in it.
        size_t problems = 0;
        // The colons on both sides keep the verdict itself, "1 problem found", out of the count,
        // while "check: problem: " and "check: image: problem: " both match.
        for (const std::string& line : got) problems += line.find(": problem: ") != std::string::npos;
        // The count comes from the printed output, not from the case, so the verdict must agree
        // with the report even where a case lists only some of its problem lines or no verdict.
        // One problem takes the singular.
        std::string verdict = c.status == 0 ? kOk
                              : "check: verdict: " + std::to_string(problems) +
                                    (problems == 1 ? " problem found\n" : " problems found\n");
        EXPECT_EQ(got.back(), verdict) << r.out;
        // Kept across all expected lines, so each search goes on where the last one ended. That is
        // what enforces the order.
        size_t at = 0;
        // A copy, so that the LF can be added without touching the case.
        for (std::string want : c.lines) {
            if (want.back() != '\n') want += '\n';
            while (at < got.size() && got[at] != want) ++at;
            if (at == got.size()) {
                ADD_FAILURE() << "missing or out of order: " << want << r.out;
                // Once the output is used up, every later line would fail too, so only the first
                // missing one is reported.
                break;
            }
            // Steps past the match, so a line expected twice must be printed twice.
            ++at;
        }
    }
}

// The run's own messages and sums come out as the run prints them; nothing
// is written (not the .bin files, not the debug dumps) and no packet reaches
// the drive.
TEST(Check, WritesNoFileAndSendsNothing) {
    TempDir dir;
    // The trace gets a directory of its own: in the run's directory it would be a new entry and
    // upset the comparison at the end.
    TempDir traceDir;
    for (const char* name : {"FW.MOT", "BOOT.MOT", "HEADER.TXT"})
        WriteFileBytes(dir / name, ReadFileBytes(kSamples + "/" + name));
    // Taken after the inputs are copied and before the first run. All three runs share the
    // directory and this one list, so a file left behind by any of them shows up.
    const std::vector<std::string> before = Entries(dir.path());
    // Without --check, the first run would write the .bin files, the second sum.bbb and read.bbb,
    // and the second and third would send the image to the drive.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-C", "FW.MOT", "BOOT.MOT"},
             {"-.", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
             {"FW.MOT", "BOOT.MOT", "HEADER.TXT"}}) {
        // What stands before "--" is for the simulator, what follows is the command line it runs,
        // so --check and the arguments added below reach fwopx and not the simulator.
        std::vector<std::string> run = {FWSIM_BIN, "--trace", traceDir / "trace.txt", "--",
                                        "fwopx", "--check"};
        run.insert(run.end(), args.begin(), args.end());
        RunResult r = RunProgram(run, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - kOk.size()), kOk);
        // The LF in front demands that "sum:" begins a line of its own after the first.
        EXPECT_NE(r.out.find("\nsum:"), std::string::npos);
        // The empty trace below proves something only if there is a trace: a recording that never
        // started would show no packet either.
        EXPECT_TRUE(FileExists(traceDir / "trace.txt"));
        EXPECT_EQ(ReadFileBytes(traceDir / "trace.txt"), "") << "a packet reached the drive";
        EXPECT_EQ(Entries(dir.path()), before);
    }
}

// SPDX-License-Identifier: MIT
// Soak of whole updates against the simulated drive: a few hundred runs of
// fwopx under fwsim, each with a random valid image (S-record or binary
// files, sometimes Dsc and Odc files), random options and random drive
// faults of every kind.  After each run:
//
//   - the three "sum:" lines are those of the image built here;
//   - the flash changed only through a commit, and a commit came only after
//     "Verify success" and a successful Synchronize, with the flash then
//     holding the image from the start offset on; otherwise the flash is
//     exactly as it was;
//   - files whose image --check calls a problem (the Odc file over the Dsc
//     file's bytes, the mirror block over them) are refused after the sums
//     with nothing sent, and so is a run with a key pressed before Program
//     Change; the random ranges leave gaps on purpose (--allow-gaps);
//   - exit status 0 only after a commit (or a dry run), and then the output
//     ends with the Synchronize line; status 1 otherwise, with the output
//     ending with the message of the step that failed, and where the faults
//     make that step certain, the message of that very step;
//   - on standard error one line of advice after a failure and nothing after
//     a success, and every run ends within its deadline.
//
//   soak [--runs N] [--seed S] [--only RUN] [--jobs J] [--verbose]
//
// Every run is decided by the seed and its number alone, so a failing run is
// replayed with --only RUN (and the same --seed).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

extern char** environ;

namespace {

const uint32_t kImage = 0x21000;
const uint32_t kDscStart = 0x19F00, kDscSize = 0x6000;
const uint32_t kOdcStart = 0x11800, kOdcSize = 0xC800;
const uint32_t kMirrorStart = 0x1F800;
const char kVendor[] = "OPXMEDIA";
const char kProduct[] = "DVD-ROM OPX4DISC";
const int kDeadlineSeconds = 120;

// ---- randomness ---------------------------------------------------------

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint32_t Next() {
        // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
    }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
    uint32_t Range(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    bool Chance(int percent) { return Below(100) < static_cast<uint32_t>(percent); }
    template <typename T> const T& Pick(const std::vector<T>& v) { return v[Below(static_cast<uint32_t>(v.size()))]; }
};

std::string Hex(uint32_t v, const char* format = "%X") {
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// ---- the inputs and the image they make -----------------------------------

typedef std::vector<uint8_t> Bytes;

std::string Record(char type, uint32_t address, const uint8_t* data, uint32_t count, bool lower) {
    int addressBytes = type == '0' || type == '1' || type == '9' ? 2
                       : type == '2' || type == '8' ? 3 : 4;
    Bytes body;
    body.push_back(static_cast<uint8_t>(addressBytes + count + 1));
    for (int i = addressBytes - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(address >> (8 * i)));
    body.insert(body.end(), data, data + count);
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    body.push_back(static_cast<uint8_t>(~sum));
    std::string line = std::string("S") + type;
    for (uint8_t b : body) line += Hex(b, lower ? "%02x" : "%02X");
    return line;
}

// An S-record file of a few random ranges, stored into image as fwopx will.
std::string SRecordFile(Rng& rng, Bytes* image) {
    bool crlf = rng.Chance(50), lower = rng.Chance(15);
    const char* eol = crlf ? "\r\n" : "\n";
    const uint8_t name[11] = {'s', 'o', 'a', 'k', ' ', 'i', 'm', 'a', 'g', 'e', ' '};
    std::string text = Record('0', 0, name, 11, false) + eol;  // S00E0000...
    int ranges = static_cast<int>(rng.Range(1, 6));
    for (int r = 0; r < ranges; ++r) {
        uint32_t first = rng.Below(kImage);
        uint32_t size = std::min<uint32_t>(rng.Range(1, rng.Chance(30) ? 0x8000 : 0x1000), kImage - first);
        // At most 240 data bytes: an S3 line then stays within the 510
        // characters of one text line.
        uint32_t recordSize = rng.Range(1, rng.Chance(20) ? 240 : 32);
        for (uint32_t at = first; at < first + size; at += recordSize) {
            uint32_t count = std::min(recordSize, first + size - at);
            Bytes data(count);
            for (uint8_t& b : data) b = static_cast<uint8_t>(rng.Next());
            char type = at + count <= 0x10000 && rng.Chance(50) ? '1' : rng.Chance(50) ? '2' : '3';
            text += Record(type, at, data.data(), count, lower) + eol;
            std::copy(data.begin(), data.end(), image->begin() + at);
        }
    }
    static const char kEnd[] = {'9', '8', '7'};
    text += Record(kEnd[rng.Below(3)], 0, nullptr, 0, false) + eol;
    return text;
}

Bytes Noise(Rng& rng, uint32_t size) {
    Bytes b(size);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng.Next());
    return b;
}

void StampSums(Bytes* image) {
    Bytes& m = *image;
    auto block = [&m](uint32_t first, uint32_t last, uint32_t at) {
        uint8_t even = 0, odd = 0;
        for (uint32_t i = first; i <= last; i += 2) {
            even ^= m[i];
            odd ^= m[i + 1];
        }
        m[at] = even;
        m[at + 1] = odd;
    };
    block(0x800, 0xBFD, 0xBFE);
    block(0xC00, 0xFFD, 0xFFE);
    std::copy(m.begin() + 0x800, m.begin() + 0x1000, m.begin() + 0x1F800);
    block(0x1010, 0x1FFFF, 0x1000);
}

std::string SumLine(const Bytes& m, uint32_t at, const char* range) {
    return "sum:" + Hex(static_cast<uint32_t>(m[at] << 8 | m[at + 1]), "%04X") + "(" + range + ")\n";
}

// ---- one run ----------------------------------------------------------------

enum Step { kStepPc, kStepWrite, kStepRead, kStepVerify, kStepSync, kStepNone };
const char* const kStepLabel[] = {"ProgramChangeCommand ", "WriteMicrocodeCommand ",
                                  "ReadMicrocodeCommand ", "Verify ",
                                  "SynchronizeMicrocodeCommand "};

struct Run {
    int number;
    std::vector<std::string> simArgs, fwopxArgs;
    Bytes image;          // as fwopx must build it
    Bytes flashBefore;
    uint32_t start = 0x1000;
    int runMode = 0;      // 0, 1 debug, 2 dry run
    int faults = 0;
    // The first step that must fail, when the faults make it certain, and
    // whether something else (a key, an unsure fault) may end the run first.
    Step certain = kStepNone;
    Step earliestUnsure = kStepNone;
    bool keyPress = false;
    bool stuckInDrq = false;  // a fault leaves the drive showing DRQ for ever
    uint32_t corruptAt = 0;
    bool corrupt = false;
    // The files hold what --check calls a problem (the Odc file over the
    // Dsc file's bytes, the mirror block over them): a run to the drive
    // sends nothing.  Ranges no file wrote are meant (--allow-gaps).
    bool refused = false;
};

void Certain(Run* run, Step s) { run->certain = std::min(run->certain, s); }
void Unsure(Run* run, Step s) { run->earliestUnsure = std::min(run->earliestUnsure, s); }

Step StepOf(const std::string& cmd) {
    if (cmd == "pc") return kStepPc;
    if (cmd == "write") return kStepWrite;
    if (cmd == "read") return kStepRead;
    if (cmd == "sync") return kStepSync;
    return kStepNone;
}

void AddFault(Run* run, Rng& rng) {
    static const std::vector<std::string> kCommands = {"pc", "write", "read", "sync", "sense",
                                                       "any", "inquiry"};
    std::string cmd = rng.Pick(kCommands);
    uint32_t packets = (kImage - run->start + 1023) / 1024;
    uint32_t count = cmd == "write" || cmd == "read" ? packets : cmd == "any" ? 2 * packets + 2 : 1;
    bool every = rng.Chance(8);
    uint32_t n = rng.Chance(70) ? rng.Range(1, count) : rng.Range(1, count + 5);
    std::string kind;
    Step step = StepOf(cmd);
    bool fires = every || n <= count;
    switch (rng.Below(7)) {
    case 0: {
        static const std::vector<std::string> kSense = {"02/04/01", "05/24/00", "03/0C/00",
                                                        "06/29/00", "04/44/00", "0B/00/00"};
        kind = "check=" + rng.Pick(kSense);
        if (step != kStepNone && fires) Certain(run, step);
        break;
    }
    case 1:
        // BSY for ever, right after the packet or once some bytes moved.
        kind = rng.Chance(60) ? "hang" : "hang=" + std::to_string(rng.Below(1100));
        if (step != kStepNone && fires && run->runMode == 0) Certain(run, step);
        break;
    case 2:
        if (cmd != "any") cmd = "any";
        kind = "nodrq";
        step = kStepNone;
        break;
    case 3: {
        static const std::vector<uint32_t> kStatus = {0x40, 0x41, 0x59, 0xFF, 0x00, 0x58,
                                                      0xD0, 0x01, 0x08, 0x50};
        uint32_t status = rng.Pick(kStatus);
        // A drive that ends Synchronize with 0x50 without committing lies in
        // a way no host can see; that is not a fault the host must catch.
        if (status == 0x50 && (cmd == "sync" || cmd == "any")) status = 0x41;
        kind = "status=" + Hex(status, "%02X");
        // 0x58 with no data behind it: the data phase goes on as long as
        // the drive shows DRQ, and only a key ends it.
        if (status == 0x58) run->stuckInDrq = true;
        bool fails = status != 0x50 || step != kStepSync;
        bool busy = (status & 0x80) != 0 && status != 0xFF;
        if (step != kStepNone && fires && fails && (!busy || run->runMode == 0))
            Certain(run, step);
        break;
    }
    case 4:
        kind = "short=" + std::to_string(rng.Below(1072));
        break;
    case 5:
        kind = "long=" + std::to_string(rng.Range(1073, 4000));
        break;
    default:
        kind = "ask=" + std::to_string(rng.Chance(50) ? rng.Below(1072) : rng.Range(1073, 3000));
        break;
    }
    bool sure = kind.compare(0, 6, "check=") == 0 || kind.compare(0, 4, "hang") == 0 ||
                kind.compare(0, 7, "status=") == 0;
    if (cmd == "sense" || cmd == "inquiry") {
        // Sense faults change the sense line only; INQUIRY is never sent.
    } else if (!sure || step == kStepNone) {
        // A fault of another kind may or may not stop its step; one on
        // every packet (any) may stop the first.
        Unsure(run, step == kStepNone ? kStepPc : step);
    }
    run->simArgs.push_back("--fault");
    run->simArgs.push_back(cmd + ":" + (every ? std::string("*") : std::to_string(n)) + ":" + kind);
    ++run->faults;
}

Run MakeRun(uint64_t seed, int number, const std::string& dir) {
    Rng rng(seed * 1000003u + static_cast<uint64_t>(number));
    Run run;
    run.number = number;
    run.image.assign(kImage, 0xFF);

    // Files.  The boot file is loaded last and must leave the image's
    // length at its capacity: an S-record file or a full binary image.
    std::string fw, boot;
    if (rng.Chance(65)) {
        fw = SRecordFile(rng, &run.image);
    } else {
        Bytes b = Noise(rng, rng.Chance(20) ? kImage : rng.Range(1, kImage));
        std::copy(b.begin(), b.end(), run.image.begin());
        fw.assign(b.begin(), b.end());
    }
    if (rng.Chance(80)) {
        boot = SRecordFile(rng, &run.image);
    } else {
        Bytes b = Noise(rng, kImage);
        run.image = b;
        boot.assign(b.begin(), b.end());
    }
    WriteFileBytes(dir + "/FW.MOT", fw);
    WriteFileBytes(dir + "/BOOT.MOT", boot);
    // Random ranges leave the rest erased on purpose.
    std::vector<std::string> options = {"--allow-gaps"};
    uint32_t dscSize = 0;
    if (rng.Chance(20)) {
        Bytes d = Noise(rng, rng.Range(1, kDscSize));
        dscSize = static_cast<uint32_t>(d.size());
        std::copy(d.begin(), d.end(), run.image.begin() + kDscStart);
        WriteFileBytes(dir + "/SOAK.DSC", std::string(d.begin(), d.end()));
        options.push_back(rng.Chance(50) ? "-DSOAK.DSC" : "-dsoak.dsc");
    }
    if (rng.Chance(20)) {
        Bytes o = Noise(rng, rng.Range(1, kOdcSize));
        run.refused = run.refused || (dscSize != 0 && kOdcStart + o.size() > kDscStart);
        std::copy(o.begin(), o.end(), run.image.begin() + kOdcStart);
        WriteFileBytes(dir + "/SOAK.ODC", std::string(o.begin(), o.end()));
        options.push_back("-OSOAK.ODC");
    }
    run.refused = run.refused || kDscStart + dscSize > kMirrorStart;
    StampSums(&run.image);
    std::string revision = Hex(rng.Range(0x1000, 0xFFFF), "%04X");
    std::string eol = rng.Chance(50) ? "\r\n" : "\n";
    WriteFileBytes(dir + "/HEADER.TXT", std::string(kVendor) + eol + kProduct + eol + revision +
                                            eol + "A01" + (rng.Chance(80) ? eol : ""));

    // The drive's flash before the run: erased, or an earlier firmware.
    run.flashBefore = rng.Chance(30) ? Bytes(kImage, 0xFF) : Noise(rng, kImage);
    WriteFileBytes(dir + "/flash.bin", std::string(run.flashBefore.begin(), run.flashBefore.end()));

    // Where the drive is and where fwopx looks for it.
    std::string at = "170";
    switch (rng.Below(4)) {
    case 0: break;
    case 1: options.push_back(rng.Chance(50) ? "-P" : "/p"); at = "1F0"; break;
    case 2: options.push_back("-S"); break;
    default: {
        uint32_t base = rng.Pick(std::vector<uint32_t>{0x1E8, 0x168, 0x3E0, 0x2A0});
        options.push_back("-$" + Hex(base, rng.Chance(50) ? "%x" : "%X"));
        at = Hex(base);
        break;
    }
    }
    bool slave = rng.Chance(25);
    if (slave) options.push_back(rng.Chance(50) ? "-L" : "-l");
    else if (rng.Chance(20)) options.push_back("-M");
    // The drive is told the vendor identification Program Change must
    // carry, so that a host sending anything else is refused.
    run.simArgs = {"--key", kVendor, "--flash", "flash.bin", "--trace", "trace.txt", "--id",
                   std::string(kVendor) + "," + kProduct + ",0000", "--at",
                   at + (slave ? ":slave" : rng.Chance(30) ? ":master" : "")};
    if (rng.Chance(3)) {
        // The drive is not where fwopx looks: nothing answers.
        run.simArgs.back() = slave ? at : at + ":slave";
        Certain(&run, kStepPc);
        ++run.faults;
    }
    if (rng.Chance(25)) {
        options.push_back(rng.Chance(50) ? "-A" : "-a");
        run.start = 0;
    }
    if (rng.Chance(40)) options.push_back(rng.Chance(70) ? "-E1" : "-E0");
    if (rng.Chance(20)) options.push_back("-U" + std::to_string(rng.Below(8)));
    if (rng.Chance(8)) {
        options.push_back("-.");
        run.runMode = 1;
    } else if (rng.Chance(3)) {
        options.push_back("-,");
        run.runMode = 2;
    }

    // Drive faults.
    int faults = rng.Chance(15) ? 0 : static_cast<int>(rng.Range(1, 3));
    for (int i = 0; i < faults; ++i) AddFault(&run, rng);
    if (rng.Chance(10)) {
        run.corrupt = true;
        run.corruptAt = rng.Below(kImage);
        run.simArgs.push_back("--corrupt");
        run.simArgs.push_back(Hex(run.corruptAt));
        if (run.corruptAt >= run.start) Certain(&run, kStepVerify);
        ++run.faults;
    }
    if (rng.Chance(10)) {
        static const std::vector<uint32_t> kBlocks = {0, 1, 2, 3, 100, 511, 512, 1023, 1072, 2352};
        run.simArgs.push_back("--block");
        run.simArgs.push_back(std::to_string(rng.Pick(kBlocks)));
        Unsure(&run, kStepPc);
        ++run.faults;
    }
    if (rng.Chance(10)) {
        uint32_t seconds = rng.Pick(std::vector<uint32_t>{0, 1, 60, 179, 181, 400});
        run.simArgs.push_back("--sync-time");
        run.simArgs.push_back(std::to_string(seconds));
        if (seconds > 180) {
            if (run.runMode == 0) Certain(&run, kStepSync);
            ++run.faults;
        }
    }
    if (rng.Chance(10)) {
        // Just before midnight: every wait runs across it.
        run.simArgs.push_back("--clock");
        run.simArgs.push_back("23:59:" + std::to_string(rng.Range(50, 59)) + "." +
                              Hex(rng.Below(100), "%02u"));
    }
    // A key press.  Debug mode always gets one, since nothing else ends its
    // waits on a drive that hangs, and so does a drive stuck with DRQ set.
    if (rng.Chance(8) || run.runMode == 1 || run.stuckInDrq) {
        run.keyPress = true;
        uint32_t ticks = run.stuckInDrq ? rng.Range(50, 500)
                         : run.runMode == 1 ? rng.Range(500, 40000) : rng.Below(4000);
        run.simArgs.push_back("--press");
        run.simArgs.push_back(std::to_string(ticks));
        ++run.faults;
    }

    // fwopx's arguments: the options and the three files, in any order.
    std::vector<std::string> files = {"FW.MOT", "BOOT.MOT", "HEADER.TXT"};
    if (rng.Chance(30)) files = {"fw.mot", "boot.mot", "header.txt"};  // DOS names
    std::vector<std::string> args = options;
    for (size_t i = 0; i < args.size(); ++i) std::swap(args[i], args[rng.Below(static_cast<uint32_t>(i + 1))]);
    size_t insertAt = rng.Chance(50) ? args.size() : rng.Below(static_cast<uint32_t>(args.size() + 1));
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(insertAt), files.begin(), files.end());
    run.fwopxArgs = args;
    return run;
}

// ---- running fwsim ------------------------------------------------------------

struct Outcome {
    int status;
    bool timedOut;
    std::string out, err;
};

Outcome Spawn(const std::vector<std::string>& argv, const std::string& dir) {
    Outcome o = {-1, false, "", ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int e = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) {
        o.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(e);
        return o;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
    int wstatus = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            o.timedOut = true;
            break;
        }
        ::usleep(2000);
    }
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    o.out = ReadFileBytes(dir + "/out.txt");
    o.err += ReadFileBytes(dir + "/err.txt");
    return o;
}

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The last step whose label the output shows, and the output from that
// label on: the step's own messages (a time-out or sense line of the
// transport may stand between the label and the result).
struct Ending {
    Step step;
    std::string tail;
};

Ending LastStep(const std::string& out) {
    Ending e = {kStepNone, out};
    size_t best = std::string::npos;
    for (int s = kStepPc; s < kStepNone; ++s) {
        size_t at = out.rfind(kStepLabel[s]);
        if (at != std::string::npos && (best == std::string::npos || at > best)) {
            best = at;
            e.step = static_cast<Step>(s);
        }
    }
    if (best != std::string::npos) e.tail = out.substr(best);
    return e;
}

bool IsUserBreak(const std::string& out) { return EndsWith(out, "user break\n"); }

// The output ends with the message of a step that failed.
bool EndsWithFailure(const std::string& out) {
    if (IsUserBreak(out)) return true;
    Ending e = LastStep(out);
    if (e.step == kStepVerify)
        return (StartsWith(e.tail, "Verify length not equ ") ||
                StartsWith(e.tail, "Verify data not equ at ")) &&
               std::count(e.tail.begin(), e.tail.end(), '\n') == 1 && EndsWith(e.tail, "\n");
    return e.step != kStepNone && EndsWith(e.tail, "Error\n");
}

bool EndsWithSyncSuccess(const std::string& out) {
    Ending e = LastStep(out);
    return e.step == kStepSync && EndsWith(e.tail, "s success\n");
}

std::string LastLine(const std::string& out) {
    size_t end = out.size() - (EndsWith(out, "\n") ? 1 : 0);
    size_t from = out.rfind('\n', end == 0 ? 0 : end - 1);
    from = from == std::string::npos || from >= end ? 0 : from + 1;
    return out.substr(from, end - from);
}

// Checks one run; returns the reasons it failed (empty: passed).
std::vector<std::string> Check(const Run& run, const Outcome& o, const std::string& dir,
                               bool* committed, bool* predicted) {
    std::vector<std::string> why;
    auto fail = [&why](const std::string& s) { why.push_back(s); };
    std::string flashText = ReadFileBytes(dir + "/flash.bin");
    Bytes flash(flashText.begin(), flashText.end());
    std::string trace = ReadFileBytes(dir + "/trace.txt");
    bool syncDone = false;
    for (size_t at = 0; at < trace.size();) {
        size_t end = trace.find('\n', at);
        std::string line = trace.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (StartsWith(line, "F5 ") && line.find("status=50") != std::string::npos) syncDone = true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    Bytes expected = run.flashBefore;
    std::copy(run.image.begin() + run.start, run.image.end(), expected.begin() + run.start);
    *committed = flash != run.flashBefore || syncDone;
    std::string last = LastLine(o.out);

    if (o.timedOut) fail("did not end within " + std::to_string(kDeadlineSeconds) + " s");
    // After a failure one line of advice, after a success nothing.
    bool oneLine = !o.err.empty() && o.err.find('\n') == o.err.size() - 1;
    if (o.status == 0 ? !o.err.empty() : !oneLine) fail("standard error: " + o.err.substr(0, 200));
    if (o.status != 0 && o.status != 1) fail("exit status " + std::to_string(o.status));
    std::string sums = SumLine(run.image, 0xBFE, "800-BFD") + SumLine(run.image, 0xFFE, "C00-FFD") +
                       SumLine(run.image, 0x1000, "1010-1FFFF");
    if (o.out.find(sums) == std::string::npos) fail("sum lines differ from the image's: expected\n" + sums);

    if (*committed) {
        if (flash != expected) fail("the flash after the commit is not the image");
        if (o.out.find("Verify success\n") == std::string::npos) fail("committed without \"Verify success\"");
        if (!EndsWithSyncSuccess(o.out)) fail("committed, but the output does not end with Synchronize success");
        if (o.status != 0) fail("committed, but exit status " + std::to_string(o.status));
        if (run.runMode == 2) fail("a dry run reached the drive");
        if (run.refused) fail("committed files whose image --check calls a problem");
    } else {
        if (flash != run.flashBefore) fail("the flash changed without a commit");
        if (run.runMode == 2) {
            if (o.status != 0 && !IsUserBreak(o.out)) fail("dry run failed");
            if (o.status == 0 && !EndsWithSyncSuccess(o.out)) fail("dry run without Synchronize success");
            if (!trace.empty()) fail("a dry run sent packets");
        } else if (o.status == 0) {
            fail("exit status 0 without a commit");
        } else if (run.refused || (run.keyPress && EndsWith(o.out, sums))) {
            // Refused before the drive is sent anything: the files' problem,
            // or a key pressed before Program Change.
            if (!EndsWith(o.out, sums)) fail("refused, but the output goes on after the sums");
            if (!trace.empty()) fail("refused, but packets reached the drive");
            const char* lead = run.refused ? "not flashed: image: "
                                           : "a key was pressed before the update began";
            if (!StartsWith(o.err, lead)) fail("refused, but standard error is " + o.err);
        } else if (!EndsWithFailure(o.out)) {
            fail("the output does not end with the message of a failed step: \"" + last + "\"");
        }
    }

    // What the faults make certain.
    bool predictable = run.certain < run.earliestUnsure ||
                       (run.certain == kStepNone && run.earliestUnsure == kStepNone);
    *predicted = run.runMode != 2 && !run.keyPress && !run.refused && predictable;
    if (*predicted) {
        if (run.certain == kStepNone) {
            if (!*committed) fail("no fault that must stop the update, yet it did not commit");
        } else if (run.certain == kStepVerify && run.corrupt) {
            std::string want = "Verify data not equ at " + Hex(run.corruptAt, "%x");
            if (last != want) fail("expected \"" + want + "\", got \"" + last + "\"");
        } else if (LastStep(o.out).step != run.certain || !EndsWith(o.out, "Error\n")) {
            fail(std::string("expected the run to end with ") + kStepLabel[run.certain] +
                 "... Error, got \"" + last + "\"");
        }
    }
    return why;
}

std::string CommandLine(const std::vector<std::string>& argv) {
    std::string s;
    for (size_t i = 1; i < argv.size(); ++i) {
        bool quote = argv[i].find_first_of(" $") != std::string::npos;
        s += (i > 1 ? " " : "") + (quote ? "'" + argv[i] + "'" : argv[i]);
    }
    return "fwsim " + s;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 400, only = -1, jobs = static_cast<int>(std::thread::hardware_concurrency());
    uint64_t seed = 7;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 0);
        else if (a == "--only" && i + 1 < argc) only = std::atoi(argv[++i]);
        else if (a == "--jobs" && i + 1 < argc) jobs = std::atoi(argv[++i]);
        else if (a == "--verbose") verbose = true;
        else {
            std::printf("usage: soak [--runs N] [--seed S] [--only RUN] [--jobs J] [--verbose]\n");
            return 2;
        }
    }
    if (const char* env = std::getenv("FWOPX_SOAK_RUNS")) runs = std::atoi(env);
    jobs = std::max(1, std::min(jobs, 16));
    if (access(FWSIM_BIN, X_OK) != 0) {
        std::printf("soak: %s is missing\n0 passed, 1 failed\n", FWSIM_BIN);
        return 1;
    }

    std::vector<int> numbers;
    for (int n = 0; n < runs; ++n)
        if (only < 0 || n == only) numbers.push_back(n);
    std::atomic<size_t> next(0);
    std::atomic<int> passed(0), failed(0), faults(0), commits(0), userBreaks(0), predicted(0);
    std::mutex printing;
    auto worker = [&]() {
        for (size_t k; (k = next++) < numbers.size();) {
            TempDir dir;
            Run run = MakeRun(seed, numbers[k], dir.path());
            std::vector<std::string> argvSim = {FWSIM_BIN};
            argvSim.insert(argvSim.end(), run.simArgs.begin(), run.simArgs.end());
            argvSim.push_back("--");
            argvSim.push_back("fwopx");
            argvSim.insert(argvSim.end(), run.fwopxArgs.begin(), run.fwopxArgs.end());
            Outcome o = Spawn(argvSim, dir.path());
            bool committed = false, foreseen = false;
            std::vector<std::string> why = Check(run, o, dir.path(), &committed, &foreseen);
            if (foreseen) ++predicted;
            faults += run.faults;
            if (committed) ++commits;
            if (IsUserBreak(o.out)) ++userBreaks;
            std::lock_guard<std::mutex> lock(printing);
            if (why.empty()) {
                ++passed;
                if (verbose)
                    std::printf("run %d passed: %s\n  -> %s\n", run.number, CommandLine(argvSim).c_str(),
                                LastLine(o.out).c_str());
            } else {
                ++failed;
                std::printf("run %d FAILED: %s\n", run.number, CommandLine(argvSim).c_str());
                for (const std::string& w : why) std::printf("  %s\n", w.c_str());
                std::string tail = o.out.size() > 600 ? o.out.substr(o.out.size() - 600) : o.out;
                std::printf("  output (end):\n%s\n", tail.c_str());
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> pool;
    for (int j = 0; j < jobs; ++j) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();

    std::printf("soak: %zu runs (seed %llu), %d faults injected, %d commits, %d user breaks, "
                "%d runs whose failing step was foreseen and checked\n",
                numbers.size(), static_cast<unsigned long long>(seed), faults.load(), commits.load(),
                userBreaks.load(), predicted.load());
    std::printf("%d passed, %d failed\n", passed.load(), failed.load());
    return failed == 0 ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// fwsim's command line and the set-up of the simulated machine.
#include "sim/fwsim.h"

#include <time.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/system_words.h"

const char kSimDefaultKey[9] = "OPXMEDIA";

namespace {

const char kDefaultIdentity[] = "OPXMEDIA,DVD-ROM OPX4DISC,1.00";

// A whole decimal number up to max; 0 when taken.
int ParseDecimal(const char* text, uint64_t max, uint64_t* value) {
    uint64_t v = 0;
    if (!*text) return 1;
    for (const char* p = text; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 1;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > max) return 1;
    }
    *value = v;
    return 0;
}

// A hexadecimal number up to max, with or without 0x; 0 when taken.
int ParseHex(const char* text, uint64_t max, uint64_t* value) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    uint64_t v = 0;
    if (!*text) return 1;
    for (const char* p = text; *p; ++p) {
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return 1;
        int c = std::tolower(static_cast<unsigned char>(*p));
        v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        if (v > max) return 1;
    }
    *value = v;
    return 0;
}

// "HH:MM:SS.hh" as hundredths past midnight.
int ParseClock(const char* text, uint32_t* ticks) {
    unsigned h, m, s, c;
    char tail;
    if (std::strlen(text) != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.' ||
        std::sscanf(text, "%2u:%2u:%2u.%2u%c", &h, &m, &s, &c, &tail) != 4 || h > 23 ||
        m > 59 || s > 59) {
        return 1;
    }
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10}) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 1;
    }
    *ticks = h * 360000 + m * 6000 + s * 100 + c;
    return 0;
}

// "BASE[:master|:slave]", BASE in hex; the ports up to BASE + 0x206 must exist.
int ParseAt(const char* text, SimOptions* o) {
    std::string base(text);
    bool slave = false;
    size_t colon = base.find(':');
    if (colon != std::string::npos) {
        std::string where = base.substr(colon + 1);
        if (where != "master" && where != "slave") return 1;
        slave = where == "slave";
        base.resize(colon);
    }
    uint64_t v;
    if (ParseHex(base.c_str(), 0xFFFF - kSimRegAltStatus, &v) != 0) return 1;
    o->base = static_cast<uint16_t>(v);
    o->slave = slave;
    return 0;
}

// "CMD:N:KIND[=VALUE]".
int ParseFault(const char* text, SimFault* f) {
    std::string s(text);
    size_t c1 = s.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : s.find(':', c1 + 1);
    if (c2 == std::string::npos) return 1;
    std::string command = s.substr(0, c1);
    std::string nth = s.substr(c1 + 1, c2 - c1 - 1);
    std::string kind = s.substr(c2 + 1);
    std::string value;
    size_t eq = kind.find('=');
    if (eq != std::string::npos) {
        value = kind.substr(eq + 1);
        kind.resize(eq);
    }
    *f = SimFault();
    if (command == "any") {
        f->commandClass = kSimClassAny;
    } else {
        int index = SimFindCommandClass(command.c_str());
        if (index < 0) return 1;
        f->commandClass = static_cast<uint8_t>(index);
    }
    uint64_t v = 0;
    if (nth == "*") {
        f->nth = 0;
    } else if (ParseDecimal(nth.c_str(), 0xFFFFFFFF, &v) != 0 || v == 0) {
        return 1;
    } else {
        f->nth = static_cast<uint32_t>(v);
    }
    bool hasValue = eq != std::string::npos;
    if (kind == "check") {
        f->kind = kFaultCheck;
        size_t s1 = value.find('/');
        size_t s2 = s1 == std::string::npos ? s1 : value.find('/', s1 + 1);
        uint64_t key, asc, ascq;
        if (s2 == std::string::npos || ParseHex(value.substr(0, s1).c_str(), 0x0F, &key) != 0 ||
            ParseHex(value.substr(s1 + 1, s2 - s1 - 1).c_str(), 0xFF, &asc) != 0 ||
            ParseHex(value.substr(s2 + 1).c_str(), 0xFF, &ascq) != 0) {
            return 1;
        }
        f->senseKey = static_cast<uint8_t>(key);
        f->asc = static_cast<uint8_t>(asc);
        f->ascq = static_cast<uint8_t>(ascq);
        return 0;
    }
    if (kind == "nodrq") {
        f->kind = kFaultNoDrq;  // the drive knows no opcode before the packet
        return hasValue || f->commandClass != kSimClassAny;
    }
    if (kind == "status") {
        f->kind = kFaultStatus;
        if (ParseHex(value.c_str(), 0xFF, &v) != 0) return 1;
        f->value = static_cast<uint32_t>(v);
        return 0;
    }
    if (kind == "hang") {
        f->kind = kFaultHang;
        if (!hasValue) return 0;
    } else if (kind == "short") {
        f->kind = kFaultShort;
    } else if (kind == "long") {
        f->kind = kFaultLong;
    } else if (kind == "ask") {
        f->kind = kFaultAsk;
    } else {
        return 1;
    }
    if (ParseDecimal(value.c_str(), kSimMaxReply, &v) != 0) return 1;
    f->value = static_cast<uint32_t>(v);
    return 0;
}

// --signal TICKS:NAME
int ParseSignal(const char* value, SimOptions* o) {
    static const struct {
        const char* name;
        int number;
#ifdef _WIN32
    // The signals the C library of Windows raises (Ctrl-Break is BREAK).
    } kSignals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"BREAK", SIGBREAK}};
#else
    } kSignals[] = {{"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"TERM", SIGTERM},
                    {"PIPE", SIGPIPE}, {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}};
#endif
    const char* colon = std::strchr(value, ':');
    uint64_t ticks;
    if (!colon || ParseDecimal(std::string(value, colon).c_str(), 0xFFFFFFFF, &ticks) != 0) return 1;
    for (const auto& known : kSignals) {
        if (std::strcmp(colon + 1, known.name) == 0) {
            o->signals.push_back({static_cast<uint32_t>(ticks), known.number});
            return 0;
        }
    }
    return 1;
}

// The options that take a value, with the form it must have.
struct ValueOption {
    const char* name;
    const char* form;
};
// --fault's form: the fault names come from the command table.
const char kFaultForm[] = "CMD:N:KIND[=VALUE]; CMD ";
const char kFaultFormRest[] =
    "; N from 1 or *; KIND check=SK/ASC/ASCQ, hang[=BYTES], nodrq (any only), "
    "status=HH, short=BYTES, long=BYTES or ask=BYTES";

// The options that take no value: each sets its member.
struct FlagOption {
    const char* name;
    bool SimOptions::*member;
};

const FlagOption kFlagOptions[] = {
    {"--serve", &SimOptions::serve},
    {"--serve-usb", &SimOptions::serveUsb},
    {"--no-drive", &SimOptions::noDrive},
    {"--real-time", &SimOptions::realTime},
    {"--unit-attention", &SimOptions::unitAttention},
    {"--disc", &SimOptions::disc},
    {"--stats", &SimOptions::stats},
};

const ValueOption kValueOptions[] = {
    {"--flash", "FILE"},
    {"--id", "VENDOR,PRODUCT,REVISION of at most 8, 16 and 4 characters"},
    {"--id-of", "NODE, a CD/DVD drive"},
    {"--key", "8 characters"},
    {"--at", "BASE[:master|:slave], BASE in hex"},
    {"--clock", "HH:MM:SS.hh"},
    {"--sync-time", "whole SECONDS, at most 86400"},
    {"--press", "TICKS, hundredths of a second"},
    {"--signal", "TICKS:NAME, NAME HUP, INT, QUIT, TERM, PIPE, ALRM, USR1 or USR2"},
    {"--block", "BYTES, 0 to 65535"},
    {"--fault", kFaultForm},
    {"--corrupt", "OFFSET in hex, below 21000"},
    {"--trace", "FILE"},
    {"--usb-id", "VVVV:PPPP, two 4-digit hex numbers"},
    {"--bridge", "pass, refuse-vendor, no-sense or max-transfer=BYTES (BYTES from 1)"},
};

void PrintForm(const ValueOption* option) {
    if (option->form == kFaultForm)
        Print("%s%s%s\n", kFaultForm, SimFaultClassNames(), kFaultFormRest);
    else
        Print("%s\n", option->form);
}

// Takes the value of one option; 0 when it has the option's form.
int TakeValue(const std::string& name, const char* value, SimOptions* o) {
    uint64_t v;
    if (name == "--flash") {
        o->flashPath = value;
    } else if (name == "--trace") {
        o->tracePath = value;
    } else if (name == "--id") {
        o->idGiven = true;
        return SimParseIdentity(value, &o->identity) != 0 || std::strpbrk(value, "\r\n");
    } else if (name == "--id-of") {
        o->idOf = value;
    } else if (name == "--key") {
        if (std::strlen(value) != sizeof o->key) return 1;
        std::memcpy(o->key, value, sizeof o->key);
    } else if (name == "--at") {
        o->atGiven = true;
        return ParseAt(value, o);
    } else if (name == "--clock") {
        o->clockGiven = true;
        return ParseClock(value, &o->clockTicks);
    } else if (name == "--sync-time") {
        if (ParseDecimal(value, 86400, &v) != 0) return 1;
        o->syncSeconds = static_cast<uint32_t>(v);
    } else if (name == "--press") {
        if (ParseDecimal(value, 0xFFFFFFFF, &v) != 0) return 1;
        o->presses.push_back(static_cast<uint32_t>(v));
    } else if (name == "--signal") {
        return ParseSignal(value, o);
    } else if (name == "--block") {
        if (ParseDecimal(value, 0xFFFF, &v) != 0) return 1;
        o->blockGiven = true;
        o->block = static_cast<uint32_t>(v);
    } else if (name == "--fault") {
        SimFault f;
        if (ParseFault(value, &f) != 0) return 1;
        o->faults.push_back(f);
    } else if (name == "--usb-id") {
        o->usbGiven = true;
        uint64_t vendor, product;
        if (std::strlen(value) != 9 || value[4] != ':' ||
            std::strspn(value, "0123456789abcdefABCDEF") != 4 ||
            std::strspn(value + 5, "0123456789abcdefABCDEF") != 4 ||
            ParseHex(std::string(value, 4).c_str(), 0xFFFF, &vendor) != 0 ||
            ParseHex(value + 5, 0xFFFF, &product) != 0) {
            return 1;
        }
        o->usbVendor = static_cast<uint16_t>(vendor);
        o->usbProduct = static_cast<uint16_t>(product);
    } else if (name == "--bridge") {
        // Habits add up; pass clears them.
        o->usbGiven = true;
        std::string habit(value);
        if (habit == "pass") {
            o->habits = BotHabits();
        } else if (habit == "refuse-vendor") {
            o->habits.refuseVendor = true;
        } else if (habit == "no-sense") {
            o->habits.noSense = true;
        } else if (habit.compare(0, 13, "max-transfer=") == 0 &&
                   ParseDecimal(value + 13, kSimMaxReply, &v) == 0 && v > 0) {
            o->habits.maxTransfer = static_cast<uint32_t>(v);
        } else {
            return 1;
        }
    } else if (name == "--corrupt") {
        if (ParseHex(value, kSimFlashSize - 1, &v) != 0) return 1;
        o->corrupt.push_back(static_cast<uint32_t>(v));
    }
    return 0;
}

}  // namespace

void SimDefaultOptions(SimOptions* o, const char* key) {
    *o = SimOptions();
    SimParseIdentity(kDefaultIdentity, &o->identity);
    std::memcpy(o->key, key, sizeof o->key);
    o->base = 0x170;
    o->clockTicks = 12 * 360000;
    o->syncSeconds = 20;
    o->usbVendor = 0x1209;  // pid.codes' test ID
    o->usbProduct = 0x0001;
}

void PrintSimUsage() {
    Print("usage: fwsim [drive options] -- PROGRAM [arguments]\n"
          "       fwsim --serve [drive options]\n"
          "       fwsim --serve-usb [--usb-id ID] [--bridge HABIT]... [drive options]\n"
          "Runs PROGRAM (fwopx or fwid) against a simulated ATAPI drive, or serves the\n"
          "drive to the Linux kernel as a SCSI device until SIGINT or SIGTERM.\n"
          "  --serve               as root: a TCM-User backstore and a tcm_loop LUN\n"
          "                        (modules target_core_user, tcm_loop); prints\n"
          "                        'fwsim: drive at /dev/sgN (/dev/srN)'; time is real\n"
          "                        and --at, --clock, --real-time, --press, --signal,\n"
          "                        --block, --no-drive, nodrq, ask= and hang=BYTES are\n"
          "                        refused\n"
          "  --serve-usb           as root: the drive behind a simulated USB-to-ATAPI\n"
          "                        bridge, a gadget on the first USB device controller\n"
          "                        (modules dummy_hcd libcomposite usb_f_fs usb-storage);\n"
          "                        prints 'fwsim: drive at /dev/sgN (/dev/srN) behind USB\n"
          "                        bridge VVVV:PPPP'; refuses what --serve refuses\n"
          "  --usb-id VVVV:PPPP    with --serve-usb: the bridge's ID (default 1209:0001)\n"
          "  --bridge HABIT        with --serve-usb: pass (default: every command block to\n"
          "                        the drive), refuse-vendor (opcodes C0-FF answered\n"
          "                        05/20/00 by the bridge), no-sense (REQUEST SENSE after\n"
          "                        a failure answers zeros), max-transfer=BYTES (longer\n"
          "                        transfers end in a phase error); habits add up\n"
          "  --stats               with --serve: at the end, the commands answered since\n"
          "                        the drive was served and the drive's own time for them\n"
          "  --flash FILE          the drive's flash (0x21000 bytes), created erased when\n"
          "                        missing, rewritten only by a committed Synchronize;\n"
          "                        FILE.id keeps its identification (default: in memory)\n"
          "  --id VENDOR,PRODUCT,REVISION  (default: the vendor and product of the\n"
          "                        header file fwopx is given, revision 1.00; without\n"
          "                        one %s)\n"
          "  --id-of NODE          the identification of the real drive NODE, asked with\n"
          "                        one INQUIRY and nothing else\n"
          "  --key TEXT            the 8-letter key Program Change must carry\n"
          "  --at BASE[:master|:slave]  channel base port in hex (default 170:master)\n"
          "  --no-drive            nothing on the channel\n"
          "  --clock HH:MM:SS.hh   time of day at the start (default 12:00:00.00)\n"
          "  --sync-time SECONDS   how long Synchronize Microcode takes (default 20)\n"
          "  --real-time           the clock follows the wall clock, and a key pressed on\n"
          "                        the terminal counts as it does for the real program\n"
          "  --press TICKS         a key press TICKS hundredths of a second after the start\n"
          "  --signal TICKS:NAME   the signal (HUP, INT, QUIT, TERM, PIPE, ALRM, USR1, USR2)\n"
          "                        sent to fwsim itself TICKS hundredths after the start\n"
          "  --block BYTES         largest DRQ block (default: as the host allows;\n"
          "                        0: every data phase opens with one empty block)\n"
          "  --fault CMD:N:KIND[=VALUE]  CMD %s;\n"
          "                        N from 1, or * for every one; KIND check=SK/ASC/ASCQ,\n"
          "                        hang, hang=BYTES, nodrq (any only), status=HH,\n"
          "                        short=BYTES, long=BYTES, ask=BYTES\n"
          "  --corrupt OFFSET      the read-back inverts the byte at this image offset (hex)\n"
          "  --unit-attention      a reset is pending at the start (06/29/00 to the first\n"
          "                        command but INQUIRY and REQUEST SENSE)\n"
          "  --disc                a disc is in the drive: TEST UNIT READY answers GOOD\n"
          "                        (default: empty, 02/3A/00 medium not present)\n"
          "  --trace FILE          one line per packet the drive received\n"
          "  --help                this text\n"
          "  --version             the version and build\n",
          kDefaultIdentity, SimFaultClassNames());
    TheSystemWords()->printManual("fwsim");
}

int ParseSimOptions(char** args, SimOptions* o) {
    for (char** a = args; *a; ++a) {
        std::string arg(*a);
        if (arg == "--") {
            if (!a[1]) break;
            if (o->serve || o->serveUsb) {
                Print("fwsim: %s runs no program: the kernel is the host\n",
                      o->serveUsb ? "--serve-usb" : "--serve");
                return 1;
            }
            if (o->stats) {
                Print("fwsim: --stats is taken only with --serve\n");
                return 1;
            }
            o->program = a + 1;
            break;
        }
        if (arg == "--help") {
            PrintSimUsage();
            return 2;
        }
        if (arg == "--version") {
            PrintVersion("fwsim");
            return 2;
        }
        bool* flag = nullptr;
        for (const FlagOption& f : kFlagOptions) {
            if (arg == f.name) flag = &(o->*f.member);
        }
        if (flag) {
            *flag = true;
            continue;
        }
        std::string name = arg.substr(0, arg.find('='));
        const ValueOption* option = nullptr;
        for (const ValueOption& v : kValueOptions) {
            if (name == v.name) option = &v;
        }
        if (!option) {
            Print("fwsim: unknown option %s (fwsim --help)\n", ShownName(*a).text);
            return 1;
        }
        const char* value = nullptr;
        if (name.size() < arg.size()) {
            value = *a + name.size() + 1;
        } else if (a[1]) {
            value = *++a;
        }
        if (!value) {
            Print("fwsim: %s needs a value: ", option->name);
            PrintForm(option);
            return 1;
        }
        if (TakeValue(name, value, o) != 0) {
            Print("fwsim: bad %s value '%s': ", option->name, ShownName(value).text);
            PrintForm(option);
            return 1;
        }
    }
    if (o->serve && o->serveUsb) {
        Print("fwsim: --serve and --serve-usb are two ways to serve the drive: give one\n");
        return 1;
    }
    if (o->usbGiven && !o->serveUsb) {
        Print("fwsim: --usb-id and --bridge are taken only with --serve-usb\n");
        return 1;
    }
    if (o->program || o->serve || o->serveUsb) return 0;
    Print("fwsim: no program to run (fwsim [drive options] -- PROGRAM [arguments])\n");
    return 1;
}

SimProgramKind SimProgramOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    std::string stem(name, std::strcspn(name, "."));
    for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (stem == "fwopx") return kProgramFwopx;
    if (stem == "fwid") return kProgramFwid;
    return kProgramUnknown;
}

int SimSetUp(const SimOptions* o, SimMachine* m, SimDrive* drive) {
    SimChannelInit(&m->channel, o->base, o->clockTicks);
    m->keyTimes.clear();
    m->keysTaken = 0;
    for (uint32_t ticks : o->presses) {
        m->keyTimes.push_back(m->channel.now + uint64_t{ticks} * kSimMicrosPerTick);
    }
    std::sort(m->keyTimes.begin(), m->keyTimes.end());
    m->realTime = m->keyboard = false;
    m->signalTimes.clear();
    m->signalsSent = 0;
    for (const auto& sig : o->signals) {
        m->signalTimes.push_back({m->channel.now + uint64_t{sig.first} * kSimMicrosPerTick, sig.second});
    }
    std::sort(m->signalTimes.begin(), m->signalTimes.end());
    m->historyPath = o->flashPath != nullptr ? std::string(o->flashPath) + ".history" : std::string();
    m->history.clear();
    OutputFile* trace = nullptr;
    if (SimCreateTrace(o, &m->trace, &trace) != 0) return 1;
    if (o->noDrive) {  // the trace stays empty: no packet reaches anyone
        if (trace && CommitOutputFile(trace) != Result::kDone) {
            Print("fwsim: can't write trace file %s\n", ShownName(o->tracePath).text);
            return 1;
        }
        return 0;
    }
    if (SimSetUpDrive(o, drive, trace) != 0) return 1;
    m->channel.position[o->slave ? 1 : 0] = drive;
    return 0;
}

int SimCreateTrace(const SimOptions* o, OutputFile* storage, OutputFile** trace) {
    *trace = nullptr;
    if (!o->tracePath) return 0;
    if (CreateOutputFile(storage, o->tracePath) != Result::kDone) {
        Print("fwsim: can't create trace file %s\n", ShownName(o->tracePath).text);
        return 1;
    }
    *trace = storage;
    return 0;
}

namespace {

// The trace takes its name when the program ends: named as the flash file,
// its FILE.id or its FILE.history it would replace the drive's firmware,
// identification or history.
// The flash file exists by now, so another path to it is seen too.
bool TraceReplaces(const SimOptions* o, const char* name) {
    return std::strcmp(o->tracePath, name) == 0 || IsSameFile(o->tracePath, name);
}

}  // namespace

int SimSetUpDrive(const SimOptions* o, SimDrive* drive, OutputFile* trace) {
    SimDriveInit(drive, &o->identity, o->key);
    drive->blockLimit = o->blockGiven ? o->block : 0;
    drive->emptyBlockFirst = o->blockGiven && o->block == 0;
    drive->syncMicros = uint64_t{o->syncSeconds} * 100 * kSimMicrosPerTick;
    drive->faults = o->faults;
    drive->corrupt = o->corrupt;
    drive->unitAttention = o->unitAttention;
    drive->disc = o->disc;
    if (o->flashPath && SimOpenFlash(drive, o->flashPath) != 0) {
        if (trace) DiscardOutputFile(trace);
        return 1;
    }
    if (trace && o->flashPath) {
        std::string id = std::string(o->flashPath) + ".id";
        std::string history = std::string(o->flashPath) + ".history";
        const char* replaced = TraceReplaces(o, o->flashPath)        ? o->flashPath
                               : TraceReplaces(o, id.c_str())        ? id.c_str()
                               : TraceReplaces(o, history.c_str())   ? history.c_str()
                                                                     : nullptr;
        if (replaced) {
            Print("fwsim: the trace file %s would replace %s: give it another name\n",
                  ShownName(o->tracePath).text, ShownName(replaced).text);
            DiscardOutputFile(trace);
            return 1;
        }
    }
    drive->trace = trace;
    if (o->identityFrom != nullptr &&
        std::memcmp(&drive->identity, &o->identity, sizeof drive->identity) == 0) {
        char shown[32];
        SimFormatIdentity(&o->identity, shown, ' ');
        PrintAdvice("fwsim: the drive answers as %s, from %s\n", ShownName(shown).text,
                    ShownName(o->identityFrom).text);
    }
    return 0;
}

uint64_t SimNowMicros() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

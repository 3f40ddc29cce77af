// SPDX-License-Identifier: MIT
// The Windows file, key, clock and console-event services.  Runs under Wine
// (tests/windows) in a scratch directory, with "k" waiting on standard
// input (or, with the argument "console", typed on a terminal that Wine
// makes the console); prints one line per failed case, then "N passed, N
// failed".
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/windows/windows.h"
#include "tests/windows/unit/check.h"

namespace {

void Write(const char* name, const std::string& bytes) {
    wchar_t wide[256];
    WideName(name, wide, 256);
    FILE* f = _wfopen(wide, L"wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string Read(const char* name) {
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return "(none)";
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
    std::fclose(f);
    return s;
}

// The names in the current directory that start with prefix.
int Entries(const char* prefix) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA("*", &found);
    int n = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        if (std::strncmp(found.cFileName, prefix, std::strlen(prefix)) == 0) ++n;
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return n;
}

void DeviceNames() {
    struct Case {
        const char* name;
        bool device;
    } cases[] = {
        {"CON", true},          {"con", true},          {"CON.txt", true},      {"con .mot", true},
        {"nul.", true},         {"NUL  ", true},        {"sub\\NUL", true},     {"C:\\x\\aux.mot", true},
        {"c:nul", true},        {"COM1", true},         {"lpt9.bin", true},     {"CONIN$", true},
        {"conout$", true},      {"CLOCK$", true},       {"\\\\.\\CdRom0", true}, {"//./C:", true},
        {"\\\\?\\Volume{1}", true}, {"\\\\?\\C:\\FW.MOT", false}, {"\\\\?\\UNC\\host\\FW.MOT", false},
        {"COM10", false},       {"NULL", false},        {"CONSOLE.MOT", false}, {"FW.MOT", false},
        {"sub\\FW.MOT", false}, {"AUX1", false},        {"xcon", false},        {"", false},
    };
    for (const Case& c : cases) CHECK(c.name, IsDeviceName(c.name) == c.device);
}

void Inputs() {
    Write("FW.MOT", "S0 line\n");
    Write("F\xC3\x9CR.MOT", "wide\n");
    CreateDirectoryA("SUB", nullptr);
    struct Case {
        const char* name;
        bool opens;
        int error;  // errno when it does not (0: any)
    } cases[] = {
        {"FW.MOT", true, 0},   {"fw.mot", true, 0},    {"F\xC3\x9CR.MOT", true, 0}, {"SUB", false, 0},
        {"NUL", false, 0},     {"CON", false, 0},      {"COM1", false, 0},         {"\\\\.\\C:", false, 0},
        {"NONE.MOT", false, ENOENT}, {"NODIR\\X.MOT", false, ENOENT}, {"", false, 0},
    };
    for (const Case& c : cases) {
        errno = 0;
        FILE* f = OpenInputFile(c.name);
        CHECK(c.name, (f != nullptr) == c.opens);
        if (c.error != 0) CHECK(c.name, errno == c.error);
        if (f != nullptr) {
            CHECK(c.name, FileSize(f) > 0);
            std::fclose(f);
        }
    }
    CHECK("same file", IsSameFile("FW.MOT", "fw.mot"));
    CHECK("other file", !IsSameFile("FW.MOT", "F\xC3\x9CR.MOT"));
    CHECK("missing output", !IsSameFile("NONE.bin", "FW.MOT"));
}

void Outputs() {
    // A new file, an old one replaced only at the commit.
    Write("OLD.bin", "old");
    for (const char* name : {"NEW.bin", "OLD.bin"}) {
        OutputFile out;
        CHECK(name, CreateOutputFile(&out, name) == Result::kDone);
        CHECK(name, WriteOutputFile(&out, "new\n", 4) == Result::kDone);
        CHECK(name, Read(name) == (std::strcmp(name, "OLD.bin") == 0 ? "old" : "(none)"));
        CHECK(name, CommitOutputFile(&out) == Result::kDone);
        CHECK(name, Read(name) == "new\n");  // bytes as written: no CR added
    }
    CHECK("no temporary after commits", Entries("NEW.bin.") == 0 && Entries("OLD.bin.") == 0);
    // Discarded: the name as it was, no temporary left.
    OutputFile out;
    CHECK("discard", CreateOutputFile(&out, "OLD.bin") == Result::kDone);
    WriteOutputFile(&out, "x", 1);
    DiscardOutputFile(&out);
    CHECK("discard", Read("OLD.bin") == "new\n" && Entries("OLD.bin.") == 0);
    // Removed: the name goes too.
    CHECK("remove", CreateOutputFile(&out, "OLD.bin") == Result::kDone);
    RemoveOutputFile(&out);
    CHECK("remove", Read("OLD.bin") == "(none)" && Entries("OLD.bin") == 0);
    // Never a device or a directory.
    for (const char* name : {"NUL", "con.bin", "COM1", "SUB", "\\\\.\\C:", ""}) {
        OutputFile refused;
        CHECK(name, CreateOutputFile(&refused, name) == Result::kFailed);
    }
    CHECK("directory stays", (GetFileAttributesA("SUB") & FILE_ATTRIBUTE_DIRECTORY) != 0);
    // A temporary that exists already is never opened: another is made.
    Write("TAKEN.bin.aaaaaa", "not ours");
    CHECK("taken", CreateOutputFile(&out, "TAKEN.bin") == Result::kDone && std::strcmp(out.temporary, "TAKEN.bin.aaaaaa") != 0);
    CHECK("taken", CommitOutputFile(&out) == Result::kDone && Read("TAKEN.bin.aaaaaa") == "not ours");
}

// "k" waits on standard input (a file, a pipe, or typed on the console):
// one key, eaten, then none.  A pipe may be read by a thread of the
// program's, and a console's key comes as an event: it shows soon.
void Keys(bool console) {
    CHECK(console ? "a console" : "not a console", TerminalIsKeyboard() == console);
    // The typist waits for this file: a key typed before Wine's console is
    // up would be echoed by the terminal and never reach the program.
    if (console) Write("READY", "");
    for (int i = 0; i < 500 && TerminalKeyWaiting() == 0; ++i) Sleep(10);
    CHECK("key waiting", TerminalKeyWaiting() == 1);
    CHECK("key waiting still", TerminalKeyWaiting() == 1);
    CHECK("the key", TerminalReadKey() == 'k');
    CHECK("no key left", TerminalKeyWaiting() == 0);
}

void Clock() {
    uint32_t first = MachineTicks(SystemMachine());
    Sleep(120);
    uint32_t second = MachineTicks(SystemMachine());
    CHECK("clock runs in hundredths", second - first >= 11 && second - first < 8640000u);
}

// Ctrl-C, Ctrl-Break and a closed console while held: noted, the process
// goes on.
void Held() {
    HoldSignals();
    CHECK("none held", HeldSignal() == 0);
    std::raise(SIGINT);
    CHECK("Ctrl-C held", HeldSignal() == SIGINT);
    std::raise(SIGTERM);
    CHECK("the first stays", HeldSignal() == SIGINT);
    HoldSignals();
    std::raise(SIGBREAK);
    CHECK("Ctrl-Break held", HeldSignal() == SIGBREAK);
    std::raise(SIGINT);
    CHECK("held again", HeldSignal() == SIGBREAK);
}

// The history's file: its folders made, records appended, and a
// directory, a second name or a folder that leads elsewhere refused.
Result AppendOnce(const char* path, const std::string& text) {
    AppendFile file;
    Result r = OpenAppendFile(&file, path, true);
    if (r == Result::kDone) r = AppendToFile(&file, text.data(), text.size());
    CloseAppendFile(&file);
    return r;
}

void History() {
    CHECK("history made", AppendOnce("hist\\fwopx\\history.jsonl", "one\n") == Result::kDone);
    CHECK("history appended", AppendOnce("hist\\fwopx\\history.jsonl", "two\n") == Result::kDone);
    CHECK("history holds both", Read("hist\\fwopx\\history.jsonl") == "one\ntwo\n");
    CreateDirectoryW(L"hist\\dir.jsonl", nullptr);
    CHECK("a directory refused", AppendOnce("hist\\dir.jsonl", "x\n") == Result::kFailed);
    Write("hist\\victim", "not ours");
    CreateHardLinkW(L"hist\\linked.jsonl", L"hist\\victim", nullptr);
    CHECK("a second name refused", AppendOnce("hist\\linked.jsonl", "x\n") == Result::kFailed);
    CHECK("the victim as it was", Read("hist\\victim") == "not ours");
    // "led" is a Unix link to the folder "away" (unit.sh).  Reached as the
    // current folder it is never looked at by name, as a folder swapped for
    // a junction after the look: the file would be opened in another folder.
    CHECK("the planted link", (GetFileAttributesA("away") & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                  SetCurrentDirectoryA("led"));
    CHECK("a folder that leads elsewhere refused", AppendOnce("history.jsonl", "x\n") == Result::kFailed);
    SetCurrentDirectoryA("..");
    CHECK("nothing written elsewhere", Read("away\\history.jsonl") == "(none)");
    struct Final {
        const wchar_t* name;
        const wchar_t* folder;
        bool same, inside;
    } finals[] = {
        {L"C:\\ProgramData\\fwopx", L"C:\\ProgramData\\fwopx", true, false},
        {L"c:\\programdata\\FWOPX", L"C:\\ProgramData\\fwopx", true, false},
        {L"C:\\Users\\x\\fwopx", L"C:\\ProgramData\\fwopx", false, false},
        {L"C:\\ProgramData\\fwopx\\history.jsonl", L"C:\\ProgramData\\fwopx", false, true},
        {L"c:\\programdata\\FWOPX\\history.jsonl", L"C:\\ProgramData\\fwopx", false, true},
        {L"C:\\ProgramData\\fwopx2\\history.jsonl", L"C:\\ProgramData\\fwopx", false, false},
        {L"C:\\ProgramData\\fwopx\\sub\\history.jsonl", L"C:\\ProgramData\\fwopx", false, false},
        {L"C:\\ProgramData\\fwopx\\", L"C:\\ProgramData\\fwopx", false, false},
        {L"\\\\host\\share\\fwopx\\history.jsonl", L"\\\\host\\share\\fwopx", false, true},
    };
    for (const Final& f : finals) {
        char label[160];
        WideCharToMultiByte(CP_UTF8, 0, f.name, -1, label, sizeof label, nullptr, nullptr);
        CHECK(label, SameFinalName(f.name, f.folder) == f.same &&
                         InFinalFolder(f.name, f.folder) == f.inside);
    }
    const char* system = SystemHistoryPath();
    const std::string path = system != nullptr ? system : "";
    CHECK("the system's place", path.size() > 20 &&
                                    path.compare(path.size() - 20, 20, "\\fwopx\\history.jsonl") == 0);
}

}  // namespace

// With the argument "console", standard input is a console and "k" is typed.
int main(int argc, char** argv) {
    bool console = argc > 1 && std::strcmp(argv[1], "console") == 0;
    if (console) {
        Keys(true);
        return Report();
    }
    DeviceNames();
    Inputs();
    Outputs();
    Keys(false);
    Clock();
    Held();
    History();
    return Report();
}

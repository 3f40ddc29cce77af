// SPDX-License-Identifier: MIT
// The console on Windows: keys on standard input, and Ctrl-C, Ctrl-Break
// and closing the console, which a run holds while it talks to the drive as
// it holds signals elsewhere.
//
// A key is a key press on the console, read as an input event: it shows
// nowhere and is taken from the console's input, so none reaches the shell
// afterwards.  When standard input is a pipe or a file, any byte waiting on
// it is a key.
#include <windows.h>

#include <csignal>

#include "platform/platform.h"
#include "platform/windows.h"

namespace {

// ---- keys -------------------------------------------------------------------

enum class InputKind { kNone, kConsole, kPipe, kFile };

InputKind Kind(HANDLE* handle) {
    static bool known;
    static InputKind kind;
    static HANDLE in;
    if (!known) {
        known = true;
        in = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode;
        DWORD type = in != nullptr && in != INVALID_HANDLE_VALUE ? GetFileType(in) : FILE_TYPE_UNKNOWN;
        if (type == FILE_TYPE_CHAR && GetConsoleMode(in, &mode)) kind = InputKind::kConsole;
        else if (type == FILE_TYPE_PIPE) kind = InputKind::kPipe;
        else if (type == FILE_TYPE_DISK) kind = InputKind::kFile;
        else kind = InputKind::kNone;
    }
    *handle = in;
    return kind;
}

bool IsModifier(WORD key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
           key == VK_NUMLOCK || key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

bool IsKeyPress(const INPUT_RECORD& r) {
    return r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
           !IsModifier(r.Event.KeyEvent.wVirtualKeyCode);
}

// Drops the console events in front that are no key press (a key let go, a
// shift key, the mouse, a resize); true when a key press is in front.
bool ConsoleKeyInFront(HANDLE in) {
    for (;;) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!PeekConsoleInputW(in, &r, 1, &n) || n == 0) return false;
        if (IsKeyPress(r)) return true;
        ReadConsoleInputW(in, &r, 1, &n);
    }
}

// A pipe that cannot be peeked at (Wine's view of a POSIX pipe): a thread
// reads it one byte at a time, and the byte it holds is the key waiting.
struct PipeReader {
    HANDLE thread;
    HANDLE taken;          // set when the byte held has been read
    volatile LONG byte;    // the byte held, -1 while none
};
PipeReader pipeReader = {nullptr, nullptr, -1};

DWORD WINAPI ReadPipe(void* in) {
    for (;;) {
        unsigned char c;
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(in), &c, 1, &got, nullptr) || got != 1) return 0;
        InterlockedExchange(&pipeReader.byte, c);
        WaitForSingleObject(pipeReader.taken, INFINITE);
    }
}

bool PipeByteWaiting(HANDLE in) {
    DWORD available = 0;
    if (pipeReader.thread == nullptr && PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr))
        return available > 0;
    if (pipeReader.thread == nullptr) {
        pipeReader.taken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        pipeReader.thread = pipeReader.taken != nullptr ? CreateThread(nullptr, 0, ReadPipe, in, 0, nullptr) : nullptr;
        if (pipeReader.thread == nullptr) return false;
    }
    return pipeReader.byte >= 0;
}

int TakePipeByte() {
    LONG byte = InterlockedExchange(&pipeReader.byte, -1);
    SetEvent(pipeReader.taken);
    return byte;
}

bool FileByteWaiting(HANDLE in) {
    LARGE_INTEGER at = {}, size, zero = {};
    return SetFilePointerEx(in, zero, &at, FILE_CURRENT) && GetFileSizeEx(in, &size) &&
           at.QuadPart < size.QuadPart;
}

// ---- Ctrl-C, Ctrl-Break, a closed console -------------------------------------

volatile LONG heldSignal;
volatile LONG holding;
// Set when a signal is held, for a wait on the drive to wake; auto-reset,
// so that the wait it wakes takes it and the next one waits again.
HANDLE heldEvent;
void (*restoreOnEnd)();
void (*removeOnEnd)();

void RunEndActions() {
    if (removeOnEnd != nullptr) removeOnEnd();
    if (restoreOnEnd != nullptr) restoreOnEnd();
}

// True when the event is held for the run to act on between two commands.
bool Hold(int signal) {
    if (!holding) return false;
    InterlockedCompareExchange(&heldSignal, signal, 0);
    if (heldEvent != nullptr) SetEvent(heldEvent);
    return true;
}

void OnCrtSignal(int signal);

void InstallCrt(int signal) { std::signal(signal, OnCrtSignal); }

// raise() of a signal (and the C library's own view of Ctrl-C): the handler
// is reset before it runs, so a held one is installed again.
void OnCrtSignal(int signal) {
    if (Hold(signal)) {
        InstallCrt(signal);
        return;
    }
    RunEndActions();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    int signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    if (Hold(signal)) {
        // A closed console, a log-off or a shutdown ends the process when
        // this returns: it waits here until the run ends at the next command
        // boundary (the system allows a few seconds).
        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
        return TRUE;
    }
    RunEndActions();
    return FALSE;  // the system's own handler ends the process
}

void InstallHandlers() {
    static bool installed;
    if (installed) return;
    installed = true;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    InstallCrt(SIGINT);
    InstallCrt(SIGBREAK);
    InstallCrt(SIGTERM);
}

}  // namespace

// ---- terminal ---------------------------------------------------------------

int TerminalKeyWaiting() {
    HANDLE in;
    switch (Kind(&in)) {
        case InputKind::kConsole: return ConsoleKeyInFront(in) ? 1 : 0;
        case InputKind::kPipe: return PipeByteWaiting(in) ? 1 : 0;
        case InputKind::kFile: return FileByteWaiting(in) ? 1 : 0;
        case InputKind::kNone: break;
    }
    return 0;
}

int TerminalReadKey() {
    HANDLE in;
    InputKind kind = Kind(&in);
    if (kind == InputKind::kConsole) {
        INPUT_RECORD r;
        DWORD n = 0;
        while (ReadConsoleInputW(in, &r, 1, &n) && n == 1) {
            if (!IsKeyPress(r)) continue;
            WCHAR c = r.Event.KeyEvent.uChar.UnicodeChar;
            return c != 0 ? (c < 0x100 ? c : '?') : r.Event.KeyEvent.wVirtualKeyCode;
        }
        return -1;
    }
    if (kind == InputKind::kNone) return -1;
    if (kind == InputKind::kPipe && pipeReader.thread != nullptr) {
        while (pipeReader.byte < 0)
            if (WaitForSingleObject(pipeReader.thread, 10) == WAIT_OBJECT_0 && pipeReader.byte < 0) return -1;
        return TakePipeByte();
    }
    unsigned char key;
    DWORD got = 0;
    if (!ReadFile(in, &key, 1, &got, nullptr) || got != 1) return -1;
    return key;
}

// The console's modes are never changed: events are read as they come.
void TerminalRestore() {}

bool TerminalIsKeyboard() {
    HANDLE in;
    return Kind(&in) == InputKind::kConsole;
}

HANDLE ConsoleInput() {
    HANDLE in;
    return Kind(&in) == InputKind::kConsole ? in : nullptr;
}

// ---- signals ------------------------------------------------------------------

// A write to a closed pipe fails like any write on Windows.
void IgnoreBrokenPipe() {}

void CatchEndingSignals(void (*restore)()) {
    restoreOnEnd = restore;
    InstallHandlers();
}

void RemoveOnEndingSignal(void (*remove)()) {
    if (removeOnEnd != nullptr) return;
    removeOnEnd = remove;
    InstallHandlers();
}

void HoldSignals() {
    if (heldEvent == nullptr) heldEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    else ResetEvent(heldEvent);
    heldSignal = 0;
    holding = 1;
    InstallHandlers();
}

int HeldSignal() { return static_cast<int>(heldSignal); }

HANDLE HeldSignalEvent() { return heldEvent; }

unsigned TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) ||
        info.srWindow.Right < info.srWindow.Left)
        return 0;
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

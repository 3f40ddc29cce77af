// SPDX-License-Identifier: MIT
// What the program needs of every system it runs on: clock, keyboard and
// exit, signals, console, terminal and files.  The SCSI pass-through is
// platform/passthrough.h; what only the machine with its own IDE channel
// has (ports and the privileges around them) is platform/io_ports.h, and
// what only one system has is in that system's header (platform/linux.h).
//
// The clock, keyboard and exit come with the machine, chosen per program in
// CMakeLists.txt:
//   platform/linux_x86.cpp  the real thing: system clock, tty
//   sim/sim_platform.cpp    the simulated drive and its virtual clock
//   tests/                  scripted devices for unit tests
// The signals, console, terminal and files are the system's own and live
// in the files CMakeLists.txt lists for it (POSIX: platform/signals.cpp,
// platform/console.cpp, platform/terminal.cpp, platform/files.cpp; the
// output files' steps, the same everywhere, are platform/output_file.cpp).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/result.h"
#include "platform/sha256.h"

// ---- clock and keyboard -------------------------------------------------
struct TimeOfDay {
    uint8_t hours;       // 0..23
    uint8_t minutes;     // 0..59
    uint8_t seconds;     // 0..59
    uint8_t hundredths;  // 0..99
};
// The time of day, for what shows one to the user (the waits on the drive
// do not: they are timed with ReadSteadyTicks).
void ReadTimeOfDay(TimeOfDay* now);
// Hundredths of a second on a clock that only runs forward, from some
// start of its own: neither a change of the time of day (a clock step, a
// change to or from summer time) nor midnight moves it.  It wraps after
// 2^32 hundredths; a difference of two readings is right across the wrap.
uint32_t ReadSteadyTicks();

// Non-zero when a key is waiting; the key is not consumed.
int KeyWaiting();
// Reads one waiting key without echo and returns its code.
int ReadKeyNoEcho();
// Waits up to waitMs for a key on the keyboard or a held signal
// (HeldSignal), whichever comes first, in one wait of the system: the
// keyboard is a terminal or console on standard input (a pipe or a file is
// not watched: a byte on it is seen by the KeyWaiting after the wait).  A
// signal that is not held may end it early too.  The caller then looks for
// a key and a held signal, and waits on for the time left.
void WaitForKey(uint32_t waitMs);

// The program's arguments as the system gave them, names in UTF-8: argv
// itself on POSIX, the wide command line on Windows.
char** ProgramArguments(char** argv);

// Ends the process with the status.  Flushes and closes open streams and
// leaves the terminal as it was found.
[[noreturn]] void ExitProcess(int status);

// ---- signals (platform/signals.cpp) ------------------------------------
// A write to a closed standard output, or one beyond the file-size limit,
// fails like any write instead of ending the process (SIGPIPE and SIGXFSZ
// ignored).  Called at the start of every run.
void IgnoreBrokenPipe();
// restore runs before any signal ends the process (it puts the terminal
// back); a signal that was ignored when the program started stays ignored.
void CatchEndingSignals(void (*restore)());
// remove runs, before restore, when a signal ends the process (it removes
// the outputs' temporaries).  Takes only signals whose default action is in
// force, and only the first time, so that handlers a program set up itself
// (fwsim --serve's) stay as they are.
void RemoveOnEndingSignal(void (*remove)());
// From now to the end of the run SIGINT, SIGTERM, SIGHUP and SIGQUIT no
// longer end the process: the first to come is held, for every wait on the
// drive to act on (and the start of every packet command).  Forgets one
// held before.
void HoldSignals();
// The signal held since HoldSignals, 0 while none has come.
int HeldSignal();

// ---- console (platform/console.cpp) ------------------------------------
// printf to standard output, flushed at once: a label or a progress dot
// must show while the drive works.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While a sink is set, Print writes nothing: it hands its text (at most
// 1,023 bytes of it) to sink(self, text, size).  A null sink: standard
// output again.
using PrintSink = void (*)(void* self, const char* text, size_t size);
void DivertPrint(PrintSink sink, void* self);
// printf to standard error, flushed: what the user is advised to do, kept
// apart from the transcript on standard output.
void PrintAdvice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A status line on standard error while the program waits on the drive,
// only when standard error is a terminal: drawn once the wait has lasted
// 2 s, drawn again once a second, and erased when the wait ends and before
// anything is printed, so that the transcript on standard output stays as
// it is (on the screen too: a partial line of it is put back).  format takes
// two unsigned values: the count done and its total, or with total 0 the
// whole seconds waited so far.  It may hold shorter forms of the line after
// the first, each after a line feed, longest first: the longest that fits
// the terminal's width (80 columns when it tells none) is drawn, and none
// when none fits, so that a word is never cut.
void StatusBegin(const char* format, uint32_t total);
void StatusCount(uint32_t done);
// Called by every wait on the drive: draws the line when it is due.
void StatusPoll();
// How long a wait may sleep before StatusPoll is due again, in ms; a large
// value while no line is to be drawn.
uint32_t StatusDueMs();
void StatusEnd();
// --json: from KeepOutput(true) on, what Print would write to standard
// output is kept in memory instead (the first 4 MiB; cut: more came), for
// the document written at the end with WriteDocument, which always goes
// to standard output.  KeepOutput(false) prints again and forgets the text.
void KeepOutput(bool keep);
const char* KeptOutput(size_t* size, bool* cut);
void WriteDocument(const char* text, size_t size);
// "VERSION (build BUILD)".
const char* VersionText();
// "NAME VERSION (build BUILD)": the version every program reports.
void PrintVersion(const char* program);
// A name the program was given (a file, a device path, an option), as it
// is printed: each byte below 0x20 and 0x7F as \xHH, so that a name can
// neither move the cursor, retitle the terminal nor split a line; every
// other byte as it is, and a name without such bytes as itself.  Made for
// the statement that prints it: Print("can't open %s\n", ShownName(path).text).
// A name that does not fit escaped ends in "...".
struct ShownName {
    explicit ShownName(const char* name, size_t length = static_cast<size_t>(-1));
    ShownName(const ShownName&) = delete;
    ShownName& operator=(const ShownName&) = delete;
    const char* text;
    char escaped[4 * 4096 + 4];
};

// ---- terminal (platform/terminal.cpp) -----------------------------------
// The keyboard on standard input, as KeyWaiting and ReadKeyNoEcho of the
// real machine read it: a terminal is switched to single-key mode without
// echo at the first test and put back by TerminalRestore, at exit and on
// SIGINT and SIGTERM; when standard input is no terminal, any byte waiting
// on it is a key.
int TerminalKeyWaiting();
int TerminalReadKey();
void TerminalRestore();
// Standard input is a terminal.
bool TerminalIsKeyboard();
// The columns of the terminal (or console) that standard error shows on,
// as it reports them; 0 when it reports none.
unsigned TerminalColumns();

// ---- files (platform/files.cpp) -----------------------------------------
// Opens an existing regular file for reading, without waiting.  Null when
// the name does not exist or is not a regular file: a directory, FIFO,
// socket or device is never opened, so it can neither block the run nor
// feed it bytes that a second look would not see again.
FILE* OpenRegularFile(const char* path);
// OpenRegularFile with DOS names, which are case-insensitive: when the
// exact name does not exist, each part of the path is matched to the one
// entry of its directory whose name equals it without regard to case.
// Bytes come untranslated (text files go through ReadTextLine).
FILE* OpenInputFile(const char* path);

// A text file read the way DOS text mode reads it: CR bytes are dropped, a
// Ctrl-Z byte ends the file, a line ends after its LF.  The file is read
// in pieces of 32,768 bytes.
struct TextFile {
    FILE* file;
    uint32_t pos, end;  // the unread part of buffer
    uint32_t filled;    // bytes the latest piece brought into buffer
    uint32_t pieces;    // pieces read since StartTextFile
    uint32_t ctrlZ;     // where the latest piece's first Ctrl-Z is (filled: none)
    bool ended;         // end of file or Ctrl-Z seen
    bool drained;       // the latest piece was short: the file has no more
    // When not null: every byte of the file is added once, in its order, as
    // the pieces are read (a piece read again after a rewind is not), and
    // CloseTextFile reads on to the end of the file for it.
    Sha256* sum;
    uint64_t offset;    // file offset of the next piece
    uint64_t summed;    // bytes of the file added to sum
    char buffer[32768];
};
// kDone opened; kFailed the file cannot be opened (OpenInputFile).
Result OpenTextFile(TextFile* text, const char* path);
// Reads an open file from its start on (or after a seek back to it); the
// file then belongs to text (CloseTextFile closes it).  sum is kept.
void StartTextFile(TextFile* text, FILE* file);
void CloseTextFile(TextFile* text);
// Back to where StartTextFile found the file, when buffer still holds every
// byte read since (one piece at most): the lines are then read again from
// memory, and buffer[0 .. filled) are the file's raw bytes from there.
// False, with nothing changed, when more has been read.
bool RewindTextFile(TextFile* text);
// One read: stores at most size-1 characters (the LF included) and a
// terminating zero; returns the number of characters stored, which may
// include NUL bytes, or -1 at the end of the file.
int ReadTextLine(TextFile* text, char* line, int size);
// The same line as ReadTextLine, without copying it where it can: when the
// whole line lies in the piece read, with no Ctrl-Z and no CR other than
// one before its LF, *line points into buffer (that CR overwritten by the
// LF, so buffer no longer holds the raw bytes); otherwise the line is read
// into scratch (size bytes) and *line points there.  Either way *line
// holds the returned number of characters, valid until the next read; a
// terminating zero is stored only in scratch.
int ReadTextLineInPlace(TextFile* text, char* scratch, int size, const char** line);
// Where ReadTextLineInPlace looks for a line it can read in place: the
// unread bytes of the piece from buffer + pos on, before the piece's first
// Ctrl-Z, at most size-1 of them (none when the piece is used up).
inline uint32_t TextLineSpan(const TextFile* text, int size) {
    uint32_t room = size > 1 ? static_cast<uint32_t>(size - 1) : 0;
    uint32_t stop = text->ctrlZ < text->end ? text->ctrlZ : text->end;
    uint32_t count = stop > text->pos ? stop - text->pos : 0;
    return count < room ? count : room;
}
// Takes the line of raw bytes at buffer + pos, found in TextLineSpan's
// bytes, that ends in its LF and holds no CR but one right before that LF;
// the CR becomes an LF.  Returns the line's size as ReadTextLine gives it.
inline int TakeTextLine(TextFile* text, uint32_t raw) {
    char* lf = text->buffer + text->pos + raw - 1;
    text->pos += raw;
    if (raw >= 2 && lf[-1] == '\r') {
        lf[-1] = '\n';
        return static_cast<int>(raw - 1);
    }
    return static_cast<int>(raw);
}

// Size of an open file in bytes, or -1 when it cannot be determined.
long FileSize(FILE* file);

// True when the name output, as it stands (a link not followed), is the
// very file that input names (looked up as OpenInputFile looks it up):
// an output of that name would replace the input.
bool IsSameFile(const char* output, const char* input);

// An output file that replaces its name only once it is whole.  The bytes
// go to a new temporary file beside the name (created exclusively, so never
// through a planted link), which is flushed to the disk and then renamed
// over the name: a link or FIFO of that name is replaced, never written
// through, and an old file is never truncated before the new one is whole.
struct OutputFile {
    int fd;                    // the temporary, -1 when none is open
    bool failed;               // a write failed: the output is not whole
    char path[4096];           // the name
    char temporary[4096 + 8];  // NAME.XXXXXX
};
// kDone the temporary is open; kFailed it cannot be made, or the name is
// (or leads to) a directory, a device or a socket, which is never replaced.
Result CreateOutputFile(OutputFile* out, const char* path);
// kDone every byte written; kFailed not (remembered: the output cannot be
// committed).
Result WriteOutputFile(OutputFile* out, const void* bytes, size_t size);
// The temporary closed whole on disk, permissions 0666 less the umask.
// kDone, or kFailed and the temporary is removed.
Result FinishOutputFile(OutputFile* out);
// Finishes the temporary (when not yet done), renames it over the name and
// flushes the directory, so that the name holds the new file on the disk.
// kDone, or kFailed: the temporary removed and the name as it was, or (the
// directory could not be flushed) the name renamed but perhaps not on disk.
Result CommitOutputFile(OutputFile* out);
// Removes the temporary, if any; the name stays as it was.
void DiscardOutputFile(OutputFile* out);
// Discards the temporary and removes the name as well (a link itself,
// never what it points to), so that a failed output leaves no file of its
// name behind.
void RemoveOutputFile(OutputFile* out);

// ---- the last act with privileges (platform/privileged_act.cpp) -----------
// act runs once, as the last thing the process does before it gives up its
// privileges for good (Linux: once the IDE ports are granted, or before the
// node of --device is opened); a machine that gives up none never runs it.
// Null: nothing.
void SetPrivilegedLastAct(void (*act)(void* context), void* context);
// Called where the privileges go.
void RunPrivilegedLastAct();

// ---- the history of updates ---------------------------------------------
// Where the machine keeps the record of every update that reached a drive:
// a file (path; folders: the folders missing on its way are made, the
// system's place for it), or, with path null, memory (one line per record,
// in *memory).  Each machine gives its own (the real one the system's
// place, SystemHistoryPath; the simulated drive a file beside its flash
// file, or memory; the test devices memory).
struct HistoryPlace {
    const char* path;
    bool folders;
    std::string* memory;
    bool off;  // the real machine with FWOPX_NO_HISTORY set: none is kept
};
void MachineHistoryPlace(HistoryPlace* place);
// The system's place for the history (platform/files.cpp,
// platform/windows_files.cpp): Linux /var/lib/fwopx/history.jsonl for
// root, else $XDG_STATE_HOME/fwopx/history.jsonl (an absolute
// XDG_STATE_HOME, else ~/.local/state); Windows
// %ProgramData%\fwopx\history.jsonl.  Null when none can be named.
const char* SystemHistoryPath();

// A file that records are appended to, never through a planted name: the
// last part of the name is not followed when it is a link, and only a
// regular file of this user's with one name is taken (created with
// permissions 0644 less the umask); with folders the missing folders are
// made (0755 for root, 0700 for anyone else) and the last must be this
// user's, writable by no one else.
struct AppendFile {
    intptr_t handle;  // -1: none
};
Result OpenAppendFile(AppendFile* file, const char* path, bool folders);
// One write of the bytes at the end, then flushed to the disk.
Result AppendToFile(AppendFile* file, const void* bytes, size_t size);
void CloseAppendFile(AppendFile* file);

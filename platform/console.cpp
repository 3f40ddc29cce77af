// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "fwopx_version.h"
#include "platform/platform.h"

namespace {

// ---- the status line ------------------------------------------------------

struct StatusLine {
    bool on;                 // between StatusBegin and StatusEnd, stderr a terminal
    const char* format;
    // With a total of 0 the line shows elapsed seconds instead of done.
    uint32_t done, total;
    std::chrono::steady_clock::time_point start, next;  // next: when to draw again
    size_t drawn;            // characters on the screen now, 0: none
};
StatusLine status;

// The partial line standard output has printed last, when it is a
// terminal: the status line is drawn over it and puts it back.
struct PartialLine {
    char text[512];
    size_t size;
    bool known;  // false: longer than text, not put back
};
PartialLine partial = {{}, 0, true};

// Standard output's text while it is kept (KeepOutput).
struct Kept {
    bool on;
    bool cut;  // more came than is kept
    std::string text;
};
Kept kept;
const size_t kKeptMost = 4u << 20;

void Keep(const char* text, size_t size) {
    if (kept.text.size() + size > kKeptMost) {
        kept.cut = true;
        size = kKeptMost - kept.text.size();
    }
    kept.text.append(text, size);
}

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

// The width the line may take without wrapping: the terminal's columns but
// the last, of 80 when it reports none.
size_t LineWidth() {
    unsigned columns = TerminalColumns();
    return columns > 1 ? columns - 1u : 79;
}

// Costs nothing when no line is drawn, so every printing function calls it first. Blanks exactly
// the drawn characters and leaves the cursor at column 0.
void EraseStatus() {
    if (status.drawn == 0) return;
    std::fputc('\r', stderr);
    for (size_t i = 0; i < status.drawn; ++i) std::fputc(' ', stderr);
    std::fputc('\r', stderr);
    status.drawn = 0;
    // The status line overwrote this text, so it is written again, through stderr. When stdout is
    // not a terminal the text was never on the screen.
    if (partial.known && partial.size > 0 && IsTerminal(stdout))
        std::fwrite(partial.text, 1, partial.size, stderr);
    std::fflush(stderr);
}

// The longest of the format's forms that fits the width, written into line;
// its size, 0 when none fits.
size_t FitStatus(unsigned first, char* line, size_t capacity) {
    const size_t width = LineWidth();
    for (const char* form = status.format; *form != '\0';) {
        const char* end = std::strchr(form, '\n');
        size_t length = end != nullptr ? static_cast<size_t>(end - form) : std::strlen(form);
        char format[256];
        if (length < sizeof format) {
            std::memcpy(format, form, length);
            format[length] = '\0';
            int n = std::snprintf(line, capacity, format, first, static_cast<unsigned>(status.total));
            if (n > 0 && static_cast<size_t>(n) <= width && static_cast<size_t>(n) < capacity)
                return static_cast<size_t>(n);
        }
        form += end != nullptr ? length + 1 : length;
    }
    return 0;
}

void DrawStatus(std::chrono::steady_clock::time_point now) {
    char line[256];
    unsigned first = status.total != 0
                         ? status.done
                         : static_cast<unsigned>(
                               std::chrono::duration_cast<std::chrono::seconds>(now - status.start)
                                   .count());
    size_t size = FitStatus(first, line, sizeof line);
    if (size == 0) {
        EraseStatus();
        return;
    }
    std::fputc('\r', stderr);
    std::fwrite(line, 1, size, stderr);
    for (size_t i = size; i < status.drawn; ++i) std::fputc(' ', stderr);
    for (size_t i = size; i < status.drawn; ++i) std::fputc('\b', stderr);
    std::fflush(stderr);
    status.drawn = size;
}

// What standard output printed, for the partial line.
void Printed(const char* text, size_t size) {
    // For "ab\ncd" lineEnd becomes 3, and only "cd" is kept as the partial line.
    size_t lineEnd = size;  // just after the last LF, 0 when there is none
    while (lineEnd > 0 && text[lineEnd - 1] != '\n') --lineEnd;
    if (lineEnd > 0) {
        partial.size = 0;
        partial.known = true;
        size -= lineEnd;
        text += lineEnd;
    }
    // Once a line has outgrown the buffer it stays unknown until a later text brings an LF.
    if (!partial.known || partial.size + size > sizeof partial.text) {
        partial.known = false;
        return;
    }
    std::memcpy(partial.text + partial.size, text, size);
    partial.size += size;
}

}  // namespace

void StatusBegin(const char* format, uint32_t total) {
    // Needs the old drawn count, so a line left from an earlier operation goes first.
    EraseStatus();
    status.on = IsTerminal(stderr);
    // Only the pointer is kept: the format must stay valid until the last draw.
    status.format = format;
    status.done = 0;
    status.total = total;
    status.start = std::chrono::steady_clock::now();
    // An operation that ends within two seconds never shows a line.
    status.next = status.start + std::chrono::seconds(2);
}

void StatusCount(uint32_t done) { status.done = done; }

void StatusPoll() {
    if (!status.on) return;
    auto now = std::chrono::steady_clock::now();
    if (now < status.next) return;
    DrawStatus(now);
    // Counted from now, not from the missed time, so a late poll draws once and not several times
    // in a row.
    status.next = now + std::chrono::seconds(1);
}

// Milliseconds until StatusPoll has something to draw, as a bound for a wait: 0 when overdue, the
// largest value when no line is on.
uint32_t StatusDueMs() {
    if (!status.on) return 0xFFFFFFFFu;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        status.next - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0u : static_cast<uint32_t>(left.count());
}

void StatusEnd() {
    EraseStatus();
    status.on = false;
}

namespace {

PrintSink diversion;
void* diversionSelf;

}  // namespace

void DivertPrint(PrintSink sink, void* self) {
    diversion = sink;
    diversionSelf = self;
}

void Print(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (diversion != nullptr) {
        if (n > 0) diversion(diversionSelf, text, std::strlen(text));
        return;
    }
    EraseStatus();
    if (kept.on) {
        if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
            Keep(text, static_cast<size_t>(n));
        } else if (n >= 0) {
            std::string longer(static_cast<size_t>(n) + 1, '\0');
            va_start(args, format);
            std::vsnprintf(&longer[0], longer.size(), format, args);
            va_end(args);
            Keep(longer.data(), static_cast<size_t>(n));
        }
        return;
    }
    if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
        std::fwrite(text, 1, static_cast<size_t>(n), stdout);
        Printed(text, static_cast<size_t>(n));
    } else {
        va_start(args, format);
        std::vfprintf(stdout, format, args);
        va_end(args);
        partial.known = false;
    }
    std::fflush(stdout);
}

void KeepOutput(bool keep) {
    kept.on = keep;
    kept.cut = false;
    kept.text.clear();
}

const char* KeptOutput(size_t* size, bool* cut) {
    *size = kept.text.size();
    *cut = kept.cut;
    return kept.text.data();
}

void WriteDocument(const char* text, size_t size) {
    EraseStatus();
    std::fwrite(text, 1, size, stdout);
    std::fflush(stdout);
}

void PrintAdvice(const char* format, ...) {
    EraseStatus();
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

const char* VersionText() { return FWOPX_VERSION " (build " FWOPX_BUILD ")"; }

void PrintVersion(const char* program) {
    Print("%s %s (build %s)\n", program, FWOPX_VERSION, FWOPX_BUILD);
}

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

ShownName::ShownName(const char* name, size_t length) : text(name) {
    escaped[0] = '\0';
    size_t size = 0;
    while (size < length && name[size] != '\0') ++size;
    // Stopping before length proves a terminating zero, so the caller's string can be shown as it
    // is; text then points into it.
    bool plain = size != length;  // a part of a name is always copied
    for (size_t i = 0; i < size && plain; ++i)
        plain = !IsControl(static_cast<unsigned char>(name[i]));
    if (plain) return;
    const char* const kDigits = "0123456789ABCDEF";
    size_t at = 0;
    for (size_t i = 0; i < size; ++i) {
        // Room for one four-character escape, and after it still for "..." and the zero.
        if (at + 4 + 4 > sizeof escaped) {
            std::memcpy(escaped + at, "...", 3);
            at += 3;
            break;
        }
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (!IsControl(c)) {
            escaped[at++] = static_cast<char>(c);
            continue;
        }
        escaped[at++] = '\\';
        escaped[at++] = 'x';
        escaped[at++] = kDigits[c >> 4];
        escaped[at++] = kDigits[c & 15];
    }
    escaped[at] = '\0';
    text = escaped;
}

// SPDX-License-Identifier: MIT
// The file services on Windows: names in UTF-8 opened through the wide API,
// inputs that are regular disk files only, and the system calls of the
// outputs that replace their name once whole (their steps are
// platform/output_file.cpp).  The file system itself finds a name without
// regard to case.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/windows/windows.h"

namespace {

const size_t kWideRoom = 4096 + 16;

// The reserved name of the last part, without its extension and the dots
// and spaces that Windows drops from the end of a name.
bool IsReservedPart(const char* part, size_t length) {
    while (length > 0 && (part[length - 1] == '.' || part[length - 1] == ' ')) --length;
    const char* dot = static_cast<const char*>(std::memchr(part, '.', length));
    size_t base = dot != nullptr ? static_cast<size_t>(dot - part) : length;
    while (base > 0 && part[base - 1] == ' ') --base;
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* name : kNames)
        if (base == std::strlen(name) && SameLetters(part, name, base)) return true;
    if (base == 4 && (SameLetters(part, "COM", 3) || SameLetters(part, "LPT", 3)) &&
        part[3] >= '0' && part[3] <= '9')
        return true;
    return false;
}

// The attributes of the name itself (a link not followed); false when there
// is nothing of that name.
bool NameAttributes(const wchar_t* name, DWORD* attributes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(name, GetFileExInfoStandard, &data)) return false;
    *attributes = data.dwFileAttributes;
    return true;
}

// Opens the name for its identity only: the file itself (follow) or the
// link of that name.
HANDLE OpenForIdentity(const wchar_t* name, bool follow) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// Only a regular disk file is an input.  The name is looked at before the
// open, so that no device is ever opened (opening one can act on it), and
// the open handle again, in case the name changed in between.
// errno as on POSIX: ENOENT when there is nothing of that name.
FILE* OpenRegular(const char* path) {
    wchar_t wide[kWideRoom];
    errno = EINVAL;
    if (path[0] == '\0' || IsDeviceName(path) || !WideName(path, wide, kWideRoom)) return nullptr;
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        errno = EINVAL;
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "rb");
    if (f == nullptr) _close(fd);
    return f;
}

bool Identity(const char* name, bool follow, BY_HANDLE_FILE_INFORMATION* info) {
    wchar_t wide[kWideRoom];
    if (IsDeviceName(name) || !WideName(name, wide, kWideRoom)) return false;
    HANDLE h = OpenForIdentity(wide, follow);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

// The C library's own parse of the wide command line (the one wmain gets).
struct WideStartup {
    int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob, WideStartup* startup);

char** ProgramArguments(char** argv) {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    WideStartup startup = {0};
    if (__wgetmainargs(&count, &wide, &environment, 0, &startup) != 0 || wide == nullptr) return argv;
    char** utf8 = static_cast<char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (utf8 == nullptr) return argv;
    for (int i = 0; i < count; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        utf8[i] = size > 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(size))) : nullptr;
        if (utf8[i] == nullptr ||
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], size, nullptr, nullptr) != size)
            return argv;
    }
    return utf8;
}

bool WideName(const char* name, wchar_t* out, size_t room) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out,
                                static_cast<int>(room));
    return n > 0;
}

bool IsDeviceName(const char* name) {
    // \\.\NAME and \\?\NAME reach the devices; \\?\X:\ and \\?\UNC\ are disk paths.
    if (IsSlash(name[0]) && IsSlash(name[1]) && (name[2] == '.' || name[2] == '?') &&
        IsSlash(name[3])) {
        const char* rest = name + 4;
        bool disk = name[2] == '?' &&
                    ((IsLetter(rest[0]) && rest[1] == ':') ||
                     (SameLetters(rest, "UNC", 3) && IsSlash(rest[3])));
        if (!disk) return true;
    }
    const char* last = name;
    for (const char* p = name; *p != '\0'; ++p)
        if (IsSlash(*p) || *p == ':') last = p + 1;
    return IsReservedPart(last, std::strlen(last));
}

FILE* OpenRegularFile(const char* path) { return OpenRegular(path); }

FILE* OpenInputFile(const char* path) { return OpenRegular(path); }

long FileSize(FILE* file) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) ||
        size.QuadPart > 0x7FFFFFFF)
        return -1;
    return static_cast<long>(size.QuadPart);
}

bool IsSameFile(const char* output, const char* input) {
    BY_HANDLE_FILE_INFORMATION out, in;
    if (!Identity(output, false, &out) ||
        (out.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !Identity(input, true, &in))
        return false;
    return out.dwVolumeSerialNumber == in.dwVolumeSerialNumber &&
           out.nFileIndexHigh == in.nFileIndexHigh && out.nFileIndexLow == in.nFileIndexLow;
}

// ---- outputs (built on in platform/output_file.cpp) --------------------------

namespace {

// NAME.XXXXXX created new, never opened when it exists (a link included).
HANDLE CreateTemporary(OutputFile* out, size_t length, wchar_t* wide) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER seed;
    QueryPerformanceCounter(&seed);
    uint64_t state = static_cast<uint64_t>(seed.QuadPart) ^ (GetCurrentProcessId() * 0x9E3779B97F4A7C15ull);
    for (int attempt = 0; attempt < 100; ++attempt) {
        out->temporary[length] = '.';
        for (int i = 1; i <= 6; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            out->temporary[length + i] = kLetters[(state >> 33) % 36];
        }
        out->temporary[length + 7] = '\0';
        if (!WideName(out->temporary, wide, kWideRoom)) return INVALID_HANDLE_VALUE;
        HANDLE h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// A directory or device of the output's name is never replaced; a link
// (symbolic link or junction) is, and never written through.
bool OutputNameReplaceable(const char* path) {
    if (IsDeviceName(path)) return false;
    wchar_t wide[kWideRoom];
    if (!WideName(path, wide, kWideRoom)) return false;
    DWORD attributes;
    if (!NameAttributes(wide, &attributes)) return true;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool OpenTemporary(OutputFile* out, size_t length) {
    wchar_t wide[kWideRoom];
    HANDLE h = CreateTemporary(out, length, wide);
    int fd = h != INVALID_HANDLE_VALUE
                 ? _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY)
                 : -1;
    if (fd < 0) {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            DeleteFileW(wide);
        }
        out->temporary[0] = '\0';
        return false;
    }
    out->fd = fd;
    NoteLiveTemporary(out->temporary);
    return true;
}

// At most 1 GiB a write: _write takes an unsigned count.
long WriteTemporary(int fd, const void* bytes, size_t size) {
    unsigned piece = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    return _write(fd, bytes, piece);
}

// A new file takes its permissions from the directory: only the flush.
bool SyncTemporary(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != 0;
}

bool CloseTemporary(int fd) { return _close(fd) == 0; }

bool RenameTemporary(const OutputFile* out) {
    wchar_t from[kWideRoom], to[kWideRoom];
    if (!WideName(out->temporary, from, kWideRoom) || !WideName(out->path, to, kWideRoom))
        return false;
    // A directory link of the name is taken away first: the move replaces
    // files (file links included) but no directory entry.
    DWORD attributes;
    if (NameAttributes(to, &attributes) &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        RemoveDirectoryW(to);
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// MOVEFILE_WRITE_THROUGH: the move is on the disk when MoveFileExW returns.
bool SyncDirectoryOf(const char*) { return true; }

void RemoveFileName(const char* path) {
    wchar_t wide[kWideRoom];
    DWORD attributes;
    if (!WideName(path, wide, kWideRoom) || !NameAttributes(wide, &attributes)) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) RemoveDirectoryW(wide);
        return;
    }
    DeleteFileW(wide);
}

// ---- the history of updates ------------------------------------------------

const char* SystemHistoryPath() {
    static char path[4096];
    wchar_t data[kWideRoom];
    DWORD n = GetEnvironmentVariableW(L"ProgramData", data, static_cast<DWORD>(kWideRoom));
    if (n == 0 || n >= kWideRoom) return nullptr;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, data, -1, path, static_cast<int>(sizeof path) - 24,
                                    nullptr, nullptr);
    if (bytes <= 0) return nullptr;
    std::strcat(path, "\\fwopx\\history.jsonl");
    return path;
}

namespace {

// A full name as a path of a drive or share: \\?\C:\x as C:\x, \\?\UNC\host\x
// as \\host\x, any other as it is.
const wchar_t* PlainName(const wchar_t* name, wchar_t* room, size_t size) {
    if (std::wcsncmp(name, L"\\\\?\\", 4) != 0) return name;
    if (_wcsnicmp(name + 4, L"UNC\\", 4) != 0) return name + 4;
    if (std::wcslen(name + 6) >= size) return L"";
    room[0] = L'\\';
    std::wcscpy(room + 1, name + 7);
    return room;
}

// The name the system gives the open handle, as a path of a drive or share.
bool FinalName(HANDLE h, wchar_t* out, size_t room) {
    wchar_t raw[kWideRoom];
    DWORD n = GetFinalPathNameByHandleW(h, raw, static_cast<DWORD>(kWideRoom),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= kWideRoom) return false;
    wchar_t unc[kWideRoom];
    const wchar_t* plain = PlainName(raw, unc, kWideRoom);
    if (plain[0] == L'\0' || std::wcslen(plain) >= room) return false;
    std::wcscpy(out, plain);
    return true;
}

// The folder held open while the history's file is opened in it: a
// folder of its own (no junction or link) that is where its name says
// (nothing on the way led elsewhere), which no one can rename or remove
// while it is held.  Its final name in name.
HANDLE HoldFolder(const wchar_t* folder, wchar_t* name, size_t room) {
    HANDLE h = CreateFileW(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info;
    wchar_t plain[kWideRoom];
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            FILE_ATTRIBUTE_DIRECTORY ||
        !FinalName(h, name, room) ||
        !SameFinalName(name, PlainName(folder, plain, kWideRoom))) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

bool SameFinalName(const wchar_t* final, const wchar_t* expected) {
    return CompareStringOrdinal(final, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

bool InFinalFolder(const wchar_t* final, const wchar_t* folder) {
    size_t n = std::wcslen(folder);
    if (std::wcslen(final) <= n + 1 || final[n] != L'\\') return false;
    std::wstring head(final, n);
    return SameFinalName(head.c_str(), folder) && std::wcschr(final + n + 1, L'\\') == nullptr;
}

Result OpenAppendFile(AppendFile* file, const char* path, bool folders) {
    file->handle = -1;
    wchar_t wide[kWideRoom];
    if (!WideName(path, wide, kWideRoom)) return Result::kFailed;
    HANDLE folder = INVALID_HANDLE_VALUE;
    wchar_t folderName[kWideRoom];
    if (folders) {
        // Each folder on the way, from the first after the drive.
        for (wchar_t* p = wide + 3; *p != L'\0'; ++p) {
            if (*p != L'\\' && *p != L'/') continue;
            wchar_t kept = *p;
            *p = L'\0';
            bool made = CreateDirectoryW(wide, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
            // A junction or link planted as a folder would lead the record
            // elsewhere: each folder on the way must be a folder itself.
            DWORD attributes = 0;
            made = made && NameAttributes(wide, &attributes) &&
                   (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
            *p = kept;
            if (!made) return Result::kFailed;
        }
        // The folders were looked at by name: one swapped since for a
        // junction would still lead elsewhere.  The last is held open and
        // the file must be opened in it.
        wchar_t full[kWideRoom];
        DWORD n = GetFullPathNameW(wide, static_cast<DWORD>(kWideRoom), full, nullptr);
        wchar_t* last = n > 0 && n < kWideRoom ? std::wcsrchr(full, L'\\') : nullptr;
        if (last == nullptr || last == full || last[-1] == L':' || last[-1] == L'\\')
            return Result::kFailed;
        *last = L'\0';
        folder = HoldFolder(full, folderName, kWideRoom);
        if (folder == INVALID_HANDLE_VALUE) return Result::kFailed;
    }
    // A link or junction of the name is opened as itself, and refused.
    HANDLE h = CreateFileW(wide, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    wchar_t fileName[kWideRoom];
    bool fit = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
               GetFileType(h) == FILE_TYPE_DISK &&
               (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
               info.nNumberOfLinks == 1 &&
               (folder == INVALID_HANDLE_VALUE ||
                (FinalName(h, fileName, kWideRoom) && InFinalFolder(fileName, folderName)));
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (!fit) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return Result::kFailed;
    }
    file->handle = reinterpret_cast<intptr_t>(h);
    return Result::kDone;
}

Result AppendToFile(AppendFile* file, const void* bytes, size_t size) {
    if (file->handle == -1 || size > 0x7FFFFFFF) return Result::kFailed;
    HANDLE h = reinterpret_cast<HANDLE>(file->handle);
    DWORD written = 0;
    if (!WriteFile(h, bytes, static_cast<DWORD>(size), &written, nullptr) || written != size)
        return Result::kFailed;
    return FlushFileBuffers(h) ? Result::kDone : Result::kFailed;
}

void CloseAppendFile(AppendFile* file) {
    if (file->handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file->handle));
    file->handle = -1;
}

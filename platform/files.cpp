// DOS file services on a POSIX file system: case-insensitive names and
// text-mode line reads.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The one entry of dir whose name equals name without regard to case, or
// an empty string when there is none or more than one.
std::string FindCaseless(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return std::string();
    std::string found;
    int matches = 0;
    while (struct dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            ++matches;
        }
    }
    ::closedir(d);
    return matches == 1 ? found : std::string();
}

// Resolves each component of a relative or absolute path the way DOS would
// find it: exact name first, else the unique case-insensitive match.
std::string ResolveCaseless(const std::string& path) {
    std::string resolved;
    size_t pos = 0;
    if (!path.empty() && path[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        if (!part.empty()) {
            std::string candidate = resolved + part;
            if (!Exists(candidate)) {
                std::string match = FindCaseless(resolved, part);
                if (match.empty()) return std::string();
                candidate = resolved + match;
            }
            resolved = candidate;
            if (slash < path.size()) resolved += '/';
        }
        pos = slash + 1;
    }
    return resolved;
}

}  // namespace

FILE* OpenInputFile(const char* path, bool binary) {
    const char* mode = binary ? "rb" : "r";
    FILE* f = std::fopen(path, mode);
    if (f != nullptr || path[0] == '\0') return f;
    std::string resolved = ResolveCaseless(path);
    if (resolved.empty()) return nullptr;
    return std::fopen(resolved.c_str(), mode);
}

int ReadTextLine(FILE* file, char* line, int size) {
    int n = 0;
    while (n < size - 1) {
        int c = std::getc(file);
        if (c == EOF) break;
        if (c == '\r') continue;
        if (c == 0x1A) {
            // Ctrl-Z ends the file: nothing behind it is ever read.
            std::fseek(file, 0, SEEK_END);
            std::getc(file);  // sets the end-of-file indicator
            break;
        }
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n == 0 ? -1 : n;
}

long FileSize(FILE* file) {
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long>(st.st_size);
}

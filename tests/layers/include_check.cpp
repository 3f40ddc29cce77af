// SPDX-License-Identifier: MIT
// The layering of the parts, checked on their #include lines:
//
//   driver -> image, atapi, update, platform
//   update -> atapi, image, platform
//   atapi  -> image (its data buffer only), platform
//   image  -> platform
//   sim    -> platform, and the programs' entry functions (driver/fwopx.h,
//             driver/fwid.h); never atapi/ or update/, whose protocol the
//             simulated drive checks instead of sharing
//   platform -> no other part
//
// and atapi/internal.h belongs to atapi/ alone.  The parts that run on
// every system (image, atapi, update, driver) include no header of an
// operating system: neither the system's own (<windows.h>, <winioctl.h>,
// <ntddscsi.h>, <scsi/sg.h>, <sys/io.h>, <linux/...>) nor a system's
// folder of platform/ (platform/linux/, platform/posix/, ...); they reach
// the system through platform/'s interfaces alone.  Every source file and
// header under the part directories of ROOT is read; each forbidden include
// is named with its file and line.
//
//   layer_check ROOT
//
// Exit status 0 when every include keeps to the arrows, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Part {
    const char* name;
    std::vector<std::string> allowed;  // directories ("image/") or single headers
    const char* says;                  // the rule, as the message shows it
};

const std::vector<Part> kParts = {
    {"platform", {"platform/"}, "platform may include only platform/"},
    {"image", {"image/", "platform/"}, "image may include only image/ and platform/"},
    {"atapi", {"atapi/", "image/databuffer.h", "platform/"},
     "atapi may include only atapi/, image/databuffer.h and platform/"},
    {"update", {"update/", "atapi/", "image/", "platform/"},
     "update may include only update/, atapi/, image/ and platform/"},
    {"driver", {"driver/", "image/", "atapi/", "update/", "platform/"},
     "driver may include only driver/, image/, atapi/, update/ and platform/"},
    {"sim", {"sim/", "platform/", "driver/fwopx.h", "driver/fwid.h"},
     "sim may include only sim/, platform/, driver/fwopx.h and driver/fwid.h"},
};

// Directories of the tree that a part's include may name at all; an include
// naming none of them (a generated header) is the build's business.
const std::vector<std::string> kTreeDirs = {"platform", "image", "atapi", "update",
                                            "driver",   "sim",   "tests", "bench",
                                            "samples"};

const char kInternal[] = "atapi/internal.h";

// The parts that include no header of an operating system.
const std::vector<std::string> kPortable = {"image", "atapi", "update", "driver"};
const char kPortableSays[] = "%s may include no header of an operating system";
// The system headers they never include: names ("windows.h", compared
// without regard to case) and folders ("linux/").
const std::vector<std::string> kSystemHeaders = {"windows.h", "winioctl.h", "ntddscsi.h",
                                                 "scsi/sg.h", "sys/io.h",   "linux/"};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The name of an #include line, or "" when the line is none; *angled when
// it is written <name>.
std::string IncludedName(const std::string& line, bool* angled) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return "";
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return "";
    *angled = line[i] == '<';
    size_t end = line.find(*angled ? '>' : '"', i + 1);
    if (end == std::string::npos) return "";
    return line.substr(i + 1, end - i - 1);
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A header of an operating system: one of kSystemHeaders, a system's
// folder of platform/ (platform/NAME/...), or the names the systems' files
// of platform/ had before they had folders (platform/linux*, platform/windows*).
bool IsSystemHeader(const std::string& header) {
    std::string name = Lower(header);
    for (const std::string& h : kSystemHeaders)
        if (h.back() == '/' ? StartsWith(name, h) : name == h) return true;
    if (!StartsWith(name, "platform/")) return false;
    std::string rest = name.substr(9);
    return rest.find('/') != std::string::npos || StartsWith(rest, "linux") ||
           StartsWith(rest, "windows");
}

// The rule an include of `header` from `part` breaks, or null (says is
// where a rule made for the part is written).
const char* Breach(const Part& part, const std::string& header, bool angled, char* says,
                   size_t room) {
    bool portable = std::find(kPortable.begin(), kPortable.end(), part.name) != kPortable.end();
    if (portable && IsSystemHeader(header)) {
        std::snprintf(says, room, kPortableSays, part.name);
        return says;
    }
    if (angled) return nullptr;
    if (header == kInternal) {
        return std::string(part.name) == "atapi" ? nullptr
                                                 : "atapi/internal.h belongs to atapi/ alone";
    }
    std::string top = header.substr(0, header.find('/'));
    if (header.find('/') == std::string::npos ||
        std::find(kTreeDirs.begin(), kTreeDirs.end(), top) == kTreeDirs.end())
        return nullptr;
    for (const std::string& a : part.allowed)
        if (a.back() == '/' ? StartsWith(header, a) : header == a) return nullptr;
    return part.says;
}

bool IsSource(const fs::path& path) {
    std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".c";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: layer_check ROOT\n");
        return 2;
    }
    const fs::path root = argv[1];
    int breaches = 0;
    size_t files = 0;
    for (const Part& part : kParts) {
        fs::path dir = root / part.name;
        if (!fs::is_directory(dir)) continue;
        std::vector<fs::path> paths;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && IsSource(entry.path())) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            ++files;
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                bool angled = false;
                std::string header = IncludedName(line, &angled);
                if (header.empty()) continue;
                char says[96];
                const char* rule = Breach(part, header, angled, says, sizeof says);
                if (rule == nullptr) continue;
                std::printf("%s:%d: #include %c%s%c: %s\n",
                            fs::relative(path, root).generic_string().c_str(), number,
                            angled ? '<' : '"', header.c_str(), angled ? '>' : '"', rule);
                ++breaches;
            }
        }
    }
    if (breaches != 0) {
        std::printf("%d forbidden include%s\n", breaches, breaches == 1 ? "" : "s");
        return 1;
    }
    std::printf("layers kept: %zu files\n", files);
    return 0;
}

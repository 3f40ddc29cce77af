// SPDX-License-Identifier: MIT
// One case of the test machine's boot with the kernel's SCSI target: starts
// fwsim --serve, runs programs against the drive it serves, stops fwsim.
//
//   servecase [--serve-usb] [fwsim options] ++ PROGRAM [args] [++ PROGRAM [args]]...
//   servecase @tree DIR
//
// Prints fwsim's first line (where the drive is), then for each program
// whatever it printed (elapsed times as N.NNs) and "---- status N"; in a
// program's arguments @sg
// stands for the drive's SCSI generic node and @sr for its block node.  A
// Windows program (PROGRAM.exe) runs under the Wine loader that
// $WINELOADER names, with /dev/null as its standard input.
// "@stop [TERM|QUIT|HUP|USR1|RTMIN]" stops fwsim there with SIGINT (or
// the signal named), and the
// programs after it run without it;
// "@also OPTIONS" starts a second fwsim --serve beside the first;
// "@stop first" stops only the first one and waits for its end.
// Some programs are done here: @same A B OFFSET  compares two files of one
// size from OFFSET (hex) on; @erased FILE  checks that every byte of FILE
// is FF; @bytes FILE OFFSET N  prints N bytes from OFFSET (hex);
// @show FILE [TEXT]  prints the file (from its first line that begins
// with TEXT); @opcodes TRACE OP...  counts the lines of fwsim's trace that
// begin with each opcode; @tree DIR as below; @wakes LIMIT PROGRAM [args] runs PROGRAM
// and says whether fwsim went to sleep fewer than LIMIT times meanwhile
// (each wait of its own ends in one).  Then fwsim gets SIGINT; the rest of what
// it printed follows and "---- fwsim status N".
//
// @tree DIR [DEPTH] prints the directories and links below DIR (DEPTH
// levels of them), sorted, numbers in names as N: what the configfs tree holds before fwsim runs, while it
// serves and after it has gone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// A name as the tree shows it: the numbers that differ from run to run
// (process ids in fwsim's names, its WWNs) as N.
std::string Masked(const std::string& name) {
    if (name.compare(0, 4, "naa.") == 0) return "naa.N";
    std::string masked;
    for (char c : name) {
        bool digit = c >= '0' && c <= '9';
        if (!digit) masked += c;
        else if (masked.empty() || masked.back() != 'N') masked += 'N';
    }
    return masked;
}

void Tree(const std::string& dir, const std::string& shown, int depth, std::vector<std::string>* out) {
    if (depth == 0) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            out->push_back(shown + Masked(name) + " ->");
        } else if (S_ISDIR(st.st_mode)) {
            out->push_back(shown + Masked(name) + "/");
            Tree(path, shown + Masked(name) + "/", depth - 1, out);
        }
    }
    closedir(d);
}

bool ReadFile(const std::string& path, std::string* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    bytes->clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    std::fclose(f);
    return true;
}

int Same(const Words& w) {
    std::string a, b;
    if (w.size() != 4 || !ReadFile(w[1], &a) || !ReadFile(w[2], &b)) {
        std::printf("@same: can't read its files\n");
        return 1;
    }
    size_t offset = std::strtoul(w[3].c_str(), nullptr, 16);
    if (a.size() == b.size() && offset <= a.size() && a.compare(offset, std::string::npos, b, offset) == 0) {
        std::printf("%s equals %s from %s on\n", w[1].c_str(), w[2].c_str(), w[3].c_str());
        return 0;
    }
    size_t i = offset;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::printf("%s differs from %s at %zx (%zx and %zx bytes)\n", w[1].c_str(), w[2].c_str(), i,
                a.size(), b.size());
    return 1;
}

int Bytes(const Words& w) {
    std::string file;
    if (w.size() != 4 || !ReadFile(w[1], &file)) {
        std::printf("@bytes: can't read its file\n");
        return 1;
    }
    size_t offset = std::strtoul(w[2].c_str(), nullptr, 16);
    size_t n = std::strtoul(w[3].c_str(), nullptr, 10);
    std::printf("%s at %s:", w[1].c_str(), w[2].c_str());
    for (size_t i = offset; i < offset + n && i < file.size(); ++i) {
        std::printf(" %02X", static_cast<unsigned char>(file[i]));
    }
    std::printf("\n");
    return 0;
}

int Erased(const Words& w) {
    std::string file;
    if (w.size() != 2 || !ReadFile(w[1], &file)) {
        std::printf("@erased: can't read its file\n");
        return 1;
    }
    size_t at = file.find_first_not_of('\xFF');
    if (at == std::string::npos) {
        std::printf("%s: all %zx bytes FF\n", w[1].c_str(), file.size());
        return 0;
    }
    std::printf("%s: byte %zx is %02X\n", w[1].c_str(), at, static_cast<unsigned char>(file[at]));
    return 1;
}

int Show(const Words& w) {
    std::string file;
    if (w.size() < 2 || w.size() > 3 || !ReadFile(w[1], &file)) {
        std::printf("@show: can't read its file\n");
        return 1;
    }
    size_t from = 0;
    if (w.size() == 3) {  // from the first line that begins with the text
        from = file.compare(0, w[2].size(), w[2]) == 0 ? 0 : file.find("\n" + w[2]);
        from = from == std::string::npos ? file.size() : from + (from > 0 || file[0] == '\n');
    }
    std::fwrite(file.data() + from, 1, file.size() - from, stdout);
    return 0;
}

int Opcodes(const Words& w) {
    std::string trace;
    if (w.size() < 3 || !ReadFile(w[1], &trace)) {
        std::printf("@opcodes: can't read its file\n");
        return 1;
    }
    for (size_t i = 2; i < w.size(); ++i) {
        size_t count = 0;
        for (size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1) {
            if (trace.compare(at, w[i].size() + 1, w[i] + " ") == 0) ++count;
            if (trace.find('\n', at) == std::string::npos) break;
        }
        std::printf("%s%s %zu", i > 2 ? ", " : "", w[i].c_str(), count);
    }
    std::printf("\n");
    return 0;
}

int PrintTree(const std::string& dir, int depth) {
    std::vector<std::string> lines;
    Tree(dir, "", depth, &lines);
    std::sort(lines.begin(), lines.end());
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
    return 0;
}

// The elapsed times fwopx prints ("0.23s", "20.05s") differ from run to
// run: shown as N.NNs.
std::string MaskTimes(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        bool time = j > i && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n') && j + 3 < text.size() &&
                    text[j] == '.' && std::isdigit(static_cast<unsigned char>(text[j + 1])) &&
                    std::isdigit(static_cast<unsigned char>(text[j + 2])) && text[j + 3] == 's';
        if (time) {
            out += "N.NNs";
            i = j + 4;
        } else if (j > i) {
            out.append(text, i, j - i);
            i = j;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Wine's console host (conhost.exe), started for every Windows program and
// ending with it, writes where the program does; now and then its end says
// "wine client error:ID: sendmsg: Socket operation on non-socket", which
// tells nothing of the program.  Those lines are dropped.
void DropWineEndLines(std::string* text) {
    const std::string start = "wine client error:";
    const std::string end = ": sendmsg: Socket operation on non-socket\n";
    size_t from = 0;
    while ((from = text->find(start, from)) != std::string::npos) {
        size_t next = text->find('\n', from);
        size_t length = next == std::string::npos ? 0 : next + 1 - from;
        if ((from == 0 || (*text)[from - 1] == '\n') && length >= start.size() + end.size() &&
            text->compare(from + length - end.size(), end.size(), end) == 0) {
            text->erase(from, length);
        } else {
            from += start.size();
        }
    }
}

int Run(const Words& w) {
    std::fflush(stdout);
    if (w[0] == "@tree" && (w.size() == 2 || w.size() == 3)) {
        return PrintTree(w[1], w.size() == 3 ? std::atoi(w[2].c_str()) : -1);
    }
    if (w[0] == "@same") return Same(w);
    if (w[0] == "@show") return Show(w);
    if (w[0] == "@bytes") return Bytes(w);
    if (w[0] == "@erased") return Erased(w);
    if (w[0] == "@opcodes") return Opcodes(w);
    // The program's output goes to a file of no name, read once it has
    // ended: a pipe would not end while processes the program left behind
    // (Wine's, for a Windows program) hold it open.
    int out = memfd_create("output", MFD_CLOEXEC);
    if (out < 0) return 126;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv;
        const char* wine = std::getenv("WINELOADER");
        if (wine && w[0].size() > 4 && w[0].compare(w[0].size() - 4, 4, ".exe") == 0) {
            // Not the machine's console: Wine's console host for the
            // program would take the terminal over.
            int none = open("/dev/null", O_RDONLY);
            if (none >= 0) dup2(none, 0);
            argv.push_back(const_cast<char*>(wine));
        }
        for (const std::string& s : w) argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        dprintf(1, "can't run %s\n", argv[0]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(out, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    close(out);
    DropWineEndLines(&text);
    std::string shown = MaskTimes(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The times a process has gone to sleep so far (voluntary context
// switches of its main thread), or 0 when /proc does not say.
unsigned long Sleeps(pid_t pid) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return 0;
    unsigned long n = 0;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "voluntary_ctxt_switches: %lu", &n) == 1) break;
    std::fclose(f);
    return n;
}

struct Server {
    pid_t pid;
    int out;       // its standard output and error
    bool serving;  // it said where the drive is; else it ends by itself
};

// Starts fwsim --serve with these options; prints its first line (where
// the drive is, or why it is not served).
Server StartServer(const Words& options, std::string* sg, std::string* sr) {
    Server s = {-1, -1, false};
    int out[2];
    if (pipe(out) != 0) return s;
    s.pid = fork();
    if (s.pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        // --serve, unless the options ask for the USB face.
        Words w = {"/bin/fwsim"};
        if (options.empty() || options[0] != "--serve-usb") w.push_back("--serve");
        w.insert(w.end(), options.begin(), options.end());
        std::vector<char*> v;
        for (const std::string& a : w) v.push_back(const_cast<char*>(a.c_str()));
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
    }
    close(out[1]);
    s.out = out[0];
    std::string line;
    char c;
    while (read(s.out, &c, 1) == 1) {
        line += c;
        if (c == '\n') break;
    }
    std::printf("%s", line.c_str());
    const char prefix[] = "fwsim: drive at ";
    if (line.compare(0, sizeof prefix - 1, prefix) == 0) {
        std::string rest = line.substr(sizeof prefix - 1);
        *sg = rest.substr(0, rest.find_first_of(" \n"));
        size_t open = rest.find('(');
        if (open != std::string::npos) *sr = rest.substr(open + 1, rest.find(')') - open - 1);
        s.serving = true;
    }
    return s;
}

// @stop's signal by its name (SIGINT for any other word, "first" too).
int SignalNamed(const std::string& name) {
    const struct {
        const char* name;
        int signal;
    } kNames[] = {{"TERM", SIGTERM}, {"QUIT", SIGQUIT}, {"HUP", SIGHUP}, {"USR1", SIGUSR1}};
    for (const auto& n : kNames)
        if (name == n.name) return n.signal;
    if (name == "RTMIN") return SIGRTMIN;
    return SIGINT;
}

// The signal to the first servers (every one at once,
// before the first end is waited for), then the rest of what each printed
// and its status.
void StopServers(std::vector<Server>* servers, int signal, size_t count = SIZE_MAX) {
    count = std::min(count, servers->size());
    for (size_t i = 0; i < count; ++i) {
        if ((*servers)[i].serving) kill((*servers)[i].pid, signal);
    }
    for (size_t i = 0; i < count; ++i) {
        const Server& s = (*servers)[i];
        std::string rest;
        char buffer[4096];
        ssize_t n;
        while ((n = read(s.out, buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<size_t>(n));
        close(s.out);
        int status = 0;
        while (waitpid(s.pid, &status, 0) < 0) {}
        std::printf("%s---- fwsim status %d\n", rest.c_str(),
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    servers->erase(servers->begin(), servers->begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

int main(int argc, char** argv) {
    Words args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "@tree") return PrintTree(args[1], -1);
    // fwsim's options, then the programs.
    std::vector<Words> programs;
    Words options;
    for (const std::string& a : args) {
        if (a == "++") {
            programs.emplace_back();
        } else if (programs.empty()) {
            options.push_back(a);
        } else {
            programs.back().push_back(a);
        }
    }
    std::string sg, sr;
    std::vector<Server> servers;
    servers.push_back(StartServer(options, &sg, &sr));
    if (!sg.empty()) {
        for (Words& w : programs) {
            if (w.empty()) continue;
            std::fflush(stdout);
            if (w[0] == "@stop") {
                bool first = w.size() > 1 && w[1] == "first";
                StopServers(&servers, w.size() > 1 ? SignalNamed(w[1]) : SIGINT, first ? 1 : SIZE_MAX);
                continue;
            }
            if (w[0] == "@also") {  // a second drive beside the first
                std::string sg2, sr2;
                servers.push_back(StartServer(Words(w.begin() + 1, w.end()), &sg2, &sr2));
                continue;
            }
            for (std::string& a : w) {
                if (a == "@sg") a = sg;
                if (a == "@sr") a = sr;
            }
            // @wakes LIMIT PROGRAM...: how often fwsim woke while PROGRAM ran
            unsigned long limit = 0, before = 0;
            if (w[0] == "@wakes" && w.size() > 2) {
                limit = std::strtoul(w[1].c_str(), nullptr, 10);
                w.erase(w.begin(), w.begin() + 2);
                before = Sleeps(servers[0].pid);
            }
            int status = Run(w);
            std::fflush(stdout);
            if (limit > 0) {
                unsigned long wakes = Sleeps(servers[0].pid) - before;
                if (wakes < limit) std::printf("fwsim woke fewer than %lu times\n", limit);
                else std::printf("fwsim woke %lu times, not fewer than %lu\n", wakes, limit);
            }
            std::printf("---- status %d\n", status);
        }
    }
    std::fflush(stdout);
    StopServers(&servers, SIGINT);
    return 0;
}

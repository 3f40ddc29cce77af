// One case of the test machine's boot with the kernel's SCSI target: starts
// fwsim --serve, runs programs against the drive it serves, stops fwsim.
//
//   servecase [fwsim options] ++ PROGRAM [args] [++ PROGRAM [args]]...
//   servecase @tree DIR
//
// Prints fwsim's first line (where the drive is), then for each program
// whatever it printed and "---- status N"; in a program's arguments @sg
// stands for the drive's SCSI generic node and @sr for its block node.
// Two programs are done here:  @same FILE OFFSET REFERENCE  compares FILE
// from OFFSET (hex) on with the whole of REFERENCE; @erased FILE  checks
// that every byte of FILE is FF; @show FILE prints it.  Then fwsim gets SIGINT; the rest of what
// it printed follows and "---- fwsim status N".
//
// @tree DIR prints the directories and links below DIR, sorted: what the
// configfs tree holds before fwsim runs and after it has gone.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

void Tree(const std::string& dir, const std::string& shown, std::vector<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            out->push_back(shown + name + " ->");
        } else if (S_ISDIR(st.st_mode)) {
            out->push_back(shown + name + "/");
            Tree(path, shown + name + "/", out);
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
    std::string file, reference;
    if (w.size() != 4 || !ReadFile(w[1], &file) || !ReadFile(w[3], &reference)) {
        std::printf("@same: can't read its files\n");
        return 1;
    }
    size_t offset = std::strtoul(w[2].c_str(), nullptr, 16);
    std::string part = offset <= file.size() ? file.substr(offset) : std::string();
    if (part == reference) {
        std::printf("%s from %s on equals %s\n", w[1].c_str(), w[2].c_str(), w[3].c_str());
        return 0;
    }
    size_t i = 0;
    while (i < part.size() && i < reference.size() && part[i] == reference[i]) ++i;
    std::printf("%s differs from %s at %zx (%zu and %zu bytes)\n", w[1].c_str(), w[3].c_str(),
                offset + i, part.size(), reference.size());
    return 1;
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
    if (w.size() != 2 || !ReadFile(w[1], &file)) {
        std::printf("@show: can't read its file\n");
        return 1;
    }
    std::fwrite(file.data(), 1, file.size(), stdout);
    return 0;
}

int Run(const Words& w) {
    std::fflush(stdout);
    if (w[0] == "@same") return Same(w);
    if (w[0] == "@show") return Show(w);
    if (w[0] == "@erased") return Erased(w);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& s : w) argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        std::printf("can't run %s\n", argv[0]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads what fwsim printed up to its first newline (or its end).
std::string FirstLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1) {
        line += c;
        if (c == '\n') break;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    Words args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "@tree") {
        std::vector<std::string> lines;
        Tree(args[1], "", &lines);
        std::sort(lines.begin(), lines.end());
        for (const std::string& l : lines) std::printf("%s\n", l.c_str());
        return 0;
    }
    // fwsim's options, then the programs.
    std::vector<Words> programs;
    Words fwsim = {"/bin/fwsim", "--serve"};
    for (const std::string& a : args) {
        if (a == "++") {
            programs.emplace_back();
        } else if (programs.empty()) {
            fwsim.push_back(a);
        } else {
            programs.back().push_back(a);
        }
    }
    int out[2];
    if (pipe(out) != 0) return 1;
    pid_t server = fork();
    if (server == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        std::vector<char*> v;
        for (const std::string& s : fwsim) v.push_back(const_cast<char*>(s.c_str()));
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
    }
    close(out[1]);
    std::string first = FirstLine(out[0]);
    std::printf("%s", first.c_str());
    std::string sg, sr;
    const char prefix[] = "fwsim: drive at ";
    if (first.compare(0, sizeof prefix - 1, prefix) == 0) {
        std::string rest = first.substr(sizeof prefix - 1);
        sg = rest.substr(0, rest.find_first_of(" \n"));
        size_t open = rest.find('(');
        if (open != std::string::npos) sr = rest.substr(open + 1, rest.find(')') - open - 1);
        for (Words& w : programs) {
            if (w.empty()) continue;
            for (std::string& a : w) {
                if (a == "@sg") a = sg;
                if (a == "@sr") a = sr;
            }
            int status = Run(w);
            std::fflush(stdout);
            std::printf("---- status %d\n", status);
        }
        kill(server, SIGINT);
    }
    std::fflush(stdout);
    std::string rest;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<size_t>(n));
    int status = 0;
    while (waitpid(server, &status, 0) < 0) {}
    std::printf("%s---- fwsim status %d\n", rest.c_str(),
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

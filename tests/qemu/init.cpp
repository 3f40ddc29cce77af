// SPDX-License-Identifier: MIT
// /init of the test machine's initramfs.  Runs the programs named in
// /cases one after another on the serial console and powers the machine off.
//
// /cases holds one case a line: a name, then the program's path and its
// arguments, separated by blanks.  Each program runs in /data with the
// serial console as its standard input, output and error.  The console
// shows, for every case:
//
//   ==== case NAME
//   ...whatever the program printed...
//   ==== status N          (or "==== signal N" when a signal ended it)
//
// and "==== end" after the last one.  A program still running after 120 s
// is killed, and the next case follows.
//
// Two words in place of a program are done by /init itself:
//   NAME @wait PATH...      waits up to 20 s for each path to exist and
//                           prints "PATH present" or "PATH missing" (status 1)
//   NAME @mount TYPE DIR [SOURCE [OPTIONS]]
//                           mounts a file system of that type on DIR, making
//                           DIR first; OPTIONS are the file system's own,
//                           separated by commas, and "ro" among them mounts
//                           it read-only
//   NAME @umount DIR        unmounts the file system on DIR
//   NAME @tray open|close DEV  opens or closes the tray of the CD/DVD drive
//                           DEV (the medium is out while it is open)
//   NAME @mkdir DIR...      makes directories (their parents must exist)
//   NAME @chmod MODE PATH   sets PATH's permission bits (MODE in octal)
//   NAME @env NAME=VALUE... sets variables in the environment of the cases
//                           that follow
//   NAME @load FILE [PARAMETERS]  loads one kernel module file
//   NAME @crash             prints "==== end" and resets the machine at once
//                           through the magic SysRq key, with nothing
//                           synced: the last case, after which the host
//                           looks at what reached the disk
//
// Kernel modules: when the initramfs has /modules (a list of module files,
// one a line, each after those it depends on, optionally followed by its
// parameters; tests/qemu/modules.sh writes it), /init mounts sysfs on /sys
// and proc on /proc and loads every module in that order before the first
// case, printing "==== modules N loaded" or "==== module FILE: ERROR" for
// one that fails.  Without /modules nothing is loaded and nothing is
// mounted but devtmpfs on /dev, for the console device.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

int console = -1;
// The longest cases (the hung Writes of the serve boot and of the boot with
// Wine) wait out a 20-second time-out and then run a whole update, about
// 35 s under Wine; more than thrice that leaves room for a slow machine.
const int kCaseLimitMs = 120000;

void Say(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(console, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

[[noreturn]] void PowerOff() {
    sync();
    reboot(RB_POWER_OFF);
    for (;;) pause();
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// 0 when every path exists, within 20 s for all of them together.
int WaitForPaths(const std::vector<std::string>& words) {
    int status = 0;
    int tries = 0;
    for (size_t i = 2; i < words.size(); ++i) {
        struct stat info;
        while (stat(words[i].c_str(), &info) != 0 && tries < 2000) {
            usleep(10000);
            ++tries;
        }
        bool present = stat(words[i].c_str(), &info) == 0;
        Say(words[i] + (present ? " present\n" : " missing\n"));
        if (!present) status = 1;
    }
    return status;
}

int MountFileSystem(const std::vector<std::string>& words) {
    if (words.size() < 4 || words.size() > 6) {
        Say("@mount TYPE DIR [SOURCE [OPTIONS]]\n");
        return 1;
    }
    const std::string& type = words[2];
    const std::string& dir = words[3];
    std::string source = words.size() > 4 ? words[4] : type;
    unsigned long flags = 0;
    std::string data;
    if (words.size() > 5) {
        size_t at = 0;
        while (at <= words[5].size()) {
            size_t comma = words[5].find(',', at);
            if (comma == std::string::npos) comma = words[5].size();
            std::string option = words[5].substr(at, comma - at);
            if (option == "ro")
                flags |= MS_RDONLY;
            else if (!option.empty())
                data += (data.empty() ? "" : ",") + option;
            at = comma + 1;
        }
    }
    mkdir(dir.c_str(), 0755);
    if (mount(source.c_str(), dir.c_str(), type.c_str(), flags, data.empty() ? nullptr : data.c_str()) != 0) {
        Say("mount " + type + " on " + dir + ": " + strerror(errno) + "\n");
        return 1;
    }
    return 0;
}

int Unmount(const std::vector<std::string>& words) {
    if (words.size() != 3) {
        Say("@umount DIR\n");
        return 1;
    }
    if (umount(words[2].c_str()) != 0) {
        Say("umount " + words[2] + ": " + strerror(errno) + "\n");
        return 1;
    }
    return 0;
}

int MoveTray(const std::vector<std::string>& words) {
    if (words.size() != 4 || (words[2] != "open" && words[2] != "close")) {
        Say("@tray open|close DEV\n");
        return 1;
    }
    int fd = open(words[3].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, words[2] == "open" ? CDROMEJECT : CDROMCLOSETRAY, 0) != 0) {
        Say("tray of " + words[3] + ": " + strerror(errno) + "\n");
        if (fd >= 0) close(fd);
        return 1;
    }
    close(fd);
    return 0;
}

int MakeDirectories(const std::vector<std::string>& words) {
    int status = 0;
    for (size_t i = 2; i < words.size(); ++i) {
        if (mkdir(words[i].c_str(), 0755) != 0 && errno != EEXIST) {
            Say("mkdir " + words[i] + ": " + strerror(errno) + "\n");
            status = 1;
        }
    }
    return status;
}

int ChangeMode(const std::vector<std::string>& words) {
    char* end = nullptr;
    unsigned long mode = words.size() == 4 ? std::strtoul(words[2].c_str(), &end, 8) : 0;
    if (words.size() != 4 || words[2].empty() || *end != '\0' || mode > 07777) {
        Say("@chmod MODE PATH\n");
        return 1;
    }
    if (chmod(words[3].c_str(), static_cast<mode_t>(mode)) != 0) {
        Say("chmod " + words[3] + ": " + strerror(errno) + "\n");
        return 1;
    }
    return 0;
}

int SetEnvironment(const std::vector<std::string>& words) {
    for (size_t i = 2; i < words.size(); ++i) {
        size_t equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            Say("@env NAME=VALUE...\n");
            return 1;
        }
        setenv(words[i].substr(0, equals).c_str(), words[i].c_str() + equals + 1, 1);
    }
    return 0;
}

// One module file, with finit_module, or init_module from its bytes where
// the kernel lacks the former.  0 loaded (or already there).
int LoadModule(const std::string& file, const std::string& parameters) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    if (syscall(SYS_finit_module, fd, parameters.c_str(), 0) != 0) error = errno;
    if (error == ENOSYS) {
        std::string bytes;
        char chunk[65536];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
        error = syscall(SYS_init_module, bytes.data(), bytes.size(), parameters.c_str()) == 0 ? 0 : errno;
    }
    close(fd);
    return error == EEXIST ? 0 : error;
}

std::string Parameters(const std::vector<std::string>& words, size_t first) {
    std::string parameters;
    for (size_t i = first; i < words.size(); ++i) parameters += (i > first ? " " : "") + words[i];
    return parameters;
}

int LoadCaseModule(const std::vector<std::string>& words) {
    if (words.size() < 3) {
        Say("@load FILE [PARAMETERS]\n");
        return 1;
    }
    int error = LoadModule(words[2], Parameters(words, 3));
    if (error == 0) return 0;
    Say("load " + words[2] + ": " + strerror(error) + "\n");
    return 1;
}

void LoadModules() {
    FILE* list = fopen("/modules", "r");
    if (!list) return;
    mkdir("/sys", 0755);
    mount("sysfs", "/sys", "sysfs", 0, nullptr);
    mkdir("/proc", 0755);
    mount("proc", "/proc", "proc", 0, nullptr);
    int loaded = 0;
    char line[1024];
    while (fgets(line, sizeof line, list)) {
        std::vector<std::string> words = Words(std::string(line, strcspn(line, "\r\n")));
        if (words.empty() || words[0][0] == '#') continue;
        int error = LoadModule(words[0], Parameters(words, 1));
        if (error != 0)
            Say("==== module " + words[0] + ": " + strerror(error) + "\n");
        else
            ++loaded;
    }
    fclose(list);
    Say("==== modules " + std::to_string(loaded) + " loaded\n");
}

bool WriteProcFile(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write(fd, text, strlen(text)) == static_cast<ssize_t>(strlen(text));
    close(fd);
    return written;
}

// Returns only when the reset failed.
int Crash() {
    Say("==== end\n");
    tcdrain(console);
    if (!WriteProcFile("/proc/sys/kernel/sysrq", "1") || !WriteProcFile("/proc/sysrq-trigger", "b")) {
        Say(std::string("no reset through /proc/sysrq-trigger: ") + strerror(errno) + "\n");
        return 1;
    }
    sleep(5);
    Say("no reset after 5 s\n");
    return 1;
}

void RunCase(const std::vector<std::string>& words) {
    Say("==== case " + words[0] + "\n");
    if (words[1] == "@wait" || words[1] == "@mount" || words[1] == "@mkdir" || words[1] == "@chmod" ||
        words[1] == "@env" || words[1] == "@umount" || words[1] == "@tray" ||
        words[1] == "@load" || words[1] == "@crash") {
        int status = words[1] == "@wait"    ? WaitForPaths(words)
                     : words[1] == "@crash" ? Crash()
                     : words[1] == "@mount" ? MountFileSystem(words)
                     : words[1] == "@umount" ? Unmount(words)
                     : words[1] == "@tray"  ? MoveTray(words)
                     : words[1] == "@mkdir" ? MakeDirectories(words)
                     : words[1] == "@chmod" ? ChangeMode(words)
                     : words[1] == "@env"   ? SetEnvironment(words)
                                            : LoadCaseModule(words);
        Say("==== status " + std::to_string(status) + "\n");
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        Say(std::string("==== fork failed: ") + strerror(errno) + "\n");
        return;
    }
    if (pid == 0) {
        std::vector<char*> argv;
        for (size_t i = 1; i < words.size(); ++i) argv.push_back(const_cast<char*>(words[i].c_str()));
        argv.push_back(nullptr);
        if (chdir("/data") != 0) {
            Say(std::string("==== chdir /data: ") + strerror(errno) + "\n");
            _exit(127);
        }
        dup2(console, 0);
        dup2(console, 1);
        dup2(console, 2);
        execv(argv[0], argv.data());
        Say(std::string("==== exec ") + argv[0] + ": " + strerror(errno) + "\n");
        _exit(127);
    }
    // A case that hangs is ended, so the cases after it still run.
    int status = 0;
    for (int waited = 0;; ++waited) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (waited == kCaseLimitMs / 10) {
            Say("==== no end after " + std::to_string(kCaseLimitMs / 1000) + " s\n");
            kill(pid, SIGKILL);
        }
        usleep(10000);
    }
    if (WIFEXITED(status))
        Say("==== status " + std::to_string(WEXITSTATUS(status)) + "\n");
    else
        Say("==== signal " + std::to_string(WTERMSIG(status)) + "\n");
}

}  // namespace

int main() {
    mkdir("/dev", 0755);
    mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
    console = open("/dev/ttyS0", O_RDWR | O_NOCTTY);
    if (console < 0) console = open("/dev/console", O_RDWR | O_NOCTTY);
    if (console < 0) PowerOff();  // nowhere to report; the host sees no "==== end"

    Say("==== init\n");
    LoadModules();
    FILE* cases = fopen("/cases", "r");
    if (!cases) {
        Say("==== no /cases\n");
        PowerOff();
    }
    char line[1024];
    while (fgets(line, sizeof line, cases)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::vector<std::string> words = Words(text);
        if (words.size() < 2 || words[0][0] == '#') continue;
        RunCase(words);
    }
    fclose(cases);
    Say("==== end\n");
    PowerOff();
}

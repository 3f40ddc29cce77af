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
// and "==== end" after the last one.  A program still running after 30 s
// is killed, and the next case follows.  Nothing is mounted but devtmpfs
// on /dev, for the console device; no module is loaded.
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int console = -1;
// The longest case waits out one 10-second drive time-out.
const int kCaseLimitMs = 30000;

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

void RunCase(const std::vector<std::string>& words) {
    Say("==== case " + words[0] + "\n");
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

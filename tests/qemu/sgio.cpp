// A tiny SCSI generic client for the test machine: sends one command block
// to a /dev/sg node and prints what came back.
//
//   sgio DEVICE CDB [out=HEX] [in=BYTES] [timeout=SECONDS]
//
// CDB and HEX are hex digits (blanks not allowed).  Prints
//   status SS host HH driver DD resid N
//   sense KEY/ASC/ASCQ                  (when sense came)
//   data HEX...                         (data-in as far as it came, after GOOD)
// Exit status 0 when the ioctl returned, 1 when it failed.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Hex(const std::string& text, std::vector<unsigned char>* bytes) {
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end;
        unsigned long v = std::strtoul(pair, &end, 16);
        if (*end) return false;
        bytes->push_back(static_cast<unsigned char>(v));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> cdb, out, in;
    unsigned timeout = 10;
    if (argc < 3 || !Hex(argv[2], &cdb) || cdb.empty() || cdb.size() > 16) {
        std::printf("usage: sgio DEVICE CDB [out=HEX] [in=BYTES] [timeout=SECONDS]\n");
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a.compare(0, 4, "out=") == 0 && Hex(a.substr(4), &out)) continue;
        if (a.compare(0, 3, "in=") == 0) {
            in.assign(std::strtoul(a.c_str() + 3, nullptr, 10), 0);
            continue;
        }
        if (a.compare(0, 8, "timeout=") == 0) {
            timeout = static_cast<unsigned>(std::strtoul(a.c_str() + 8, nullptr, 10));
            continue;
        }
        std::printf("sgio: bad argument %s\n", argv[i]);
        return 1;
    }
    int fd = open(argv[1], O_RDWR);
    if (fd < 0) {
        std::printf("sgio: can't open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    unsigned char sense[32] = {};
    sg_io_hdr_t io = {};
    io.interface_id = 'S';
    io.cmdp = cdb.data();
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.sbp = sense;
    io.mx_sb_len = sizeof sense;
    io.timeout = timeout * 1000;
    if (!out.empty()) {
        io.dxfer_direction = SG_DXFER_TO_DEV;
        io.dxferp = out.data();
        io.dxfer_len = static_cast<unsigned>(out.size());
    } else if (!in.empty()) {
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxferp = in.data();
        io.dxfer_len = static_cast<unsigned>(in.size());
    } else {
        io.dxfer_direction = SG_DXFER_NONE;
    }
    if (ioctl(fd, SG_IO, &io) != 0) {
        std::printf("sgio: SG_IO failed: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("status %02X host %02X driver %02X resid %d\n", io.status, io.host_status,
                io.driver_status, io.resid);
    if (io.sb_len_wr >= 14) std::printf("sense %X/%02X/%02X\n", sense[2] & 0x0F, sense[12], sense[13]);
    if (!in.empty() && io.status == 0) {
        int n = static_cast<int>(in.size()) - io.resid;
        std::printf("data");
        for (int i = 0; i < n && i < 64; ++i) std::printf(" %02X", in[static_cast<size_t>(i)]);
        std::printf("%s\n", n > 64 ? " ..." : "");
    }
    close(fd);
    return 0;
}

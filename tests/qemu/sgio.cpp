// SPDX-License-Identifier: MIT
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

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_args.h"

int main(int argc, char** argv) {
    CommandArgs args;
    if (!ParseCommandArgs("sgio", argc, argv, &args)) return 1;
    std::vector<unsigned char>& cdb = args.cdb;
    std::vector<unsigned char>& out = args.out;
    std::vector<unsigned char>& in = args.in;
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
    io.timeout = args.timeout * 1000;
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
        PrintData(in, in.size() - static_cast<size_t>(io.resid));
    }
    close(fd);
    return 0;
}

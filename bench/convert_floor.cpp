// SPDX-License-Identifier: MIT
// The floor of a convert-only run: what fwopx -C FW.MOT BOOT.MOT must do
// whatever it computes.  Reads both inputs once in pieces of 32,768 bytes,
// then writes BOOT.bin (the whole image) and FW.bin (the firmware part) the
// way every output is written: a new temporary beside the name, its mode
// set, flushed to the disk, renamed over the name.  No records are parsed
// and no sums computed.
//   bench_convert_floor FW.MOT BOOT.MOT   (in a scratch directory)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint32_t kPiece = 0x8000;
const uint32_t kImage = 0x21000, kFirmware = 0x20000;
uint8_t image[kImage];

bool ReadInput(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint32_t at = 0;
    ssize_t got;
    // Where the bytes land does not matter; that they are read does.
    while ((got = read(fd, image + at, kPiece)) > 0) at = (at + kPiece) % (kImage - kPiece);
    close(fd);
    return got == 0;
}

bool WriteOutput(const char* path, uint32_t size) {
    char temporary[64];
    std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", path);
    int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (uint32_t at = 0; ok && at < size; at += kPiece)
        ok = write(fd, image + at, size - at < kPiece ? size - at : kPiece) > 0;
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary, path) == 0;
    if (!ok) unlink(temporary);
    // The rename itself made lasting: the directory flushed as well.
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && fsync(dir) == 0;
    if (dir >= 0) close(dir);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_convert_floor FW.MOT BOOT.MOT\n");
        return 1;
    }
    std::memset(image, 0xFF, sizeof image);
    if (!ReadInput(argv[1]) || !ReadInput(argv[2]) || !WriteOutput("BOOT.bin", kImage) ||
        !WriteOutput("FW.bin", kFirmware)) {
        std::fprintf(stderr, "bench_convert_floor: failed\n");
        return 1;
    }
    return 0;
}

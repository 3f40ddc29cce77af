// SPDX-License-Identifier: MIT
// The S-record reader against a reading of the same records made from the
// record format alone (tests/support/srec_reference.cpp): the file the run
// would flash is the file that reading finds sound, and the image it builds
// is that reading's.  A record dropped, wrapped or read from the wrong
// place fails.  The input is the file, behind an S0 header line unless it
// begins with one; inputs longer than two of the reader's 32 KiB pieces
// reach the pieces' edges.
#include <cstdint>
#include <cstring>
#include <string>

#include "image/databuffer.h"
#include "image/layout.h"
#include "image/report.h"
#include "image/srecord.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/srec_reference.h"

namespace {

const char kHeaderLine[] = "S00E00004F50583444495343204657E6\n";
DataBuffer* image;
uint8_t* writers;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietOutput();
    image = AllocBuffer(kImageSize);
    writers = new uint8_t[kImageSize];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    if (file.compare(0, 8, "S00E0000") != 0) file = kHeaderLine + file;
    std::string path = WriteInputFile("FW.MOT", reinterpret_cast<const uint8_t*>(file.data()),
                                      file.size());
    FillBuffer(image);
    std::memset(writers, 0, kImageSize);
    InputReport report;
    StartInputReport(&report, path.c_str(), kWriterFirmware, writers, kImageSize);
    ImageFileKind kind = ImageFileKind::kNone;
    LoadImageFile(path.c_str(), image, &kind, &report);
    // What --check and the run's own look count as problems of this file.
    uint32_t problems = PrintInputReport(&report);
    bool flashed = kind == ImageFileKind::kSRecords && problems == 0;

    ReferenceReading reference = ReadRecordsByTheFormat(file, kImageSize);
    FUZZ_CHECK(flashed == reference.sound);
    if (reference.sound)
        FUZZ_CHECK(std::memcmp(image->data, reference.image.data(), kImageSize) == 0);
    return 0;
}

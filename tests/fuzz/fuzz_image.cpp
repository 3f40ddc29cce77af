// SPDX-License-Identifier: MIT
// LoadImageFile on whatever file the input is: an S-record file when its
// first line begins "S00E0000", a binary image otherwise.  The image buffer
// is the real one, 0x21000 bytes filled with 0xFF, allocated to its exact
// size so that a store past its end is caught.
#include <cstdint>
#include <cstring>
#include <string>

#include "image/databuffer.h"
#include "image/layout.h"
#include "image/srecord.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

DataBuffer* image;
uint8_t erased[kImageSize];  // the image as FillBuffer leaves it

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietOutput();
    image = AllocBuffer(kImageSize);
    std::memset(erased, 0xFF, sizeof erased);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = WriteInputFile("FW.MOT", data, size);
    // For odd sizes the name is given in another case, as DOS would take it.
    if (size % 2 != 0) path = ScratchDir() + "/fw.mot";
    std::memcpy(image->data, erased, kImageSize);
    image->length = 0x12345;
    int fd = LowestFreeDescriptor();

    ImageFileKind kind = ImageFileKind::kBinary;
    Result loaded = LoadImageFile(path.c_str(), image, &kind);

    FUZZ_CHECK(LowestFreeDescriptor() == fd);
    FUZZ_CHECK((loaded == Result::kDone) == (kind != ImageFileKind::kNone));
    FUZZ_CHECK(image->capacity == kImageSize);
    bool srecord = size >= 8 && std::memcmp(data, "S00E0000", 8) == 0;
    if (kind == ImageFileKind::kSRecords) {
        FUZZ_CHECK(IsSRecordFile(path.c_str()) == 1);
        FUZZ_CHECK(image->length == image->capacity);
    } else if (kind == ImageFileKind::kBinary) {
        // A binary image lands byte for byte from offset 0; the rest of the
        // buffer keeps its fill.
        FUZZ_CHECK(!srecord);
        FUZZ_CHECK(size != 0 && image->length == size);
        FUZZ_CHECK(std::memcmp(image->data, data, size) == 0);
        FUZZ_CHECK(std::memcmp(image->data + size, erased + size, kImageSize - size) == 0);
    } else {
        FUZZ_CHECK(image->length == 0);
    }
    return 0;
}

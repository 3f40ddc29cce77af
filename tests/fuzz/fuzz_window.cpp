// SPDX-License-Identifier: MIT
// LoadDscFile and LoadOdcFile: the first input byte chooses the window, the
// rest is the file.  Only the window's bytes of the image may change, and
// only when the file fits it.
#include <cstdint>
#include <cstring>
#include <string>

#include "image/databuffer.h"
#include "image/layout.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

DataBuffer* image;
uint8_t pattern[kImageSize];  // what the image holds before each load

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietOutput();
    image = AllocBuffer(kImageSize);
    for (uint32_t i = 0; i < kImageSize; ++i) pattern[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool dsc = (data[0] & 1) != 0;
    const uint8_t* file = data + 1;
    size_t fileSize = size - 1;
    std::string path = WriteInputFile(dsc ? "BOOT.DSC" : "BOOT.ODC", file, fileSize);
    std::memcpy(image->data, pattern, kImageSize);
    image->length = 0x21000;
    int fd = LowestFreeDescriptor();

    Result r = dsc ? LoadDscFile(path.c_str(), image) : LoadOdcFile(path.c_str(), image);

    FUZZ_CHECK(LowestFreeDescriptor() == fd);
    FUZZ_CHECK(image->length == 0x21000 && image->capacity == kImageSize);
    uint32_t start = dsc ? kDscStart : kOdcStart;
    uint32_t limit = dsc ? kDscSize : kOdcSize;
    bool fits = fileSize != 0 && fileSize <= limit;
    FUZZ_CHECK(r == (fits ? Result::kDone : Result::kFailed));
    uint32_t loaded = r == Result::kDone ? static_cast<uint32_t>(fileSize) : 0;
    if (loaded != 0) FUZZ_CHECK(std::memcmp(image->data + start, file, loaded) == 0);
    uint32_t end = start + loaded;
    FUZZ_CHECK(std::memcmp(image->data, pattern, start) == 0);
    FUZZ_CHECK(std::memcmp(image->data + end, pattern + end, kImageSize - end) == 0);
    return 0;
}

// SPDX-License-Identifier: MIT
// ReadHeaderFile on whatever file the input is, into the real transfer
// buffer (1,072 bytes, allocated to its exact size).  The block it builds is
// compared with one built here from the same bytes read the DOS way: CR
// dropped, Ctrl-Z the end, lines at LF and at most 511 characters a read.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/databuffer.h"
#include "image/header.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const uint32_t kTransferSize = 1072;
DataBuffer* transfer;

// The block expected for the file, or false when the file is not four lines.
bool ExpectedBlock(const uint8_t* data, size_t size, std::vector<uint8_t>* block) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c == '\r') continue;
        if (c == 0x1A) break;
        line += static_cast<char>(c);
        open = true;
        if (c == '\n' || line.size() == 511) {
            lines.push_back(line);
            line.clear();
            open = false;
        }
    }
    if (open) lines.push_back(line);
    if (lines.size() != 4) return false;
    const uint32_t at[4] = {0, 8, 24, 28};
    block->assign(kTransferSize, 0xA5);
    std::memset(block->data(), 0x00, 48);
    std::memset(block->data(), 0x20, 31);
    for (int k = 0; k < 4; ++k) {
        const std::string& text = lines[k];
        size_t n = text.find_first_of(std::string("\n\0", 2));
        if (n == std::string::npos) n = text.size();
        std::memcpy(block->data() + at[k], text.data(), n);
    }
    (*block)[31] = 0x1A;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietOutput();
    transfer = AllocBuffer(kTransferSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = WriteInputFile("HEADER.TXT", data, size);
    // For odd sizes the name is given in another case, as DOS would take it.
    if (size % 2 != 0) path = ScratchDir() + "/header.txt";
    std::memset(transfer->data, 0xA5, kTransferSize);
    transfer->length = 0x777;
    int fd = LowestFreeDescriptor();

    int r = ReadHeaderFile(path.c_str(), transfer);

    FUZZ_CHECK(LowestFreeDescriptor() == fd);
    std::vector<uint8_t> expected;
    bool four = ExpectedBlock(data, size, &expected);
    FUZZ_CHECK(r == (four ? 0 : 1));
    if (r == 0) {
        FUZZ_CHECK(transfer->length == 48);
        FUZZ_CHECK(std::memcmp(transfer->data, expected.data(), kTransferSize) == 0);
    } else {
        FUZZ_CHECK(transfer->length == 0x777);
    }
    return 0;
}

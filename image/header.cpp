// SPDX-License-Identifier: MIT
// The header file: four lines of identification text that become bytes 0
// to 31 of the block header sent in front of every Write Microcode chunk.
#include "image/header.h"

#include <cstdio>
#include <cstring>

#include "image/report.h"
#include "platform/platform.h"

namespace {

const int kLineSize = 512;  // 511 characters (LF included) and a zero
const uint32_t kLineOffset[4] = {kHeaderVendor, kHeaderProduct, kHeaderRevision, kHeaderLine4};

}  // namespace

int ReadHeaderFile(const char* path, DataBuffer* transfer, HeaderReport* report) {
    TextFile file;
    if (OpenTextFile(&file, path) != Result::kDone) {
        Print("can't open %s\n", ShownName(path).text);
        return 1;
    }
    uint8_t* block = transfer->data;
    std::memset(block, 0x00, kBlockHeaderSize);
    std::memset(block, 0x20, kHeaderEof);
    char line[kLineSize];
    int count = 0;
    int read;
    while ((read = ReadTextLine(&file, line, kLineSize)) >= 0) {
        if (report != nullptr) ReportHeaderLine(report, line, read);
        if (++count == 5) {
            Print("illegal header file %s\n", ShownName(path).text);
            CloseTextFile(&file);
            return 1;
        }
        // A long line runs on into the following fields; the copy stops
        // only at the end of the transfer buffer.
        uint32_t at = kLineOffset[count - 1];
        uint32_t size = static_cast<uint32_t>(std::strcspn(line, "\n"));
        if (size > transfer->capacity - at) size = transfer->capacity - at;
        std::memcpy(block + at, line, size);
    }
    block[kHeaderEof] = 0x1A;
    CloseTextFile(&file);
    if (count != 4) {
        Print("illegal header file %s\n", ShownName(path).text);
        return 1;
    }
    transfer->length = kBlockHeaderSize;
    return 0;
}

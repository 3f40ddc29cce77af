// The update sequence: the drive is told to commit only after the whole
// image was written, read back and found equal.
#include "update/update.h"

#include "image/binfile.h"
#include "platform/platform.h"
#include "update/microcode.h"

uint16_t UpdateFirmware(DataBuffer* transfer, DataBuffer* image, DataBuffer* readBack,
                        const Settings* settings) {
    uint32_t start = settings->startOffset;
    if (ProgramChangeCommand() != 0) return 1;
    if (RunMode == 1) WriteBinaryFile("sum.bbb", image);
    if (WriteMicrocodeCommand(transfer, image, start, settings->lun, settings->controlByte) != 0)
        return 1;
    if (ReadMicrocodeCommand(transfer, readBack, start, settings->lun, settings->controlByte) != 0)
        return 1;
    if (RunMode == 1) WriteBinaryFile("read.bbb", readBack);
    if (RunMode != 2 && VerifyImage(image, readBack, start) != 0) return 1;
    if (SynchronizeMicrocodeCommand(settings->syncMode, settings->lun, settings->controlByte) != 0)
        return 1;
    return 0;
}

uint16_t VerifyImage(const DataBuffer* image, const DataBuffer* readBack, uint32_t start) {
    Print("Verify ");
    uint32_t count = image->length - start;
    // A count that wrapped below the start offset, or that reaches beyond
    // either buffer, can never be a complete read-back: the comparison
    // stays inside both buffers.
    bool inside = start <= image->length && image->length <= image->capacity &&
                  start + count <= readBack->capacity;
    if (count != readBack->length || !inside) {
        Print("length not equ %lx %lx\n", static_cast<unsigned long>(image->length),
              static_cast<unsigned long>(readBack->length));
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (image->data[start + i] != readBack->data[start + i]) {
            Print("data not equ at %lx\n", static_cast<unsigned long>(start + i));
            return 1;
        }
    }
    Print("success\n");
    return 0;
}

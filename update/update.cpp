// SPDX-License-Identifier: MIT
// The update sequence: the drive is told to commit only after the whole
// image was written, read back and found equal.
#include "update/update.h"

#include "image/binfile.h"
#include "platform/platform.h"
#include "update/microcode.h"

namespace {

void Reach(const UpdateParameters* parameters, UpdateStep step) {
    if (parameters->reached != nullptr) *parameters->reached = step;
}

}  // namespace

Result UpdateFirmware(Drive* drive, DataBuffer* transfer, DataBuffer* image, DataBuffer* readBack,
                      const UpdateParameters* parameters) {
    const RunMode mode = drive->run->mode;
    Reach(parameters, UpdateStep::kProgramChange);
    Result r = ProgramChangeCommand(drive, parameters);
    if (r != Result::kDone) return r;
    if (mode == RunMode::kDebug) WriteBinaryFile("sum.bbb", image);
    Reach(parameters, UpdateStep::kWrite);
    if ((r = WriteMicrocodeCommand(drive, transfer, image, parameters)) != Result::kDone) return r;
    Reach(parameters, UpdateStep::kRead);
    if ((r = ReadMicrocodeCommand(drive, transfer, readBack, parameters)) != Result::kDone) return r;
    if (mode == RunMode::kDebug) WriteBinaryFile("read.bbb", readBack);
    Reach(parameters, UpdateStep::kVerify);
    if (mode != RunMode::kDryRun &&
        (r = VerifyImage(image, readBack, parameters->startOffset)) != Result::kDone)
        return r;
    Reach(parameters, UpdateStep::kSynchronize);
    if ((r = SynchronizeMicrocodeCommand(drive, parameters)) != Result::kDone) return r;
    Reach(parameters, UpdateStep::kDone);
    return r;
}

Result VerifyImage(const DataBuffer* image, const DataBuffer* readBack, uint32_t start) {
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
        return Result::kFailed;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (image->data[start + i] != readBack->data[start + i]) {
            Print("data not equ at %lx\n", static_cast<unsigned long>(start + i));
            return Result::kFailed;
        }
    }
    Print("success\n");
    return Result::kDone;
}

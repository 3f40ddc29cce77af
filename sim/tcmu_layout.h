// SPDX-License-Identifier: MIT
/* The layout of the TCM-User shared area, as the kernel's own header
 * linux/target_core_user.h gives it.  That header's inline functions are C
 * that C++ does not take, so sim/tcmu_layout.c reads it and hands the
 * offsets, sizes and values on in this one record. */
#ifndef SIM_TCMU_LAYOUT_H
#define SIM_TCMU_LAYOUT_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SimTcmuLayout {
    /* struct tcmu_mailbox */
    uint32_t mailboxSize, version, flags, ringOffset, ringSize, head, tail;
    /* struct tcmu_cmd_entry_hdr, at the start of every entry */
    uint32_t headerSize, lengthOp, commandId, kernelFlags, userFlags;
    /* struct tcmu_cmd_entry: req while queued, rsp once answered */
    uint32_t entrySize, iovecCount, bidiCount, difCount, cdbOffset, iovecs;
    uint32_t scsiStatus, readLength, sense, senseSize;
    /* struct iovec in the entry */
    uint32_t iovecSize, iovecBase, iovecLength;
    /* struct tcmu_tmr_entry: its command ids follow it */
    uint32_t tmrSize, tmrType, tmrCount;
    /* values */
    uint32_t mailboxVersion, capReadLength, opMask, opPad, opCommand, opTmr;
    uint32_t flagUnknownOp, flagReadLength, alignment;
};
extern const struct SimTcmuLayout kTcmu;

#ifdef __cplusplus
}
#endif
#endif

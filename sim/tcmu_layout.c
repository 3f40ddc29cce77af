// SPDX-License-Identifier: MIT
/* The TCM-User layout, straight from the kernel's header. */
#include "sim/tcmu_layout.h"

#include <linux/target_core_user.h>
#include <stddef.h>

// Holds the TCM-User offsets, sizes and flag values as the C compiler works them out from the
// kernel's header, in one constant record through which the ring code finds its way in shared
// memory. The initialisers are positional: their order must follow the fields of SimTcmuLayout,
// and as each field is a uint32_t, two swapped lines would still compile and misplace reads or
// writes. The req and rsp offsets overlap within an entry, so writing an answer destroys the
// request there.
const struct SimTcmuLayout kTcmu = {
    sizeof(struct tcmu_mailbox),
    offsetof(struct tcmu_mailbox, version),
    offsetof(struct tcmu_mailbox, flags),
    offsetof(struct tcmu_mailbox, cmdr_off),
    offsetof(struct tcmu_mailbox, cmdr_size),
    offsetof(struct tcmu_mailbox, cmd_head),
    offsetof(struct tcmu_mailbox, cmd_tail),

    sizeof(struct tcmu_cmd_entry_hdr),
    offsetof(struct tcmu_cmd_entry_hdr, len_op),
    offsetof(struct tcmu_cmd_entry_hdr, cmd_id),
    offsetof(struct tcmu_cmd_entry_hdr, kflags),
    offsetof(struct tcmu_cmd_entry_hdr, uflags),

    sizeof(struct tcmu_cmd_entry),
    offsetof(struct tcmu_cmd_entry, req.iov_cnt),
    offsetof(struct tcmu_cmd_entry, req.iov_bidi_cnt),
    offsetof(struct tcmu_cmd_entry, req.iov_dif_cnt),
    offsetof(struct tcmu_cmd_entry, req.cdb_off),
    offsetof(struct tcmu_cmd_entry, req.iov),
    offsetof(struct tcmu_cmd_entry, rsp.scsi_status),
    offsetof(struct tcmu_cmd_entry, rsp.read_len),
    offsetof(struct tcmu_cmd_entry, rsp.sense_buffer),
    TCMU_SENSE_BUFFERSIZE,

    sizeof(struct iovec),
    offsetof(struct iovec, iov_base),
    offsetof(struct iovec, iov_len),

    sizeof(struct tcmu_tmr_entry),
    offsetof(struct tcmu_tmr_entry, tmr_type),
    offsetof(struct tcmu_tmr_entry, cmd_cnt),

    TCMU_MAILBOX_VERSION,
    TCMU_MAILBOX_FLAG_CAP_READ_LEN,
    TCMU_OP_MASK,
    TCMU_OP_PAD,
    TCMU_OP_CMD,
    TCMU_OP_TMR,
    TCMU_UFLAG_UNKNOWN_OP,
    TCMU_UFLAG_READ_LEN,
    TCMU_OP_ALIGN_SIZE,
};

// SPDX-License-Identifier: MIT
// The one wait on the drive of a POSIX system: a poll of the drive's
// descriptor, the terminal and the held signals' self-pipe.
#include <poll.h>

#include "platform/posix/posix.h"

namespace {

// A terminal that hung up (or fails) is readable for ever: no longer
// watched, its key test finds nothing anyway.
bool terminalGone;

}  // namespace

short WaitForNode(int node, int waitMs) {
    struct pollfd watch[3] = {{node, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    int keys = terminalGone ? -1 : KeyboardDescriptor();
    if (keys >= 0) watch[count++].fd = keys;
    int held = HeldSignalDescriptor();
    if (held >= 0) watch[count++].fd = held;
    if (poll(watch, count, waitMs) <= 0) return 0;
    for (nfds_t i = 1; i < count; ++i) {
        if (watch[i].fd == held && watch[i].revents != 0) DrainHeldSignalDescriptor();
        if (watch[i].fd == keys && (watch[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            terminalGone = true;
    }
    return watch[0].revents;
}

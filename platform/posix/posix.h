// SPDX-License-Identifier: MIT
// What the POSIX files of the platform share (platform/posix/): the
// signals that end the process, what a wait on the drive wakes for, and the
// one poll of such a wait.  Written to POSIX alone; what one system adds
// (Linux: platform/linux/linux.h) builds on it.
#pragma once
#include <csignal>

// The signals whose default action ends the process and that come from
// outside it (kill, the terminal, a timer, a limit; the real-time ones
// too), as a set: all but a fault of the program's own (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT).
void EndingSignalsFromOutside(sigset_t* set);

// What a wait for the drive also wakes for (platform/posix/signals.cpp and
// platform/posix/terminal.cpp): a descriptor that is readable once a held
// signal has come (HoldSignals; -1 before), and standard input when it is a
// terminal, switched to single-key mode (-1 when it is none).
int HeldSignalDescriptor();
// Empties it again: the wait it woke has seen it (the signal stays held).
void DrainHeldSignalDescriptor();
int KeyboardDescriptor();
// One poll of a drive's descriptor (an SG node), the terminal and the held
// signals' self-pipe, up to waitMs (platform/posix/wait.cpp): the node's
// events, 0 when something else ended it (a key waiting, a held signal, any
// other signal) or the time ran out.  Node -1: no node, the terminal and
// the held signals alone (the wait for a key).
short WaitForNode(int node, int waitMs);

// Opens the regular file path names for reading, without waiting and
// without opening anything else (a FIFO, a device, a directory): the file
// read is the very file examined even when the name changes in between.
// The descriptor, with O_NONBLOCK cleared, or -1 (errno set).  Each system
// gives its own (platform/linux/linux_files.cpp).
int OpenRegularDescriptor(const char* path);

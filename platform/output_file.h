// SPDX-License-Identifier: MIT
// What an output file (OutputFile, platform/platform.h) needs of the system
// it runs on: the system's file calls, one file per system
// (platform/posix/files.cpp, platform/windows/windows_files.cpp).  platform/output_file.cpp
// builds the output on them the same way on every system: the name checked,
// a new temporary beside it, written whole, flushed, renamed over the name,
// and removed again when a signal ends the process first.  For the
// platform's own files only.
#pragma once
#include <cstddef>

#include "platform/platform.h"

// False when the name is, or leads to, something that is never replaced
// by a file: a directory or a device (and on POSIX a socket).
bool OutputNameReplaceable(const char* path);
// Creates the temporary out->temporary[0 .. length) + ".XXXXXX" as a new
// file (never opened when that name exists, a link included), open for
// writing in out->fd and noted with NoteLiveTemporary before a signal that
// ends the process can act.  True when it is; false with out->fd -1 and
// out->temporary empty when not.
bool OpenTemporary(OutputFile* out, size_t length);
// One write to the temporary: the bytes written (> 0), or 0 or less when
// the write failed.
long WriteTemporary(int fd, const void* bytes, size_t size);
// The temporary's bytes on the disk, with the permissions a new file of the
// user's gets.
bool SyncTemporary(int fd);
// Closes the temporary; false when the system reports a failure.
bool CloseTemporary(int fd);
// Renames out->temporary over out->path, replacing a file or a link of that
// name (never writing through it).
bool RenameTemporary(const OutputFile* out);
// The directory entry the rename made, on the disk.
bool SyncDirectoryOf(const char* path);
// Removes the name itself (a link, never what it leads to).  On POSIX safe
// in a signal handler.
void RemoveFileName(const char* path);

// The temporary from now on removed when a signal (Ctrl-C or a closed
// console on Windows) ends the process; NoteGoneTemporary when it is gone
// or renamed.
void NoteLiveTemporary(const char* temporary);
void NoteGoneTemporary(const char* temporary);

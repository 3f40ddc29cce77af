// SPDX-License-Identifier: MIT
// An S-record file read for the tests from the record format alone, apart
// from the program's reader: every line one whole record ("S", its type, a
// byte count, that many bytes as hex digits, the last of them the checksum,
// and no hex digit after it), the count holding at least the address and
// the checksum, each checksum right, a termination record (S7, S8 or S9)
// and no data record after it.  The text is read as DOS text mode reads
// it: every CR dropped, a Ctrl-Z the end of the file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ReferenceReading {
    bool sound;                  // the file is records and nothing else, as above
    std::vector<uint8_t> image;  // capacity bytes: 0xFF, then every data record
};

// The records of file placed at their addresses in an image of capacity
// bytes; a record that does not fit in it makes the file unsound.
ReferenceReading ReadRecordsByTheFormat(const std::string& file, uint32_t capacity);

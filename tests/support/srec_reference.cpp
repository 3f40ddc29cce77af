// SPDX-License-Identifier: MIT
#include "tests/support/srec_reference.h"

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Bytes of the address of record type c; 0 for a type that is no record.
uint32_t AddressBytes(char c) {
    switch (c) {
    case '0': case '1': case '9': return 2;
    case '2': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
    }
}

// One line as a record: false when it is not one whole, sound record.
bool ReadRecord(const std::string& line, char* type, uint32_t* address,
                std::vector<uint8_t>* data) {
    if (line.size() < 4 || line[0] != 'S') return false;
    *type = line[1];
    uint32_t addressBytes = AddressBytes(*type);
    if (addressBytes == 0) return false;
    std::vector<uint8_t> bytes;  // the count, then the bytes it counts
    for (size_t pos = 2; pos + 1 < line.size() && (bytes.empty() || bytes.size() <= bytes[0]);
         pos += 2) {
        int high = Digit(line[pos]), low = Digit(line[pos + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    if (bytes.empty() || bytes.size() != 1u + bytes[0] || bytes[0] < addressBytes + 1) return false;
    for (size_t pos = 2 + 2 * bytes.size(); pos < line.size(); ++pos)
        if (Digit(line[pos]) >= 0) return false;
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    if ((sum & 0xFF) != 0xFF) return false;
    *address = 0;
    for (uint32_t i = 1; i <= addressBytes; ++i) *address = *address << 8 | bytes[i];
    data->assign(bytes.begin() + 1 + addressBytes, bytes.end() - 1);
    return true;
}

}  // namespace

ReferenceReading ReadRecordsByTheFormat(const std::string& file, uint32_t capacity) {
    ReferenceReading r = {false, std::vector<uint8_t>(capacity, 0xFF)};
    std::string text;
    for (char c : file) {
        if (c == '\x1A') break;
        if (c != '\r') text += c;
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.empty() || lines[0].compare(0, 8, "S00E0000") != 0) return r;
    bool ended = false;
    for (const std::string& line : lines) {
        char type;
        uint32_t address;
        std::vector<uint8_t> data;
        if (line.size() > 4 + 2 * 255 || !ReadRecord(line, &type, &address, &data)) return r;
        if (type == '0') continue;
        if (type >= '7') {
            ended = true;
            continue;
        }
        if (ended && !data.empty()) return r;
        // The reader's bound: the record's last byte within the image; a
        // record without data at address 0 ends "before" it, at 0xFFFFFFFF.
        uint64_t end = uint64_t{address} + data.size();
        if (data.empty() ? address == 0 || address > capacity : end > capacity) return r;
        for (size_t k = 0; k < data.size(); ++k) r.image[address + k] = data[k];
    }
    r.sound = ended;
    return r;
}

// SPDX-License-Identifier: MIT
// Makes the demo inputs: an S-record F/W file and an S-record boot file
// that together fill the whole 0x21000-byte image, a Dsc and an Odc file,
// and the four-line header file.  Content is pseudo-random but the same on
// every build.
//
//   make_samples DIR   writes DIR/FW.MOT, BOOT.MOT, HEADER.TXT, SAMPLE.DSC
//                      and SAMPLE.ODC; exit status 0, or 1 when one fails
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t kImageSize = 0x21000;

struct Range {
    uint32_t first;
    uint32_t size;
};

// xorshift32: a fixed stream for a fixed seed.
std::vector<uint8_t> Noise(uint32_t seed, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (uint32_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// One record: type, address of addressBytes bytes, data, checksum, CR LF.
std::string Record(char type, int addressBytes, uint32_t address, const uint8_t* data,
                   uint32_t count) {
    std::vector<uint8_t> body;
    body.push_back(static_cast<uint8_t>(addressBytes + count + 1));
    for (int i = addressBytes - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(address >> (8 * i)));
    body.insert(body.end(), data, data + count);
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    body.push_back(static_cast<uint8_t>(~sum & 0xFF));
    std::string line = "S";
    line += type;
    char hex[3];
    for (uint8_t b : body) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\r\n";
}

// A whole S-record file: an S0 header of 11 characters (its first line
// starts S00E0000), data records of recordSize bytes over the ranges,
// and the end record that matches the address width.
std::string SRecordFile(const char* header, char dataType, const std::vector<uint8_t>& image,
                        const std::vector<Range>& ranges, uint32_t recordSize) {
    int addressBytes = dataType - '0' + 1;
    std::string text = Record('0', 2, 0, reinterpret_cast<const uint8_t*>(header), 11);
    for (const Range& r : ranges) {
        for (uint32_t at = r.first; at < r.first + r.size; at += recordSize) {
            uint32_t count = r.first + r.size - at < recordSize ? r.first + r.size - at : recordSize;
            text += Record(dataType, addressBytes, at, image.data() + at, count);
        }
    }
    text += Record(static_cast<char>('0' + 11 - addressBytes), addressBytes, 0, nullptr, 0);
    return text;
}

bool WriteFile(const std::string& dir, const char* name, const void* bytes, size_t size) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool WriteText(const std::string& dir, const char* name, const std::string& text) {
    return WriteFile(dir, name, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    std::string dir = argv[1];
    std::vector<uint8_t> image = Noise(0x4F505834u, kImageSize);
    // Boot code in the low 4 KB and the top 4 KB, the firmware in between.
    std::string boot = SRecordFile("OPX4DISC BT", '3', image, {{0x0, 0x1000}, {0x20000, 0x1000}}, 16);
    std::string fw = SRecordFile("OPX4DISC FW", '2', image, {{0x1000, 0x1F000}}, 32);
    std::string header = "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01\n";
    std::vector<uint8_t> dsc = Noise(0x44534331u, 0x1000);
    std::vector<uint8_t> odc = Noise(0x4F444331u, 0x2000);
    bool ok = WriteText(dir, "FW.MOT", fw) && WriteText(dir, "BOOT.MOT", boot) &&
              WriteText(dir, "HEADER.TXT", header) &&
              WriteFile(dir, "SAMPLE.DSC", dsc.data(), dsc.size()) &&
              WriteFile(dir, "SAMPLE.ODC", odc.data(), odc.size());
    return ok ? 0 : 1;
}

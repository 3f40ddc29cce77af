// SPDX-License-Identifier: MIT
// What a drive behind the kernel hangs on, from sysfs: a node's SCSI device
// lies below its SCSI host (hostN), and a host that usb-storage or uas made
// lies below the USB interface and the USB device of the bridge.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/linux.h"

namespace {

// ReadSysfsLine, as a string.
bool ReadAttribute(const std::string& path, std::string* text) {
    char line[128];
    if (!ReadSysfsLine(path.c_str(), line, sizeof line)) return false;
    *text = line;
    return true;
}

bool ReadHexId(const std::string& path, uint16_t* id) {
    std::string text;
    if (!ReadAttribute(path, &text) || text.size() != 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    *id = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

bool IsHostName(const std::string& name) {
    return name.size() > 4 && name.compare(0, 4, "host") == 0 &&
           name.find_first_not_of("0123456789", 4) == std::string::npos;
}

}  // namespace

bool ReadSysfsLine(const char* path, char* text, size_t size) {
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return false;
    bool read = std::fgets(text, static_cast<int>(size), f) != nullptr;
    std::fclose(f);
    if (read) text[std::strcspn(text, "\n")] = '\0';
    return read;
}

bool SgAttachment(const char* sys, const char* node, PassAttachment* a) {
    *a = PassAttachment();
    // The node's own name, through links such as /dev/cdrom.
    char real[PATH_MAX];
    std::string name = realpath(node, real) ? real : node;
    name = name.substr(name.rfind('/') + 1);
    std::string root = sys;
    std::string device = root + (name.compare(0, 2, "sg") == 0 ? "/class/scsi_generic/" : "/class/block/") +
                         name + "/device";
    char rootReal[PATH_MAX];
    if (!realpath(device.c_str(), real) || !realpath(sys, rootReal)) return false;
    std::string path = real;
    // The SCSI host: the last hostN on the way to the device.
    size_t hostEnd = std::string::npos;
    std::string host;
    for (size_t at = 0; at != std::string::npos && at < path.size();) {
        size_t next = path.find('/', at + 1);
        std::string part = path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (IsHostName(part)) {
            host = part;
            hostEnd = at;
        }
        at = next;
    }
    if (host.empty()) return false;
    std::string driver;
    if (ReadAttribute(root + "/class/scsi_host/" + host + "/proc_name", &driver)) {
        std::snprintf(a->driver, sizeof a->driver, "%s", driver.c_str());
    }
    // The USB device: the nearest directory above the host with an ID.
    std::string dir = path.substr(0, hostEnd);
    const size_t top = std::strlen(rootReal);
    while (dir.size() > top) {
        if (ReadHexId(dir + "/idVendor", &a->vendor) && ReadHexId(dir + "/idProduct", &a->product)) {
            a->usb = a->usbId = true;
            break;
        }
        dir.resize(dir.rfind('/'));
    }
    if (driver == "usb-storage" || driver == "uas") a->usb = true;
    if (!a->usb) *a = PassAttachment();
    return a->usb;
}

bool LinuxPassAttachmentOf(void*, const char* name, PassAttachment* attachment) {
    return SgAttachment("/sys", name, attachment);
}

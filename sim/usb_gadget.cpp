// SPDX-License-Identifier: MIT
// fwsim --serve-usb's gadget in configfs and FunctionFS, and where the
// kernel's USB side shows it once enumerated.
#include "sim/usb_gadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "sim/configfs.h"

namespace {

// Builds a USB mass-storage gadget out of configfs directories and a FunctionFS mount, binds it to
// a controller, takes it down again, and finds in sysfs the device the kernel makes of it. The
// UsbGadget record carries the state between the steps: paths, open endpoints, and a flag for each
// thing made. UsbMakeGadget comes before UsbBindGadget, and UsbRemoveGadget undoes whatever the
// flags say exists, so it also cleans up after a set-up that stopped halfway. UsbFindAttachment
// only reads, and may be called again and again while the kernel enumerates.
const char kGadgets[] = "/sys/kernel/config/usb_gadget";
const char kControllers[] = "/sys/class/udc";
const char kUsbDevices[] = "/sys/bus/usb/devices";
const char kModules[] = "modprobe -a dummy_hcd libcomposite usb_f_fs usb-storage";

using Bytes = std::vector<uint8_t>;

// Low byte first, as USB descriptors and the FunctionFS headers want it: 0x0409 goes out as 09 04.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One speed's descriptors: the interface (mass storage, SCSI transparent,
// Bulk-Only) and its two bulk endpoints, IN 1 and OUT 2 (ep1 and ep2 in
// FunctionFS); at super speed each with its companion.
void AddInterface(Bytes* b, uint16_t maxPacket, bool super) {
    // Two endpoints are announced here, which the loop below must match. The last byte, 1, is the
    // index of the interface's name, the one string that Strings() supplies.
    const uint8_t interface[] = {9, 4, 0, 0, 2, 0x08, 0x06, 0x50, 1};
    b->insert(b->end(), interface, interface + sizeof interface);
    for (uint8_t address : {0x81, 0x02}) {
        // Only the first four of the descriptor's seven bytes; the packet size (two bytes) and the
        // interval (one) follow.
        const uint8_t endpoint[] = {7, 5, address, 0x02};
        b->insert(b->end(), endpoint, endpoint + sizeof endpoint);
        Put16(b, maxPacket);
        b->push_back(0);
        if (super) {
            const uint8_t companion[] = {6, 0x30, 0, 0, 0, 0};
            b->insert(b->end(), companion, companion + sizeof companion);
        }
    }
}

Bytes Descriptors() {
    Bytes body;
    AddInterface(&body, 64, false);
    AddInterface(&body, 512, false);
    AddInterface(&body, 1024, true);
    Bytes b;
    Put32(&b, 3);           // FUNCTIONFS_DESCRIPTORS_MAGIC_V2
    // Holds the place of bytes 4 to 7, filled in once the whole size is known.
    Put32(&b, 0);           // the length, below
    Put32(&b, 1 | 2 | 4);   // full-, high- and super-speed descriptors
    // Descriptors per speed, in the order of the bodies: an interface and two endpoints make 3,
    // and super speed's two companions make 5. A change in AddInterface has to be carried over to
    // these counts.
    Put32(&b, 3);
    Put32(&b, 3);
    Put32(&b, 5);
    b.insert(b.end(), body.begin(), body.end());
    // The length covers the header too: 24 bytes of header, 23 each for full and high speed and 35
    // for super speed give 105.
    uint32_t length = static_cast<uint32_t>(b.size());
    std::memcpy(&b[4], &length, 4);
    return b;
}

Bytes Strings() {
    const char text[] = "fwsim USB-to-ATAPI bridge";
    Bytes b;
    Put32(&b, 2);           // FUNCTIONFS_STRINGS_MAGIC
    Put32(&b, 0);
    Put32(&b, 1);           // one string
    Put32(&b, 1);           // in one language
    Put16(&b, 0x0409);
    // sizeof takes in the terminating NUL, which FunctionFS needs to find the end of the string.
    b.insert(b.end(), text, text + sizeof text);
    uint32_t length = static_cast<uint32_t>(b.size());
    std::memcpy(&b[4], &length, 4);
    return b;
}

int WriteAll(int fd, const Bytes& b, const std::string& path) {
    // The block goes in a single write, because FunctionFS parses each write to ep0 as one
    // complete block; a short count is therefore a failure and the rest is not sent after it.
    ssize_t n = write(fd, b.data(), b.size());
    if (n == static_cast<ssize_t>(b.size())) return 0;
    const char* reason = n < 0 ? strerror(errno) : "written short";
    // The first byte is the low byte of the magic number: 2 for strings, 3 for descriptors.
    if (b[0] == 2)
        Print("fwsim: can't write the strings of %s: %s\n", path.c_str(), reason);
    else
        Print("fwsim: can't write the descriptors of %s: %s\n", path.c_str(), reason);
    return 1;
}

// The first controller, by name.
bool FirstController(std::string* name) {
    DIR* d = opendir(kControllers);
    if (!d) return false;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    if (names.empty()) return false;
    // readdir gives no particular order; sorting lets the check and the later bind settle on the
    // same controller as long as the directory stays the same.
    std::sort(names.begin(), names.end());
    *name = names[0];
    return true;
}

}  // namespace

int UsbCheckKernel() {
    if (geteuid() != 0) {
        Print("fwsim: --serve-usb needs root: it plugs a USB gadget into the machine "
              "(sudo fwsim --serve-usb ...)\n");
        return 1;
    }
    if (!SimExists("/sys/kernel/config")) {
        Print("fwsim: no /sys/kernel/config: module configfs is not loaded (modprobe configfs, then "
              "mount -t configfs none /sys/kernel/config)\n");
        return 1;
    }
    // The checks run from the general to the particular, so that the message names the first thing
    // to put right: this directory can only appear once configfs is there.
    if (!SimExists(kGadgets)) {
        Print("fwsim: no %s: module libcomposite is not loaded (or configfs is not mounted on "
              "/sys/kernel/config): %s\n",
              kGadgets, kModules);
        return 1;
    }
    const SimModule modules[] = {
        {"usb_f_fs", "FunctionFS, the function fwsim serves", kModules},
        {"usb_storage", "the host's driver of the bridge", kModules},
        {"sg", "the /dev/sg nodes", "modprobe sg"},
    };
    if (SimCheckModules(modules, sizeof modules / sizeof modules[0]) != 0) return 1;
    // The name is dropped here; UsbBindGadget looks the controller up afresh.
    std::string udc;
    if (!FirstController(&udc)) {
        Print("fwsim: no USB device controller in %s: %s (dummy_hcd is one of the machine's own)\n",
              kControllers, kModules);
        return 1;
    }
    return 0;
}

// The caller sets vendor and product beforehand. Any return of 1 leaves what was made so far in
// place, with its flags set, for UsbRemoveGadget.
int UsbMakeGadget(UsbGadget* g) {
    g->name = "fwsim_" + std::to_string(getpid());
    g->serial = "FWSIM" + std::to_string(getpid());
    g->dir = std::string(kGadgets) + "/" + g->name;
    // Set before the first possible return, so that UsbRemoveGadget never closes descriptor 0 for
    // an endpoint that was not opened.
    g->ep0 = g->in = g->out = -1;
    if (SimMakeDir(g->dir, &g->dirMade) != 0) return 1;
    char id[8];
    std::snprintf(id, sizeof id, "0x%04x", g->vendor);
    if (SimWrite(g->dir + "/idVendor", id) != 0) return 1;
    std::snprintf(id, sizeof id, "0x%04x", g->product);
    if (SimWrite(g->dir + "/idProduct", id) != 0 || SimWrite(g->dir + "/bcdUSB", "0x0200") != 0) return 1;
    std::string strings = g->dir + "/strings/0x409";
    if (SimMakeDir(strings, &g->stringsMade) != 0 || SimWrite(strings + "/manufacturer", "fwsim") != 0 ||
        SimWrite(strings + "/product", "USB-to-ATAPI bridge") != 0 ||
        SimWrite(strings + "/serialnumber", g->serial) != 0) {
        return 1;
    }
    g->config = g->dir + "/configs/c.1";
    if (SimMakeDir(g->config, &g->configMade) != 0 ||
        SimMakeDir(g->config + "/strings/0x409", &g->configStringsMade) != 0 ||
        SimWrite(g->config + "/strings/0x409/configuration", "Bulk-Only") != 0) {
        return 1;
    }
    g->function = g->dir + "/functions/ffs." + g->name;
    if (SimMakeDir(g->function, &g->functionMade) != 0) return 1;
    g->link = g->config + "/ffs." + g->name;
    // In configfs this link is what puts the function into the configuration; both directories
    // have to exist first.
    if (symlink(g->function.c_str(), g->link.c_str()) != 0) {
        Print("fwsim: can't link %s to %s: %s\n", g->function.c_str(), g->link.c_str(), strerror(errno));
        return 1;
    }
    g->linked = true;

    // The mount point and the record, in our own /run/fwsim only.
    int dir = SimOpenRecordDir("the USB gadget");
    if (dir < 0) {
        Print("fwsim: --serve-usb mounts its FunctionFS in %s: remove what is there (rm -r %s)\n",
              kSimRecordDir, kSimRecordDir);
        return 1;
    }
    g->mount = std::string(kSimRecordDir) + "/" + g->name + ".ffs";
    g->record = std::string(kSimRecordDir) + "/" + g->name;
    std::string mountName = g->name + ".ffs";
    // Made relative to the open directory, as is the record below, so both land in the directory
    // that SimOpenRecordDir opened even if the path changes meanwhile.
    if (mkdirat(dir, mountName.c_str(), 0700) != 0) {
        Print("fwsim: can't create %s: %s\n", g->mount.c_str(), strerror(errno));
        close(dir);
        return 1;
    }
    g->mountMade = true;
    // O_EXCL and O_NOFOLLOW refuse a file or link already there under this name. Going without a
    // record does not stop the set-up: the path is cleared, and removal then skips it.
    int record = openat(dir, g->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    close(dir);
    if (record >= 0) {
        std::string text = "gadget " + g->dir + "\nfunctionfs " + g->mount + "\n";
        if (write(record, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            Print("fwsim: can't write %s: %s\n", g->record.c_str(), strerror(errno));
        }
        close(record);
    } else {
        Print("fwsim: can't create %s: %s\n", g->record.c_str(), strerror(errno));
        g->record.clear();
    }
    // The mount source selects the FunctionFS instance, so it must be the name after "ffs." in the
    // function's directory, which has to exist by now.
    if (mount(g->name.c_str(), g->mount.c_str(), "functionfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) != 0) {
        Print("fwsim: can't mount FunctionFS %s on %s: %s\n", g->name.c_str(), g->mount.c_str(),
              strerror(errno));
        return 1;
    }
    g->mounted = true;
    std::string ep0 = g->mount + "/ep0";
    g->ep0 = open(ep0.c_str(), O_RDWR | O_CLOEXEC);
    if (g->ep0 < 0) {
        Print("fwsim: can't open %s: %s\n", ep0.c_str(), strerror(errno));
        return 1;
    }
    // FunctionFS takes the descriptors first and the strings second, and shows ep1 and ep2 only
    // after both.
    if (WriteAll(g->ep0, Descriptors(), ep0) != 0 || WriteAll(g->ep0, Strings(), ep0) != 0) return 1;
    // The files are numbered in descriptor order, so ep1 is Bulk-In and ep2 Bulk-Out.
    for (auto ep : {std::make_pair("/ep1", &g->in), std::make_pair("/ep2", &g->out)}) {
        std::string path = g->mount + ep.first;
        *ep.second = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (*ep.second < 0) {
            Print("fwsim: can't open %s: %s\n", path.c_str(), strerror(errno));
            return 1;
        }
    }
    return 0;
}

int UsbBindGadget(UsbGadget* g) {
    if (!FirstController(&g->udc)) {
        Print("fwsim: no USB device controller in %s: %s\n", kControllers, kModules);
        return 1;
    }
    int error = SimWriteAttribute(g->dir + "/UDC", g->udc);
    if (error != 0) {
        Print("fwsim: can't bind the gadget to controller %s: %s%s\n", g->udc.c_str(), strerror(error),
              error == EBUSY ? " (another gadget has it)" : "");
        return 1;
    }
    g->bound = true;
    return 0;
}

int UsbUnbindGadget(UsbGadget* g) {
    // Makes a second call harmless: the serving loop unbinds before it stops its threads, and
    // UsbRemoveGadget calls here again. After a failure the flag stays set, so that later call
    // tries once more.
    if (!g->bound) return 0;
    int error = SimWriteAttribute(g->dir + "/UDC", "\n");
    if (error != 0) {
        Print("fwsim: can't unbind %s: %s\n", g->dir.c_str(), strerror(error));
        return 1;
    }
    g->bound = false;
    return 0;
}

// Goes on after a failure to remove as much as it can. It closes the endpoints, so the threads
// that use them must have ended.
int UsbRemoveGadget(UsbGadget* g) {
    int failed = UsbUnbindGadget(g);
    // Open endpoint files would keep the FunctionFS mount busy, so they are closed before umount.
    for (int* fd : {&g->in, &g->out, &g->ep0}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (g->linked && unlink(g->link.c_str()) != 0) {
        Print("fwsim: can't remove %s: %s\n", g->link.c_str(), strerror(errno));
        failed = 1;
    }
    g->linked = false;
    if (g->mounted && umount(g->mount.c_str()) != 0) {
        Print("fwsim: can't unmount %s: %s\n", g->mount.c_str(), strerror(errno));
        failed = 1;
    } else {
        g->mounted = false;
    }
    // Inner directories go before the ones that hold them, and the gadget's own directory goes
    // last.
    failed |= SimRemoveMade(&g->mountMade, g->mount);
    failed |= SimRemoveMade(&g->functionMade, g->function);
    failed |= SimRemoveMade(&g->configStringsMade, g->config + "/strings/0x409");
    failed |= SimRemoveMade(&g->configMade, g->config);
    failed |= SimRemoveMade(&g->stringsMade, g->dir + "/strings/0x409");
    failed |= SimRemoveMade(&g->dirMade, g->dir);
    // The record stays when anything could not be removed, since it tells the user where the
    // leftovers are.
    if (!failed && !g->record.empty() && unlink(g->record.c_str()) != 0) {
        Print("fwsim: can't remove %s: %s\n", g->record.c_str(), strerror(errno));
        failed = 1;
    }
    return failed;
}

void UsbFindAttachment(const UsbGadget* g, UsbAttachment* a) {
    *a = UsbAttachment();
    DIR* d = opendir(kUsbDevices);
    while (d) {
        dirent* e = readdir(d);
        if (!e) break;
        std::string dev = std::string(kUsbDevices) + "/" + e->d_name;
        std::string serial;
        // Names with a colon are interfaces, such as 3-1:1.0, not devices. The serial number
        // contains our process id, which tells this gadget from another fwsim's.
        if (std::strchr(e->d_name, ':') == nullptr && SimReadLine(dev + "/serial", &serial) &&
            serial == g->serial) {
            a->device = dev;
        }
    }
    if (d) closedir(d);
    if (a->device.empty()) return;
    // For device 3-1 this gives .../3-1/3-1:1.0, interface 0 of configuration 1.
    std::string interface = a->device + "/" + a->device.substr(a->device.rfind('/') + 1) + ":1.0";
    char target[256];
    // readlink adds no terminator, so one byte is kept back for it. Without a driver the link is
    // missing and a->driver stays empty.
    ssize_t n = readlink((interface + "/driver").c_str(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        const char* slash = std::strrchr(target, '/');
        a->driver = slash ? slash + 1 : target;
    }
    std::string host, scsiTarget, device;
    // Each level appears only after the one above it, so an early return means "not yet" and
    // leaves the later fields empty or false.
    if (!SimOnlyEntry(interface, "host", &host)) return;
    a->scsiHost = true;
    std::string hostDir = interface + "/" + host;
    if (!SimOnlyEntry(hostDir, "target", &scsiTarget)) return;
    std::string targetDir = hostDir + "/" + scsiTarget;
    // SCSI devices are named after their host's number: host6 gives "6:", which matches 6:0:0:0.
    std::string number = host.substr(4) + ":";
    if (!SimOnlyEntry(targetDir, number.c_str(), &device)) return;
    a->scsiDevice = true;
    std::string deviceDir = targetDir + "/" + device;
    // Either node may still be missing; the caller judges by a->sg and a->sr, not by a result from
    // here.
    SimOnlyEntry(deviceDir + "/scsi_generic", "sg", &a->sg);
    SimOnlyEntry(deviceDir + "/block", "sr", &a->sr);
}

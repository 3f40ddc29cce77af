// SPDX-License-Identifier: MIT
// Inside sim/: fwsim --serve-usb's USB gadget (sim/usb_gadget.cpp), for the
// serving loop (sim/usb_serve.cpp).  A composite gadget of its own in
// configfs with one FunctionFS function: a mass-storage interface
// (Bulk-Only Transport, SCSI transparent command set) whose two bulk
// endpoints fwsim serves itself; bound to the machine's first USB device
// controller, it is plugged into the machine's own USB bus (dummy_hcd's
// where there is no real controller), where usb-storage takes it.
#pragma once
#include <cstdint>
#include <string>

struct UsbGadget {
    uint16_t vendor, product;
    std::string name;                 // fwsim_PID: the gadget's and the function's
    std::string dir;                  // usb_gadget/NAME
    std::string function;             // NAME/functions/ffs.NAME
    std::string config;               // NAME/configs/c.1
    std::string link;                 // c.1/ffs.NAME
    std::string mount;                // the FunctionFS mount point, in /run/fwsim
    std::string record;               // /run/fwsim/NAME: what was made, for a user to clean up after a kill
    std::string serial;               // the device's serial number: how we find it in sysfs
    std::string udc;                  // the controller bound
    bool dirMade, stringsMade, configMade, configStringsMade, functionMade, linked, mountMade,
        mounted, bound;
    int ep0, in, out;                 // the control endpoint, Bulk-In, Bulk-Out
};

// Names the reason the kernel cannot take a gadget; 0 when everything is there.
int UsbCheckKernel();
// The gadget up to its endpoints: configfs directories, FunctionFS mounted,
// descriptors written, endpoints open.  0 done; 1 with its message.
int UsbMakeGadget(UsbGadget* g);
// Binds the gadget to the first controller: the kernel then enumerates it.
int UsbBindGadget(UsbGadget* g);
// Unbinds the gadget (the kernel's side unplugs it); 0 done.
int UsbUnbindGadget(UsbGadget* g);
// Closes the endpoints and removes everything made; 0 when all of it went.
int UsbRemoveGadget(UsbGadget* g);

// Where the kernel's side shows the device, once it has enumerated it.
struct UsbAttachment {
    std::string device;               // /sys/bus/usb/devices/N-M
    std::string driver;               // the interface's driver (usb-storage, uas), or empty
    std::string sg, sr;               // sgN, srN once the SCSI device has them
    bool scsiHost, scsiDevice;        // the driver's SCSI host, a device on it
};
// What is there so far.
void UsbFindAttachment(const UsbGadget* g, UsbAttachment* a);

// SPDX-License-Identifier: MIT
// Inside sim/: fwsim --serve's set-up in the kernel's SCSI target through
// configfs (sim/configfs.cpp), for the serving loop (sim/serve.cpp), and
// the helpers --serve-usb (sim/usb_serve.cpp, sim/usb_gadget.cpp) shares.
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

// What fwsim created, to take it down again.
struct ServeSetup {
    std::string hba, device;          // core/user_N and core/user_N/NAME
    std::string fabric;               // loopback
    std::string wwn, tpg, lun, link;  // loopback/naa..., tpgt_1, lun/lun_0, lun_0/drive
    bool hbaMade, deviceMade, fabricMade, wwnMade, tpgMade, nexusMade, lunMade, linked;
    int uio;
    uint8_t* area;
    size_t areaSize;
    std::string scsiAddress;          // H:C:T:L
};

// The directory of fwsim's records.
extern const char kSimRecordDir[];
// kSimRecordDir, opened, when it is a real directory of ours that no one
// else can write; else -1, and a line saying that what is not recorded in it.
int SimOpenRecordDir(const char* what);

bool SimExists(const std::string& path);
// The first line of a small sysfs or configfs file, without its newline.
bool SimReadLine(const std::string& path, std::string* line);
// Writes text to a configfs attribute; 0 done, else errno.
int SimWriteAttribute(const std::string& path, const std::string& text);
// mkdir, *made set; 0 done, 1 with its message.
int SimMakeDir(const std::string& dir, bool* made);
// rmdir of what SimMakeDir made (when *made; *made cleared); 0 done or
// nothing made, 1 with its message.
int SimRemoveMade(bool* made, const std::string& dir);
// SimWriteAttribute; 0 done, 1 with its message.
int SimWrite(const std::string& path, const std::string& text);
// A module a service needs: its name in /sys/module, what it does for the
// service, the command that loads it.
struct SimModule {
    const char* name;
    const char* role;
    const char* fix;
};
// The first of the modules that is not loaded, said as "fwsim: module NAME
// (ROLE) is not loaded: FIX"; 0 when all are, else 1.
int SimCheckModules(const SimModule* modules, size_t count);
// The signals that end a service: every one that would end the process
// from outside but SIGPIPE, held (blocked) from now on so that only the
// service's own waits take them; SIGPIPE is ignored, so that a closed
// standard output does not end fwsim before it has taken its devices down.
void SimHoldStopSignals(sigset_t* stops);

// The one name in dir (sysfs: scsi_generic/, block/) that begins with prefix.
bool SimOnlyEntry(const std::string& dir, const char* prefix, std::string* name);

// Names the reason the kernel cannot take a backstore; 0 when everything is there.
int SimCheckKernel();
// The backstore: an HBA of our own, the device in it, configured and
// enabled; then its UIO device, mapped.  0 done, 1 with its message.
int SimMakeBackstore(ServeSetup* u, uint32_t syncSeconds);
// The loopback target: a WWN and TPG of our own with a nexus, and the LUN
// directory (the link that attaches the backstore comes later).
int SimMakeLoopback(ServeSetup* u);
// The kernel's SCSI address of our LUN (tcm_loop shows "host:0:target").
bool SimScsiAddress(ServeSetup* u);
// Removes what was made after the link, last made first; 0 when all of it went.
int SimRemoveSetup(ServeSetup* u);

// The SCSI pass-through where there is none (the simulated drive, test
// devices, other systems): every device is refused with one line.
#include "platform/sg.h"

#include "platform/platform.h"

int SgOpen(const char* path, SgDevice* device) {
    device->fd = -1;
    device->asynchronous = 0;
    device->inFlight = 0;
    device->packId = 0;
    Print("can't open device %s: SCSI generic devices are not available here\n", path);
    return 1;
}

void SgClose(SgDevice* device) { device->fd = -1; }

int SgDropPrivileges() { return 0; }

// Never reached: no device opens.
int SgStart(SgDevice*, SgRequest* request) {
    request->outcome = kSgNotSent;
    request->moved = 0;
    request->senseLength = 0;
    request->error = 0;
    return 1;
}

int SgWait(SgDevice*, SgRequest*, int) { return 1; }

int SgListDevices(SgNodeInfo*, int) {
    Print("SCSI generic devices are not available here\n");
    return -1;
}

// The transport through the kernel: packet commands to a drive that a
// kernel driver owns, by the SCSI generic pass-through (platform/sg.h),
// behind the transport seam (atapi/transport.h).
#pragma once

// Opens the drive at path (/dev/sgN, or /dev/srN and the SG node behind it)
// and makes it the transport of every packet command that follows; from
// then on SIGINT, SIGTERM, SIGHUP and SIGQUIT are held to the end of the
// run.  0 opened; 1 not, with its line printed.
//
// On the way through the kernel: the kernel's time-out is the command's own
// (ticks of 1/100 s; at least 20 s when data go to the drive); while the
// command is in flight a key ends the run ("user break", the request left
// to the kernel); lengths are the transfer length less the residual; a
// CHECK CONDITION brings the sense the kernel fetched; a time-out, an abort,
// a device that went away and a transport error each print one line and end
// the command as a failure.
int OpenSgTransport(const char* path);
// Closes the drive; the IDE registers are the transport again.
void CloseSgTransport();

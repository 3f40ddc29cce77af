// What fwopx says first and on a rejected command line, as the tests of
// every front end expect it, byte for byte.
#pragma once

// The banner, first in every run.
inline constexpr char kBannerText[] = "Flash Write for OPX4DISC 980402\n";

// The usage text after "usage:NAME ".
inline constexpr char kUsageAfterName[] =
    "[-options ...] F/WFile BootFile HeaderFile\n"
    "-P:Primary -S:Secondary or -$xxx:ide port base address  default:Secondary\n"
    "-M:Master -L:sLave  default:Master\n"
    "-C:\"*.MOT\" -> \"*.BIN\" Convert only\n"
    "-Ofile:Odc file name\n"
    "-Dfile:Dsc file name\n"
    "-Ux:LUN  default:0\n"
    "-A:set ControlByte 'A' and offset 0\n"
    "-.:debug mode\n";

// SPDX-License-Identifier: MIT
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

// The three sum lines of the samples' FW.MOT and BOOT.MOT (samples/), the
// same on every build; worked out once outside fwopx, so that a fault in
// the sums cannot agree with itself.
inline constexpr char kSampleSums[] =
    "sum:5C22(800-BFD)\n"
    "sum:61F2(C00-FFD)\n"
    "sum:8816(1010-1FFFF)\n";

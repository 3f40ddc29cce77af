// SPDX-License-Identifier: MIT
// The two sense-text functions of libsgutils2 (sg3_utils), for the Windows
// build, which has no such library: platform/windows/windows_sense.cpp gives the
// same texts from a table made from the library at build time.
#pragma once

char* sg_get_sense_key_str(int sense_key, int buff_len, char* buff);
char* sg_get_asc_ascq_str(int asc, int ascq, int buff_len, char* buff);

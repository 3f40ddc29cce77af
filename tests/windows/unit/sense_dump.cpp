// SPDX-License-Identifier: MIT
// Every sense text of sg_get_sense_key_str and sg_get_asc_ascq_str, one a
// line: built against libsgutils2 on Linux and against the Windows build's
// table, whose outputs must be equal (tests/windows).
#include <scsi/sg_lib.h>

#include <cstdio>
#include <initializer_list>

int main() {
    char text[256];
    for (int key = -1; key <= 17; ++key)
        std::printf("key %d: %s\n", key, sg_get_sense_key_str(key, sizeof text, text));
    for (int asc = 0; asc < 256; ++asc)
        for (int ascq = 0; ascq < 256; ++ascq)
            std::printf("%02X/%02X: %s\n", asc, ascq, sg_get_asc_ascq_str(asc, ascq, sizeof text, text));
    // Cut to the buffer, as snprintf cuts.
    for (int size : {1, 10, 19}) {
        std::printf("%d: %s|", size, sg_get_asc_ascq_str(0x26, 0x00, size, text));
        std::printf("%s\n", sg_get_sense_key_str(5, size, text));
    }
    return 0;
}

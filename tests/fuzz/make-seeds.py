#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/).

The seeds are small inputs made here, one for each shape of input a reader
meets: well-formed files, the usual faults, the edges of the buffers.  Run it
again after changing it; the files it writes are committed.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def srec(kind, address, payload):
    alen = {"1": 2, "2": 3, "3": 4}[kind]
    body = address.to_bytes(alen, "big") + bytes(payload)
    count = len(body) + 1
    checksum = (~(count + sum(body))) & 0xFF
    return "S%s%02X%s%02X\n" % (kind, count, body.hex().upper(), checksum)


HEAD = "S00E000066776F7078206669726D77E1\n"

# ---- LoadImageFile --------------------------------------------------------
put("fuzz_image", "srec-s1", HEAD + srec("1", 0x1000, range(16)) + srec("1", 0x1010, b"\xAA" * 8) + "S9030000FC\n")
put("fuzz_image", "srec-s2-s3", HEAD + srec("2", 0x011800, b"odc data") + srec("3", 0x00019F00, b"dsc data") + "S804000000FB\n")
put("fuzz_image", "srec-crlf", (HEAD + srec("1", 0x0800, [0x12, 0x34]) + "S9030000FC\n").replace("\n", "\r\n"))
put("fuzz_image", "srec-last-byte", HEAD + srec("2", 0x020FF0, range(16)))
put("fuzz_image", "srec-overflow", HEAD + srec("2", 0x020FF1, range(16)))
put("fuzz_image", "srec-empty-record", HEAD + "S1030000FC\n")
put("fuzz_image", "srec-s5", HEAD + "S5030001FB\n")
put("fuzz_image", "srec-empty-line", HEAD + srec("1", 0x2000, b"ab") + "\n")
put("fuzz_image", "srec-after-s9", HEAD + "S9030000FC\n" + srec("1", 0x3000, b"late"))
put("fuzz_image", "srec-nonhex", HEAD + "S107100012zz34\n")
put("fuzz_image", "srec-short-count", HEAD + "S1011000\n")
put("fuzz_image", "srec-long-line", HEAD + "S1" + "F" * 600 + "\n")
put("fuzz_image", "srec-ctrlz", HEAD + srec("1", 0x10, b"x") + "\x1a" + "garbage\n")
put("fuzz_image", "srec-lower-header", HEAD.lower())
put("fuzz_image", "binary-small", bytes(range(256)) * 4)
put("fuzz_image", "binary-s0-06", "S0060000484452\n" + srec("1", 0, b"bin"))

# ---- LoadDscFile / LoadOdcFile (first byte: odd Dsc, even Odc) -------------
# ---- LoadImageFile against the reading by the record format ----------------
# A header line with a right checksum: the files are sound but for their faults.
GOOD_HEAD = "S00E00004F50583444495343204657E6\n"
put("fuzz_records", "sound", GOOD_HEAD + srec("1", 0x1000, range(16)) + srec("2", 0x1010, b"\x55" * 32) + "S804000000FB\n")
put("fuzz_records", "count-ff", GOOD_HEAD + srec("3", 0x1000, bytes(250)) + srec("1", 0x2000, bytes(252)) + "S9030000FC\n")
put("fuzz_records", "joined", GOOD_HEAD + srec("1", 0x1000, range(16))[:-1] + srec("1", 0x1010, range(16)) + "S9030000FC\n")
put("fuzz_records", "small-count", GOOD_HEAD + "S102FD00" + srec("1", 0x1000, range(32))[8:] + "S9030000FC\n")
put("fuzz_records", "after-end", GOOD_HEAD + "S9030000FC\n" + srec("1", 0x1000, range(16)))
# Over two of the reader's 32 KiB pieces, with CR LF line ends.
put("fuzz_records", "pieces", (GOOD_HEAD + "".join(srec("2", 0x1000 + 32 * i, bytes([i & 0xFF]) * 32) for i in range(860)) + "S804000000FB\n").replace("\n", "\r\n"))

put("fuzz_window", "dsc", b"\x01" + bytes(range(64)))
put("fuzz_window", "odc", b"\x00" + b"ODC" * 40)
put("fuzz_window", "dsc-empty", b"\x01")

# ---- ReadHeaderFile -------------------------------------------------------
put("fuzz_header", "four-lines", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.00\n980402\n")
put("fuzz_header", "last-without-lf", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.00\n980")
put("fuzz_header", "crlf", "OPXMEDIA\r\nDVD-ROM OPX4DISC\r\n1.00\r\n980402\r\n")
put("fuzz_header", "fifth-empty", "A\nB\nC\nD\n\n")
put("fuzz_header", "three-lines", "A\nB\nC\n")
put("fuzz_header", "long-lines", "V" * 45 + "\n" + "P" * 35 + "\n" + "R" * 18 + "\n" + "4" * 300 + "\n")
put("fuzz_header", "line-of-511", "A\nB\nC\n" + "D" * 600 + "\n")
put("fuzz_header", "ctrlz", "A\nB\nC\nD\n\x1aE\nF\n")
put("fuzz_header", "nul", "AB\x00CD\n\nrev\n123\n")

# ---- ParseCommandLine (arguments separated by NUL, program path first) ----
# ---- JsonEscape and JsonParse ----------------------------------------------
put("fuzz_json", "record", '{"json_format_version":1,"time":"2027-01-03T20:08:01Z","command":["fwopx","FW.MOT"],'
    '"drive_before":null,"steps":[{"name":"WriteMicrocodeCommand","result":"failed","elapsed_hundredths":2,'
    '"sense":{"key":3,"asc":12,"ascq":0,"text":"Medium Error: Write error"}}],"exit_status":1}')
put("fuzz_json", "escapes", '"q\\" b\\\\ \\u0001 \\u00ff \\ud83d\\ude00 \\n"')
put("fuzz_json", "bytes", b"F\"W\x01\x1b\xc3\xa9\xff\xed\xa0\x80.MOT")
put("fuzz_json", "deep", "[" * 33 + "]" * 33)
put("fuzz_json", "numbers", "[0,-0,9223372036854775807,-9223372036854775808,1.5,01]")


def args(*a):
    return "\0".join(a)

put("fuzz_cmdline", "update", args("fwopx", "FW.MOT", "BOOT.MOT", "HEADER.TXT"))
put("fuzz_cmdline", "convert", args("C:\\UTIL\\FLASH.EXE", "-C", "FW.MOT", "BOOT.MOT"))
put("fuzz_cmdline", "options", args("", "-$1f0", "-A", "-E1", "-U3", "-dboot.dsc", "-Oodc.bin", "-.", "-,", "a", "b", "c"))
put("fuzz_cmdline", "channel", args("x", "/P", "-L", "-M", "-S", "f", "b", "h", "extra"))
put("fuzz_cmdline", "bad", args("fwopx", "-E2", "-", "/", "-U", "-$", "-PM", "-E"))

# ---- the transport ----------------------------------------------------------
# operation, flags, key tick (2), keys, port base (2), packet (12),
# time-out (2), buffers (bit 0 out, bit 1 in), out capacity (2), out length
# (2, only when the capacity is not 0), in capacity (2), tail (2), then the
# register values in the order the transport reads them.
def transport(operation, flags, packet, regs, timeout=1000, which=3,
              out_capacity=1072, out_length=1072, in_capacity=100, tail=1024,
              press=0, keys=0, base=0x170):
    b = bytes([operation, flags]) + struct.pack(">HBH", press, keys, base)
    b += bytes(packet).ljust(12, b"\0")
    b += struct.pack(">HB", timeout, which)
    b += struct.pack(">H", out_capacity)
    if out_capacity:
        b += struct.pack(">H", out_length)
    b += struct.pack(">HH", in_capacity, tail - 1)
    return b + bytes(regs)


FREE, DATA, DONE, CHECK = 0x50, 0x58, 0x50, 0x51
INQUIRY = [0x12, 0, 0, 0, 36]
WRITE = [0xEA, 0, 0, 0, 0x10, 0, 0, 0x04, 0x30]

def words(n, value=0x41):
    return [value] * n

# data-in of 18 bytes, then done
put("fuzz_transport", "data-in", transport(0, 0, INQUIRY, [FREE, DATA, DATA, 0x02, DATA, 0, 18] + words(18) + [DONE]))
# data-out of 1072 bytes in one block, then done
put("fuzz_transport", "data-out", transport(0, 0, WRITE, [FREE, DATA, DATA, 0x00, DATA, 0x04, 0x30, DONE]))
# check condition, then REQUEST SENSE with 18 bytes of sense data
sense = [0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x26, 0x00, 0, 0, 0, 0]
put("fuzz_transport", "check-sense", transport(0, 0, WRITE, [FREE, DATA, CHECK, FREE, DATA, DATA, 0x02, DATA, 0, 18] + sense + [DONE]))
# no device: the bus floats
put("fuzz_transport", "no-device", transport(0, 0, INQUIRY, []))
# odd statuses once BSY clears
put("fuzz_transport", "odd-status", transport(0, 0, INQUIRY, [FREE, DATA, 0x80, 0x80, 0x59]))
# debug mode, the drive stays busy, a key ends the wait
put("fuzz_transport", "debug-key", transport(0, 1 | 8, INQUIRY, [FREE, DATA, DATA, 0x02] + [0x80] * 40, press=300, keys=2))
# debug mode, the drive drops off the bus in the data phase: only the late
# key (after the input is used up) ends the wait
put("fuzz_transport", "debug-late-key", transport(0, 1, INQUIRY, [FREE, DATA, DATA, 0x02, DATA, 0, 4, 1, 2, 3, 4]))
# dry run
put("fuzz_transport", "dry-run", transport(0, 2, INQUIRY, []))
# the clock passes midnight while the drive is busy
put("fuzz_transport", "midnight", transport(0, 0x10, INQUIRY, [FREE, DATA] + [0x80] * 64, press=20))
# the vendor commands: Program Change, the last chunks of Write and Read,
# Synchronize
put("fuzz_transport", "program-change", transport(1, 0, [], [FREE, DATA, DATA, 0x00, DATA, 0, 8, DONE]))
put("fuzz_transport", "write-last", transport(2, 0, [], [FREE, DATA, DATA, 0x00, DATA, 0x04, 0x30, DONE] * 2, tail=1500))
read_reply = [FREE, DATA, DATA, 0x02, DATA, 0x04, 0x30] + words(1072 * 2 // 2) + [DONE]
put("fuzz_transport", "read-last", transport(3, 0, [], read_reply, tail=1024))
put("fuzz_transport", "synchronize", transport(4, 0, [], [FREE, DATA] + [0x80] * 30 + [DONE]))

# ---- fwsim --serve's TCM-User ring ------------------------------------------
# Input: flags (bit 0: a valid mailbox), ring size - 112 (16 bits), head (32
# bits), tail / 8, then the shared area: mailbox (128 bytes), ring, data.
RING_AT, RING = 128, 1024
DATA_AT = RING_AT + RING


def ring_input(entries, head, tail=0):
    area = bytearray(DATA_AT + 256)
    for at, entry in entries:
        area[RING_AT + at:RING_AT + at + len(entry)] = entry
    return bytes([1]) + struct.pack("<HIB", RING - 112, head, tail // 8) + bytes(area)


def cmd_entry(at, cmd_id, cdb, iovecs):
    base = max(48 + 16 * len(iovecs), 112)
    size = base + ((len(cdb) + 7) & ~7)
    e = bytearray(size)
    struct.pack_into("<IHBB", e, 0, size | 1, cmd_id, 0, 0)
    struct.pack_into("<IIIQ", e, 8, len(iovecs), 0, 0, RING_AT + at + base)
    for i, (offset, length) in enumerate(iovecs):
        struct.pack_into("<QQ", e, 48 + 16 * i, DATA_AT + offset, length)
    e[base:base + len(cdb)] = cdb
    return e


def tmr_entry(ids):
    size = (32 + 2 * len(ids) + 7) & ~7
    e = bytearray(size)
    struct.pack_into("<IHBB", e, 0, size | 2, 0, 0, 0)
    e[8] = 1
    struct.pack_into("<I", e, 12, len(ids))
    for i, cmd_id in enumerate(ids):
        struct.pack_into("<H", e, 32 + 2 * i, cmd_id)
    return e


inquiry = cmd_entry(0, 1, bytes([0x12, 0, 0, 0, 36, 0]), [(0, 36)])
put("fuzz_ring", "inquiry", ring_input([(0, inquiry)], len(inquiry)))
write = cmd_entry(len(inquiry), 2, bytes([0xEA, 0, 0, 0, 0x10, 0, 0, 0, 0x40, 0]), [(0, 16), (64, 48)])
tmr = tmr_entry([2])
put("fuzz_ring", "two-and-abort", ring_input([(0, inquiry), (len(inquiry), write), (len(inquiry) + len(write), tmr)],
                                             len(inquiry) + len(write) + len(tmr)))
pad = bytearray(16)
struct.pack_into("<I", pad, 0, 16)
put("fuzz_ring", "pad-wrap", ring_input([(RING - 16, pad), (0, inquiry)], len(inquiry), RING - 16))

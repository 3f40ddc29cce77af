#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots the test machine once and keeps its console transcript.
#
#   run-qemu.sh WORK SOURCE_DIR SAMPLES_DIR INIT FWOPX FWID SELFTEST [OPTION...]
#
# Options, for boots other than the legacy-port one:
#   --cases FILE       the cases to run (default: cases.txt beside this script)
#   --modules "A B"    kernel modules the guest loads before the cases, with
#                      all they depend on (modules.sh; the modules of the
#                      installed kernel whose image is booted)
#   --hard-disk        a 4 MiB raw disk image at the primary master: an
#                      ext4 file system (mkfs.ext4) holding the two sample
#                      inputs, WORK/disk.img
#   --file SRC=DEST    one more file for the initramfs (DEST: its path there)
#   --link PATH=TARGET a symbolic link in the initramfs
#   --share TAG=DIR    a host directory shared read-only over virtio-9p, for
#                      the guest to mount with source TAG (DIR: absolute, or
#                      under WORK)
#   --prepare SCRIPT   runs "bash SCRIPT WORK" before the boot; its exit
#                      status 77 says that a tool it needs is missing
#   --memory MB        the machine's memory (default 256)
#   --seconds N        how long the machine may run (default 100)
#   --qemu ARG         one more argument for qemu-system-x86_64
#
# WORK receives everything: the ELF kernel taken out of the installed
# Debian bzImage (booted through its PVH entry), an ISO 9660 disc of known
# content for the CD-ROM drive, the initramfs (our /init, the three static
# programs, the samples, the disc image and cases.txt), the raw serial
# console (console.log), the transcript without CRs (transcript.txt) and
# the checksum lines of the samples as fwopx prints them on this host
# (sums.txt).  The PC is QEMU's "pc" board: PIIX IDE, the disc at the
# secondary master; without options nothing else is on either channel and
# no kernel module is loaded.
#
# Exit status 0 when the machine ran every case and powered off; 77 (skip)
# when a tool is missing outside CI; 1 otherwise.  Under CI=true a missing
# tool fails.
set -u
work=$1 source_dir=$2 samples_dir=$3 init=$4 fwopx=$5 fwid=$6 selftest=$7
here=$(cd "$(dirname "$0")" && pwd)
shift 7
cases=$here/cases.txt modules="" hard_disk=0 extra_files=() links=() shares=() prepare=""
memory=256 seconds=100 qemu_args=()
while [ $# -gt 0 ]; do
    case $1 in
        --cases) cases=$2; shift 2 ;;
        --modules) modules=$2; shift 2 ;;
        --hard-disk) hard_disk=1; shift ;;
        --file) extra_files+=("$2"); shift 2 ;;
        --link) links+=("$2"); shift 2 ;;
        --share) shares+=("$2"); shift 2 ;;
        --prepare) prepare=$2; shift 2 ;;
        --memory) memory=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --qemu) qemu_args+=("$2"); shift 2 ;;
        *) echo "qemu: unknown option $1"; exit 1 ;;
    esac
done
# The sample inputs the fwopx cases of cases.txt use.
sample_fw=FW.MOT sample_boot=BOOT.MOT

mkdir -p "$work"
rm -f "$work/transcript.txt" "$work/skipped" "$work/sums.txt"

fail() { echo "qemu: $*"; exit 1; }

kernel_image() {
    if [ -n "${FWOPX_QEMU_KERNEL:-}" ]; then echo "$FWOPX_QEMU_KERNEL"; return; fi
    ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1
}

missing_tools() {
    local t m=()
    for t in qemu-system-x86_64 cpio xorriso xz od; do
        command -v "$t" >/dev/null 2>&1 || m+=("$t")
    done
    if [ "$hard_disk" = 1 ]; then
        PATH=$PATH:/usr/sbin:/sbin command -v mkfs.ext4 >/dev/null 2>&1 || m+=(mkfs.ext4)
    fi
    local k; k=$(kernel_image)
    [ -n "$k" ] && [ -r "$k" ] || m+=("kernel (/boot/vmlinuz-*)")
    echo "${m[*]}"
}

# The tools, then the --prepare script: what is missing is installed as
# root, fails under CI and skips the boot otherwise.
check_tools() {
    missing=$(missing_tools)
    [ -n "$missing" ] || [ -z "$prepare" ] && return
    bash "$prepare" "$work"
    case $? in
        0) ;;
        77) missing="what $(basename "$prepare") needs" ;;
        *) fail "$(basename "$prepare") failed" ;;
    esac
}
check_tools
if [ -n "$missing" ] && [ "$(id -u)" = 0 ]; then
    echo "qemu: missing $missing; installing the test packages"
    bash "$source_dir/tests/install-deps.sh"
    check_tools
fi
if [ -n "$missing" ]; then
    if [ "${CI:-}" = true ]; then fail "missing $missing"; fi
    echo "qemu: missing $missing; skipped (tests/install-deps.sh installs it as root)"
    touch "$work/skipped"
    exit 77
fi
for f in "$init" "$fwopx" "$fwid" "$selftest"; do [ -x "$f" ] || fail "not built: $f"; done
for f in "$sample_fw" "$sample_boot" HEADER.TXT; do
    [ -f "$samples_dir/$f" ] || fail "no sample $samples_dir/$f"
done

# --- the kernel: the ELF image inside the bzImage, for the PVH entry -------
bzimage=$(kernel_image)
kernel=$work/vmlinux
stamp="$bzimage $(stat -c '%s %Y' "$bzimage")"
if [ ! -s "$kernel" ] || [ "$(cat "$work/vmlinux.stamp" 2>/dev/null)" != "$stamp" ]; then
    # Boot protocol header: setup sectors at 0x1F1; offset and length of the
    # compressed payload, counted from the protected-mode code, at 0x248.
    setup=$(od -An -tu1 -j $((0x1F1)) -N1 "$bzimage" | tr -d ' ')
    [ "$setup" = 0 ] && setup=4
    offset=$(od -An -tu4 -j $((0x248)) -N4 "$bzimage" | tr -d ' ')
    length=$(od -An -tu4 -j $((0x24C)) -N4 "$bzimage" | tr -d ' ')
    start=$(( (setup + 1) * 512 + offset ))
    payload=$work/payload
    tail -c +$((start + 1)) "$bzimage" | head -c "$length" > "$payload"
    rm -f "$kernel"
    for unpack in "xz -dc --single-stream" "zstd -dcq" "gzip -dc"; do
        $unpack < "$payload" > "$kernel.new" 2>/dev/null
        if [ "$(head -c 4 "$kernel.new" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
            mv "$kernel.new" "$kernel"
            break
        fi
    done
    rm -f "$payload" "$kernel.new"
    if [ -s "$kernel" ]; then
        echo "$stamp" > "$work/vmlinux.stamp"
    else
        echo "qemu: no ELF kernel inside $bzimage; booting the bzImage itself"
        kernel=$bzimage
    fi
fi

# The release of a kernel image: from its name (vmlinuz-VERSION), or from
# the version string its boot protocol header points to (0x20E).
kernel_version() {
    local name; name=$(basename "$1")
    if [ "${name#vmlinuz-}" != "$name" ] && [ -d "/lib/modules/${name#vmlinuz-}" ]; then
        echo "${name#vmlinuz-}"
        return
    fi
    local at; at=$(od -An -tu2 -j $((0x20E)) -N2 "$1" | tr -d ' ')
    tail -c +$((at + 0x200 + 1)) "$1" | head -c 200 | tr '\0' '\n' | head -n 1 | cut -d' ' -f1
}

# --- the disc: ISO 9660 with a known file --------------------------------
rm -rf "$work/disc" && mkdir -p "$work/disc"
echo "fwopx test disc" > "$work/disc/README.TXT"
yes "fwopx test disc 0123456789abcdefghijklmnopqrstuvwxyz" | head -c 131072 > "$work/disc/PATTERN.BIN"
SOURCE_DATE_EPOCH=0 xorriso -as mkisofs -quiet -V FWOPX_TEST -o "$work/disc.iso" "$work/disc" \
    >"$work/xorriso.log" 2>&1 || fail "xorriso failed, see $work/xorriso.log"

# --- the initramfs --------------------------------------------------------
root=$work/root
rm -rf "$root" && mkdir -p "$root/bin" "$root/data" "$root/dev" "$root/run"
install_binary() {
    if command -v strip >/dev/null 2>&1; then strip -o "$2" "$1"; else cp "$1" "$2"; fi
}
install_binary "$init" "$root/init"
install_binary "$fwopx" "$root/bin/fwopx"
install_binary "$fwid" "$root/bin/fwid"
install_binary "$selftest" "$root/bin/atapi_selftest"
find "$samples_dir" -maxdepth 1 -type f -exec cp {} "$root/data/" \;
cp "$work/disc.iso" "$root/data/disc.iso"
cp "$cases" "$root/cases"
for pair in ${extra_files[@]+"${extra_files[@]}"}; do
    mkdir -p "$root/$(dirname "${pair#*=}")"
    cp "${pair%%=*}" "$root/${pair#*=}" || fail "cannot copy ${pair%%=*}"
done
for pair in ${links[@]+"${links[@]}"}; do
    mkdir -p "$root/$(dirname "${pair%%=*}")"
    ln -s "${pair#*=}" "$root/${pair%%=*}" || fail "cannot link ${pair%%=*}"
done
if [ -n "$modules" ]; then
    version=$(kernel_version "$bzimage")
    # shellcheck disable=SC2086  # the list is words
    bash "$here/modules.sh" "/lib/modules/$version" "$root" $modules || fail "modules for $version"
fi
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) > "$work/initramfs.cpio" \
    || fail "cpio failed"

# --- the checksum lines of the samples, from a conversion on this host ----
sums=$work/sums
rm -rf "$sums" && mkdir -p "$sums"
cp "$samples_dir/$sample_fw" "$samples_dir/$sample_boot" "$sums/"
(cd "$sums" && "$fwopx" -C "$sample_fw" "$sample_boot" </dev/null) > "$sums/out.txt"
grep '^sum:' "$sums/out.txt" > "$work/sums.txt" || fail "no sum: lines from fwopx -C on the samples"

# --- the boot ---------------------------------------------------------------
rm -f "$work/console.log"
drives=(-cdrom "$work/disc.iso")
if [ "$hard_disk" = 1 ]; then
    rm -rf "$work/disk.img" "$work/disk"
    mkdir -p "$work/disk"
    cp "$samples_dir/$sample_fw" "$samples_dir/$sample_boot" "$work/disk/"
    truncate -s 4M "$work/disk.img"
    PATH=$PATH:/usr/sbin:/sbin mkfs.ext4 -q -F -d "$work/disk" "$work/disk.img" >"$work/mkfs.log" 2>&1 \
        || fail "mkfs.ext4 failed, see $work/mkfs.log"
    drives+=(-drive "file=$work/disk.img,format=raw,if=ide,index=0,media=disk")
fi
for pair in ${shares[@]+"${shares[@]}"}; do
    dir=${pair#*=}
    [ "${dir#/}" = "$dir" ] && dir=$work/$dir
    [ -d "$dir" ] || fail "no directory $dir to share"
    drives+=(-virtfs "local,path=$dir,mount_tag=${pair%%=*},security_model=none,readonly=on")
done
t0=$(date +%s%N)
timeout "$seconds" qemu-system-x86_64 -M pc -m "$memory" -smp 1 -nodefaults -no-user-config \
    -display none -no-reboot -serial "file:$work/console.log" \
    -kernel "$kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 quiet loglevel=1 panic=-1" \
    "${drives[@]}" ${qemu_args[@]+"${qemu_args[@]}"} </dev/null >"$work/qemu.log" 2>&1
qemu_status=$?
t1=$(date +%s%N)
echo "qemu: the machine ran $(( (t1 - t0) / 1000000 )) ms, exit status $qemu_status"
tr -d '\r' < "$work/console.log" > "$work/transcript.txt" 2>/dev/null
if [ "$qemu_status" != 0 ] || ! grep -q '^==== end$' "$work/transcript.txt"; then
    echo "qemu: the machine did not finish its cases; its console:"
    cat "$work/transcript.txt" 2>/dev/null
    echo "qemu: QEMU said:"
    cat "$work/qemu.log"
    rm -f "$work/transcript.txt"
    exit 1
fi
exit 0

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that the test suite needs and that a fresh
# machine may lack.  Runs as root through apt-get; as another user it only
# reports what is missing.  Safe to run again: present packages are skipped.
#
#   g++ cmake make     the build
#   libgtest-dev       GoogleTest, for the unit tests
#   srecord            srec_cat, the reference S-record converter
#   qemu-system-x86    the emulated PC whose IDE/ATAPI drive tests the real build
#   cpio xorriso       initramfs and ISO images for that PC
#   linux-image-amd64  the guest kernel
#   e2fsprogs          mkfs.ext4, e2fsck, debugfs: the guest's ext4 disk,
#                      made and read on the host
#   clang libclang-rt-14-dev  the fuzz build: clang and its fuzzer and
#                      sanitizer runtime
#   linux-libc-dev     the kernel's headers, linux/target_core_user.h for
#                      fwsim --serve (libc6-dev brings it as a rule)
#   mandoc             lints and renders the manual pages
#   dpkg-dev lintian   make package: dpkg-shlibdeps for the
#                      dependencies, and the Debian policy check of the .deb
#   g++-mingw-w64-x86-64  make windows: the cross compiler for 64-bit Windows
#   wine wine64        the Windows programs' tests, run under Wine
#   zip                make windows-package
#   util-linux         setpriv: a test runs fwid and fwopx as another user
#   libsgutils2-dev    sg3_utils' library: the texts of the drive's sense
#                      codes in the advice after a failure; the Windows
#                      build's table of them is made from it, and compared with it
set -u
packages=(g++ cmake make libgtest-dev srecord qemu-system-x86 cpio xorriso linux-image-amd64 e2fsprogs clang libclang-rt-14-dev linux-libc-dev mandoc dpkg-dev lintian g++-mingw-w64-x86-64 wine wine64 zip util-linux libsgutils2-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)"
  exit 0
fi
# Said before apt-get runs, so that what is about to change is on the screen.
echo "install-deps: about to install through apt-get: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# apt-get's own output goes to a log of this run (a new file, never one
# planted under a fixed name).
log=$(mktemp "${TMPDIR:-/tmp}/fwopx-apt-XXXXXX.log")
if ! apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  apt-get -o DPkg::Lock::Timeout=600 update >>"$log" 2>&1
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1 \
    || { echo "install-deps: apt-get failed, see $log"; exit 1; }
fi
rm -f "$log"
echo "install-deps: installed ${missing[*]}"
exit 0

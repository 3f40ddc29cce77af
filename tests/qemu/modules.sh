#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts kernel modules and everything they depend on into an initramfs tree,
# with the order the guest's /init loads them in.
#
#   modules.sh MODULES_DIR ROOT NAME...
#
# MODULES_DIR is /lib/modules/VERSION of the kernel the machine boots.
# Each NAME ("sr_mod", "sr-mod" is the same) is looked up in its
# modules.dep; a module built into the kernel (modules.builtin) needs no
# file and is left out.  The files go to ROOT/kmod/NAME.ko, unpacked
# when they are .ko.xz, .ko.zst or .ko.gz, and ROOT/modules lists them one a
# line, every module after all it depends on.  A NAME written "+NAME" is
# put in with its dependencies but left off the list: a case loads it later
# ("@load /kmod/NAME.ko").  Exit status 0, or 1 with a line saying
# what is missing.
set -u
modules_dir=$1 root=$2
shift 2

fail() { echo "modules: $*"; exit 1; }
[ -r "$modules_dir/modules.dep" ] || fail "no $modules_dir/modules.dep (package linux-image-amd64)"

declare -A path_of deps_of builtin placed
# modules.dep: "kernel/drivers/scsi/sr_mod.ko: kernel/drivers/cdrom/cdrom.ko ..."
while IFS= read -r line; do
    file=${line%%:*}
    base=${file##*/}
    name=${base%%.ko*}
    name=${name//-/_}
    path_of[$name]=$file
    deps_of[$name]=${line#*:}
done < "$modules_dir/modules.dep"
if [ -r "$modules_dir/modules.builtin" ]; then
    while IFS= read -r file; do
        base=${file##*/}
        name=${base%%.ko*}
        builtin[${name//-/_}]=1
    done < "$modules_dir/modules.builtin"
fi

mkdir -p "$root/kmod"
: > "$root/modules"

place() {  # place NAME [later]: its dependencies first, then the module itself
    local name=${1//-/_} later=${2:-} dep depname file target
    [ -n "${placed[$name]:-}" ] && return 0
    placed[$name]=1
    if [ -z "${path_of[$name]:-}" ]; then
        [ -n "${builtin[$name]:-}" ] && return 0
        fail "no module $name in $modules_dir"
    fi
    for dep in ${deps_of[$name]}; do
        depname=${dep##*/}
        depname=${depname%%.ko*}
        place "$depname" || return 1
    done
    file=$modules_dir/${path_of[$name]}
    target=$root/kmod/$name.ko
    case $file in
        *.ko.xz)  xz -dc < "$file" > "$target" ;;
        *.ko.zst) zstd -dcq < "$file" > "$target" ;;
        *.ko.gz)  gzip -dc < "$file" > "$target" ;;
        *)        cp "$file" "$target" ;;
    esac || fail "cannot unpack $file"
    [ -n "$later" ] || echo "/kmod/$name.ko" >> "$root/modules"
}

for name in "$@"; do
    case $name in
        +*) place "${name#+}" later || exit 1 ;;
        *) place "$name" || exit 1 ;;
    esac
done
exit 0

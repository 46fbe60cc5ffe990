#!/usr/bin/env bash
# Builds the boot image's real payload: a Linux 6.1 kernel for the QCA9563 test board (Debian's
# linux-source-6.1, ath79_defconfig plus qca9563.config) as a raw binary entered at 0x80060000,
# with qca9563-board.dtb appended and an initramfs holding init.c built in.
#
# Usage: build-linux-payload.sh [--rebuild] OUTFILE [WORKDIR]
#   WORKDIR (default /var/cache/bootimage-linux, never inside the repo) keeps the unpacked
#   kernel source and one finished payload per input hash; --rebuild ignores a cached payload.
#   LINUX_SOURCE_VERSION pins the Debian package version (default: apt's candidate).
# Reproducible: same inputs and toolchain, same bytes. Prints the payload's size and SHA-256.
set -euo pipefail

die() { echo "build-linux-payload: $*" >&2; exit 1; }

rebuild=0
if [ "${1:-}" = "--rebuild" ]; then rebuild=1; shift; fi
[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: build-linux-payload.sh [--rebuild] OUTFILE [WORKDIR]"
OUTFILE=$(realpath -m "$1")
W=$(realpath -m "${2:-/var/cache/bootimage-linux}")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCRIPT="$HERE/$(basename "${BASH_SOURCE[0]}")"
FRAGMENT="$HERE/qca9563.config"
DTS="$HERE/qca9563-board.dts"
INIT_SRC="$HERE/init.c"
INIT_LIST="$HERE/initramfs.list"
CROSS=mips-linux-gnu-

# The raw kernel is entered at its load address; the exception vectors fill the first 0x400.
LOAD_ADDR=0x80060000
VECTOR_FILL=0x400
FDT_MAGIC=d00dfeed
# Reserved behind the image by the kernel's linker script for MIPS_RAW_APPENDED_DTB.
DTB_SPACE=$((0x100000))

# Everything that ends up in the image must not depend on when, where or by whom it is built.
export KBUILD_BUILD_TIMESTAMP='Mon Jan  1 00:00:00 UTC 2024' KBUILD_BUILD_USER=bootimage \
       KBUILD_BUILD_HOST=bootimage KBUILD_BUILD_VERSION=1 SOURCE_DATE_EPOCH=1704067200
BUILD_ID=0x00112233445566778899aabbccddeeff00112233
export LC_ALL=C TZ=UTC

repo=$(git -C "$HERE" rev-parse --show-toplevel 2>/dev/null || true)
if [ -n "$repo" ]; then
  case "$W/" in "$(realpath "$repo")"/*) die "WORKDIR $W is inside the repo $repo";; esac
fi

need=""
for p in make gcc flex bison bc gcc-mips-linux-gnu binutils-mips-linux-gnu; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null
fi

mkdir -p "$W"
exec 9>"$W/.lock"
flock 9   # one build per work dir; a second caller waits and then finds the cached payload

version=${LINUX_SOURCE_VERSION:-$(apt-cache policy linux-source-6.1 | awk '/Candidate:/ {print $2}')}
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  apt-get update -qq
  version=$(apt-cache policy linux-source-6.1 | awk '/Candidate:/ {print $2}')
fi
[ -n "$version" ] && [ "$version" != "(none)" ] || die "no linux-source-6.1 package known to apt"

key=$( {
  sha256sum "$SCRIPT" "$FRAGMENT" "$DTS" "$INIT_SRC" "$INIT_LIST" | cut -d' ' -f1
  echo "linux-source-6.1 $version"
  ${CROSS}gcc --version | head -1
  ${CROSS}ld --version | head -1
} | sha256sum | cut -c1-16)
P="$W/payloads/$key"

report() {
  echo "payload: $OUTFILE"
  echo "  linux-source-6.1 $version, input hash $key, $1"
  echo "  size   $(stat -c %s "$OUTFILE") bytes (raw kernel $(stat -c %s "$P/vmlinux.bin") + dtb $(stat -c %s "$P/board.dtb"))"
  echo "  sha256 $(sha256sum "$OUTFILE" | cut -d' ' -f1)"
}

if [ "$rebuild" = 0 ] && [ -f "$P/payload.bin" ] && [ -f "$P/payload.sha256" ] &&
   [ "$(sha256sum "$P/payload.bin" | cut -d' ' -f1)" = "$(cat "$P/payload.sha256")" ]; then
  mkdir -p "$(dirname "$OUTFILE")"
  cp "$P/payload.bin" "$OUTFILE"
  report "cached"
  exit 0
fi
started=$(date +%s)

# Kernel source, unpacked once per package version; older trees are dropped.
S="$W/src-$version/linux-source-6.1"
if [ ! -f "$S/.unpacked" ]; then
  deb="$W/linux-source-6.1_${version/:/%3a}_all.deb"
  [ -f "$deb" ] || (cd "$W" && apt-get download "linux-source-6.1=$version" >/dev/null 2>&1) ||
    die "apt-get download linux-source-6.1=$version failed"
  find "$W" -maxdepth 1 -name 'src-*' ! -name "src-$version" -exec rm -rf {} +
  rm -rf "$W/src-$version" "$W/deb"
  mkdir -p "$W/src-$version"
  dpkg-deb -x "$deb" "$W/deb"
  tar -C "$W/src-$version" -xf "$W/deb/usr/src/linux-source-6.1.tar.xz"
  rm -rf "$W/deb"
  touch "$S/.unpacked"
fi

B="$W/build"
rm -rf "$B" "$P"
mkdir -p "$B" "$P"
log="$P/build.log"
# The vDSO is compiled with -g and linked with a content-hash build-id; mapping the source and
# build paths keeps WORKDIR out of its debug info and so out of the image.
M=(make -C "$S" O="$B" ARCH=mips CROSS_COMPILE="$CROSS"
   CC="${CROSS}gcc -fdebug-prefix-map=$S=/usr/src/linux -fdebug-prefix-map=$B=/usr/src/linux-build")

# The init program, with a fixed mtime: gen_init_cpio stores a file's own mtime.
export INITRAMFS_INIT="$B/initramfs/init"
mkdir -p "$B/initramfs"
${CROSS}gcc -static -nostdlib -ffreestanding -fno-pic -mno-abicalls -G0 -Os -Wall -Wextra \
  -Werror -fno-asynchronous-unwind-tables -Wl,--build-id=none -o "$INITRAMFS_INIT" "$INIT_SRC"
touch -d "@$SOURCE_DATE_EPOCH" "$INITRAMFS_INIT"

{
  "${M[@]}" ath79_defconfig
  "$S/scripts/kconfig/merge_config.sh" -m -O "$B" "$B/.config" "$FRAGMENT"
  "$S/scripts/config" --file "$B/.config" --set-str INITRAMFS_SOURCE "$INIT_LIST"
  "${M[@]}" olddefconfig
} >"$log" 2>&1 || die "configuring failed, see $log"
# A fragment line that olddefconfig dropped (unmet dependency, typo) is a build error.
while IFS= read -r line; do
  case "$line" in CONFIG_*|"# CONFIG_"*) ;; *) continue;; esac
  grep -qxF -- "$line" "$B/.config" || die "$line did not survive olddefconfig (see $B/.config)"
done <"$FRAGMENT"

"${M[@]}" "LDFLAGS_vmlinux=--build-id=$BUILD_ID" -j"$(nproc)" vmlinux scripts_dtc \
  >>"$log" 2>&1 || { tail -30 "$log" >&2; die "kernel build failed, see $log"; }

${CROSS}objcopy -O binary -R .reginfo -R .notes -R .note -R .comment -R .mdebug \
  -R .note.gnu.build-id -R .gnu.attributes -R .MIPS.abiflags "$B/vmlinux" "$P/vmlinux.bin"

${CROSS}cpp -nostdinc -undef -D__DTS__ -x assembler-with-cpp \
  -I "$S/scripts/dtc/include-prefixes" "$DTS" -o "$B/board.dts.pre" 2>>"$log" ||
  die "cpp failed on $DTS, see $log"
"$B/scripts/dtc/dtc" -I dts -O dtb -o "$P/board.dtb" "$B/board.dts.pre" 2>>"$log" ||
  die "dtc failed on $DTS, see $log"

# Checks: the loader jumps to the first byte, the kernel finds the tree at __appended_dtb.
hex() { printf '0x%08x' "$1"; }
# nm shows the 32-bit kernel's linker symbols sign-extended to 64 bits.
sym() { hex $(( 0x$(${CROSS}nm "$B/vmlinux" | awk -v s="$1" '$3 == s {print $1}') & 0xffffffff )); }
elf_entry=$(${CROSS}readelf -h "$B/vmlinux" | awk '/Entry point address/ {print $4}')
load_vaddr=$(${CROSS}readelf -lW "$B/vmlinux" | awk '$1 == "LOAD" {print $3; exit}')
${CROSS}readelf -h "$B/vmlinux" | grep -q "big endian" || die "vmlinux is not big-endian"
[ $((load_vaddr)) = $((LOAD_ADDR)) ] || die "vmlinux loads at $load_vaddr, not $LOAD_ADDR"
[ $(($(sym _text))) = $((LOAD_ADDR)) ] || die "_text is $(sym _text), not $LOAD_ADDR"
[ $(($(sym kernel_entry))) = $((elf_entry)) ] || die "ELF entry $elf_entry is not kernel_entry"
# Counts the zero bytes among the first ones, so a short or unreadable file fails too.
zeros=$(od -An -v -tx1 -N$((VECTOR_FILL)) "$P/vmlinux.bin" | tr -s ' \n' '\n' | grep -c '^00$' || true)
[ "$zeros" = $((VECTOR_FILL)) ] || die "the first $VECTOR_FILL bytes are not all zero"
word=$((0x$(od -An -tx1 -j $((VECTOR_FILL)) -N4 "$P/vmlinux.bin" | tr -d ' \n')))
[ $((word >> 26)) = 2 ] || die "word at +$VECTOR_FILL is $(hex $word), not a j instruction"
jump_target=$(( ((LOAD_ADDR + VECTOR_FILL + 4) & 0xf0000000) | ((word & 0x3ffffff) << 2) ))
[ $jump_target = $((elf_entry)) ] ||
  die "j at +$VECTOR_FILL goes to $(hex $jump_target), not to kernel_entry $elf_entry"
raw_size=$(stat -c %s "$P/vmlinux.bin")
[ $((LOAD_ADDR + raw_size)) = $(($(sym __appended_dtb))) ] ||
  die "raw image ends at $(hex $((LOAD_ADDR + raw_size))), not at __appended_dtb $(sym __appended_dtb)"
[ "$(stat -c %s "$P/board.dtb")" -le $DTB_SPACE ] || die "dtb larger than the space reserved for it"

cat "$P/vmlinux.bin" "$P/board.dtb" >"$P/payload.bin"
[ "$(od -An -tx1 -j "$raw_size" -N4 "$P/payload.bin" | tr -d ' \n')" = $FDT_MAGIC ] ||
  die "no FDT magic right behind the kernel"
grep -q "Linux version 6\.1" "$P/vmlinux.bin" || die "no Linux 6.1 banner in the image"
grep -q "init: hello from the initramfs" "$P/vmlinux.bin" || die "initramfs with init not built in"

sha256sum "$P/payload.bin" | cut -d' ' -f1 >"$P/payload.sha256"
mkdir -p "$(dirname "$OUTFILE")"
cp "$P/payload.bin" "$OUTFILE"
report "built in $(( $(date +%s) - started )) s (log $log)"

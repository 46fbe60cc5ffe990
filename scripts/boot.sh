#!/usr/bin/env bash
# Builds the boot image from the default test kernel and boots it in the board simulator:
# the layout of the image, then the serial console as it would appear on the board, through
# to the test kernel's own report (installs what is missing first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" >/dev/null
"$build/image/make-boot-image" --kernel "$build/tests/kernel/test-kernel.bin" \
  -o "$build/boot.img" --loader-elf "$build/boot.img.loader.elf"
echo
echo "--- serial console ---"
"$build/sim/board-sim" "$build/boot.img" --loader-elf "$build/boot.img.loader.elf" \
  --run-kernel --a0 0x1 --a1 0x81f00000 "$@"

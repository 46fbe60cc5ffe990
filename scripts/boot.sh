#!/usr/bin/env bash
# Builds the boot image from the default test kernel and boots it in the board simulator,
# showing the serial console as it would appear on the board (installs what is missing first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
"$build/image/make-boot-image" --kernel "$build/tests/kernel/test-kernel.bin" \
  -o "$build/boot.img" --loader-elf "$build/boot.img.loader.elf"

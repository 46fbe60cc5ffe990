#!/usr/bin/env bash
# Boots the real Linux payload in the board simulator and shows the serial console up to the
# kernel's banner line. Builds everything first (installing what is missing), then the payload
# (cached by the hash of its inputs: a fresh machine builds the kernel once, in a few minutes)
# and its boot image. The console goes to stdout; build output and the run's summary to stderr.
# Extra arguments go to board-sim, e.g. --json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" >&2
"$root/tests/kernel/linux/build-linux-payload.sh" "$build/linux-payload.bin" >&2
"$build/image/make-boot-image" --kernel "$build/linux-payload.bin" \
  -o "$build/linux.img" --loader-elf "$build/linux.img.loader.elf" >&2
exec "$build/sim/board-sim" "$build/linux.img" --loader-elf "$build/linux.img.loader.elf" \
  --run-kernel --until-console "Linux version 6.1" "$@"

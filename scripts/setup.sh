#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with.
# Idempotent: installs only what is missing, so every entry command can run it first.
set -euo pipefail

# gcc-12-multilib (not gcc-multilib, which conflicts with the cross compiler): the 32-bit host
# build of the decoder for its training run.
packages=(
  build-essential cmake ninja-build pkg-config python3
  flex bison bc cpio
  gcc-mips-linux-gnu g++-mips-linux-gnu binutils-mips-linux-gnu
  gcc-12-multilib
  lzma-dev liblzma-dev xz-utils lzma-alone
  libunicorn-dev
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

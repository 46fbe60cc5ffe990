#!/usr/bin/env bash
# The bench target: on the reference-size payload, our builder against two peer encoders with
# the same properties (payload size, wall time and the ratios), boot-bench's phase table for the
# default image and the reference image, and the goals beside the measured figures.
# Figures only: nothing here passes or fails on a figure (see bench/README.md). The timed steps run
# one after another.
#
# run_bench.sh --make-boot-image EXE --loader-object OBJ --boot-bench EXE
#              --default-image IMAGE LOADER_ELF --payload FILE --payload-script SCRIPT --out DIR
set -euo pipefail

# The properties the image is specified with, for every encoder.
LC=1 LP=2 PB=2 DICT_LOG2=23
# lzma_alone's strongest settings at that dictionary: its max mode, the most fast bytes, its own
# match finder (bt4) and match-finder cycles.
LZMA_ALONE_EFFORT=(-a1 -fb273 -mfbt4)
XZ_PRESET=9e
# Each encoder's wall time is the fastest of this many runs.
ROUNDS=2

while [ $# -gt 0 ]; do
  case $1 in
    --make-boot-image) make_boot_image=$2; shift 2 ;;
    --loader-object) loader_object=$2; shift 2 ;;
    --boot-bench) boot_bench=$2; shift 2 ;;
    --default-image) default_image=$2 default_elf=$3; shift 3 ;;
    --payload) payload=$2; shift 2 ;;
    --payload-script) payload_script=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "run_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for v in make_boot_image loader_object boot_bench default_image payload payload_script out; do
  [ -n "${!v:-}" ] || { echo "run_bench.sh: --${v//_/-} missing" >&2; exit 2; }
done
mkdir -p "$out"
image=$out/reference.img elf=$out/reference.img.loader.elf figures=$out/reference.figures

group() { sed -E ':a;s/^([0-9]+)([0-9]{3})/\1,\2/;ta' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { printf "%.*f", d, a / b }'; }
figure() { awk -F= -v k="$1" '$1 == k { print $2 }' "$figures"; }
size_of() { stat -c %s "$1"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs a command with its output as given and leaves its wall time in `took`, in seconds; the
# command line goes to the bench's own stderr (fd 3) whatever the command's is.
exec 3>&2
timed() {
  echo "bench: $*" >&3
  local t0=$EPOCHREALTIME
  "$@" || return
  took=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  echo "bench:   $took s" >&3
}
fastest() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

if [ ! -f "$payload" ]; then
  echo "bench: making the reference payload (a few minutes, once per machine)" >&2
  bash "$payload_script" "$payload" "$(dirname "$payload")/work" >&2
fi
kernel_bytes=$(size_of "$payload")
load_before=$(load)

# Rounds interleave the three, so a busy spell of the machine falls on all of them; each keeps
# its fastest round.
for round in $(seq $ROUNDS); do
  timed "$make_boot_image" --kernel "$payload" -o "$image" --loader-elf "$elf" \
    --loader-object "$loader_object" --lc $LC --lp $LP --pb $PB --dict $((1 << DICT_LOG2)) -q
  ours_s=$(fastest "${ours_s:-}" "$took")
  # Its banner goes to a log, shown only if it fails.
  timed lzma_alone e "$payload" "$out/lzma_alone.lzma" -d$DICT_LOG2 -lc$LC -lp$LP -pb$PB \
    "${LZMA_ALONE_EFFORT[@]}" >"$out/lzma_alone.log" 2>&1 || { cat "$out/lzma_alone.log" >&2; exit 1; }
  lzma_alone_s=$(fastest "${lzma_alone_s:-}" "$took")
  timed xz --format=lzma --lzma1=preset=$XZ_PRESET,dict=$((1 << DICT_LOG2)),lc=$LC,lp=$LP,pb=$PB \
    -k -c "$payload" >"$out/xz.lzma"
  xz_s=$(fastest "${xz_s:-}" "$took")
done
lzma_alone_b=$(size_of "$out/lzma_alone.lzma") xz_b=$(size_of "$out/xz.lzma")

echo "bench: $boot_bench --figures $figures $default_image $default_elf $image $elf" >&2
boot_table=$("$boot_bench" --figures "$figures" "$default_image" "$default_elf" "$image" "$elf")
ours_b=$(figure payload_bytes)

echo "machine: $(nproc) cores; load average $load_before before the timed steps, $(load) after"
echo
echo "== Encoders on the reference payload ($(group "$kernel_bytes") bytes): lc $LC, lp $LP, pb $PB, dictionary $((1 << (DICT_LOG2 - 20))) MiB =="
echo "(wall time: the fastest of $ROUNDS rounds)"
row() { printf '%-16s %15s %13s %15s %18s %18s\n' "$@"; }
peer() { row "$1" "$(group "$2")" "$3" "$(printf %+d $((ours_b - $2)))" "$(ratio "$ours_b" "$2" 4)" "$(ratio "$ours_s" "$3" 2)"; }
row encoder "payload, bytes" "wall time, s" "ours - theirs" "ours/theirs, size" "ours/theirs, time"
row make-boot-image "$(group "$ours_b")" "$ours_s" - - -
peer lzma_alone "$lzma_alone_b" "$lzma_alone_s"
peer xz "$xz_b" "$xz_s"

echo
echo "== Boot, entry to hand-off: the default image and the reference-size image =="
echo "$boot_table"

if [ "$lzma_alone_b" -le "$xz_b" ]; then smallest=lzma_alone smallest_b=$lzma_alone_b
else smallest=xz smallest_b=$xz_b; fi
echo
echo "== Goals, on the reference-size image =="
goal() { printf '%-62s %16s\n' "$@"; }
goal "goal" "measured"
goal "decoding: at most 72 instructions per decoded byte" "$(ratio "$(figure decoding_per_byte)" 1 2)"
goal "all but the decoder's work: under 1% of decoding's instructions" \
  "$(ratio "$(figure overhead_percent)" 1 2) %"
goal "loader code: at most 8 KiB (8,192 bytes)" "$(group "$(figure loader_code_bytes)")"
goal "stack, deepest use: under 1 KiB (1,024 bytes)" "$(group "$(figure stack_bytes)")"
goal "payload: at most the smallest peer's ($smallest, $(group "$smallest_b"))" "$(group "$ours_b")"
goal "builder wall time: at most lzma_alone's ($lzma_alone_s s)" "$ours_s s"
goal "whole reference boot: under 10 s of simulator wall time" "$(ratio "$(figure wall_seconds)" 1 2) s"

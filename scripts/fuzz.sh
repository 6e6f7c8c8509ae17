#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a while over its corpus.
#   scripts/fuzz.sh [seconds per target] [target...]
# New inputs go to a scratch folder; a finding leaves its input in build/fuzz/findings and
# fails the run. Copy what should stay into the target's corpus folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/jobs.sh"
seconds=${1:-20}
shift || true

"$root/scripts/install-deps.sh"

build_dir="$root/build/fuzz"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DLUMEYARD_FUZZ=ON -DLUMEYARD_BUILD_TESTS=OFF -DLUMEYARD_BUILD_BENCHMARKS=OFF
all=(genapi_nodemap_fuzz genapi_settings_fuzz genapi_datawindow_fuzz genapi_zip_fuzz ipl_convert_fuzz
     settings_values_fuzz overlay_file_fuzz int64_spinbox_fuzz camera_settings_load_fuzz)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
jobs=$(lumeyard_jobs)
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"

corpus_of() {
  case "$1" in
    ipl_convert_fuzz) echo "$root/platform/kestrel_ipl/fuzz/corpus/convert" ;;
    genapi_*_fuzz) local name=${1#genapi_}; echo "$root/platform/kestrel/genapi/fuzz/corpus/${name%_fuzz}" ;;
    settings_values_fuzz) echo "$root/app/windows/fuzz/corpus/settings" ;;
    overlay_file_fuzz) echo "$root/app/windows/fuzz/corpus/overlay" ;;
    int64_spinbox_fuzz) echo "$root/plugins/propertytree/fuzz/corpus/spinbox" ;;
    camera_settings_load_fuzz) echo "$root/plugins/propertytree/fuzz/corpus/settingsfile" ;;
  esac
}

# Each input of the settings file load runs a job on a simulated camera: a quarter of the time.
seconds_of() {
  case "$1" in
    camera_settings_load_fuzz) echo $(( seconds > 4 ? seconds / 4 : 1 )) ;;
    *) echo "$seconds" ;;
  esac
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings="$build_dir/findings"
mkdir -p "$findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The leaks of libraries the program uses but does not own, as the tests leave them out.
sed -n 's/.*"\(leak:[^\\]*\)\\n".*/\1/p' "$root/cmake/testing/LeakSuppressions.cpp" >"$scratch/leaks.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$scratch/leaks.supp:print_suppressions=0}
# One target per job slot: each runs single-threaded for its fixed time, so running them side
# by side shortens the stage without shortening any target's run.
fuzz_one() {
  local t=$1 budget
  mkdir -p "$scratch/$t"
  if [ "$t" = camera_settings_load_fuzz ]; then
    # A seed in the format the store writes today, beside the committed ones.
    LUMEYARD_FUZZ_STORE_SEED="$scratch/$t/stored.cset" "$build_dir/bin/$t" >"$scratch/$t.seed.log" 2>&1 || {
      tail -n 30 "$scratch/$t.seed.log" >&2; echo "$t: storing the seed failed" >&2; return 1; }
  fi
  budget=$(seconds_of "$t")
  # Each input gets at most 10 s and 2 GiB; a slower or larger one counts as a finding.
  if ! "$build_dir/bin/$t" -max_total_time="$budget" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$findings/$t-" -print_final_stats=1 "$scratch/$t" "$(corpus_of "$t")" \
      >"$scratch/$t.log" 2>&1; then
    echo "== $t for ${budget}s"
    tail -n 60 "$scratch/$t.log" >&2
    echo "$t: finding in $findings" >&2
    return 1
  fi
  echo "== $t for ${budget}s"
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::new_units_added)' "$scratch/$t.log" || true
}

status=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status

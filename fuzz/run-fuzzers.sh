#!/usr/bin/env bash
# run-fuzzers.sh - builds each libFuzzer harness with clang (AddressSanitizer + UBSan) and runs it for
# FUZZ_SECONDS (default 30) from its seed corpus. New inputs go to build/fuzz/corpus/<name>, never into the
# seeds; a crash leaves its input in build/fuzz and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
cxx=${FUZZ_CXX:-clang++-14}
out=build/fuzz
mkdir -p "$out"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc)

# name | sources beside the harness | libraries
harnesses=(
  "WAVDecoder|src/AudioCommon/WAVDecoder.cpp|"
  "AudioFileLoader|src/AudioCommon/AudioFileLoader.cpp src/AudioCommon/WAVDecoder.cpp|-lsndfile -lsamplerate"
  "PreferencesFile|src/Platform/Preferences/PreferencesFile.cpp|"
)

for entry in "${harnesses[@]}"; do
  IFS='|' read -r name sources libraries <<<"$entry"
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" "fuzz/${name}Fuzzer.cpp" $sources $libraries -o "$out/${name}Fuzzer"
  mkdir -p "$out/corpus/$name"
  echo "fuzz: $name for ${seconds} s"
  (cd "$out" && "./${name}Fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    "corpus/$name" "../../fuzz/corpus/$name" 2>&1 | tail -n 12)
done

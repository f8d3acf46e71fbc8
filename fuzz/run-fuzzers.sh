#!/usr/bin/env bash
# run-fuzzers.sh - builds each libFuzzer harness with clang (AddressSanitizer + UBSan) and runs it for
# FUZZ_SECONDS (default 30) from its seed corpus. New inputs go to build/fuzz/corpus/<name>, never into the
# seeds; a crash leaves its input in build/fuzz and fails the run.
#
# Each source is compiled once for all harnesses that share it, FUZZ_JOBS at a time (default 3), by a
# generated ninja file, so a second run rebuilds only what changed. FUZZ_ONLY="A B" runs just those harnesses.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
cxx=${FUZZ_CXX:-clang++-16}
jobs=${FUZZ_JOBS:-3}
only=${FUZZ_ONLY:-}
root=$PWD
out=build/fuzz
mkdir -p "$out"
export OPENBLAS_NUM_THREADS=1
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
flags="-std=c++20 -O1 -gline-tables-only -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root/src"

# Sources several harnesses share (one line each: the table below is read line by line).
tensor="src/Platform/Tensor/Safetensors.cpp src/Platform/Tensor/Tensor.cpp src/Platform/Tensor/DType.cpp"
tensor+=" src/Platform/Tensor/ElementConversion.cpp src/Platform/Tensor/nn/Module.cpp"
text="src/Platform/Text/Regex.cpp src/Platform/Text/Utf16.cpp"
hub="src/Platform/Hub/HubListing.cpp src/Platform/Hub/RemotePath.cpp src/Platform/Http/PercentEncoding.cpp"
downloads="src/AudioCommon/Loading/HuggingFaceDownloader.cpp src/AudioCommon/AudioLog.cpp src/Platform/Hub/HubClient.cpp"
downloads+=" src/Platform/Hub/TransferRegistry.cpp src/Platform/Http/HttpClient.cpp src/Platform/Http/Url.cpp"
downloads+=" src/Platform/Foundation/Logger.cpp src/Platform/Foundation/Paths.cpp"
nemo="src/ParakeetASR/Nemo/StateDictPickle.cpp src/ParakeetASR/Nemo/PickleValue.cpp"

# name | sources beside the harness | libraries
harnesses=(
  "WAVDecoder|src/AudioCommon/Audio/WAVDecoder.cpp|"
  "AudioFileLoader|src/AudioCommon/Audio/AudioFileLoader.cpp src/AudioCommon/Audio/WAVDecoder.cpp|-lsndfile -lsamplerate"
  "PreferencesFile|src/Platform/Preferences/PreferencesFile.cpp|"
  "Safetensors|$tensor src/SpeechVAD/SafetensorsWeights.cpp|-lopenblas"
  "CompiledModelManifest|src/Platform/ModelRuntime/CompiledModelManifest.cpp src/Platform/ModelRuntime/MLMultiArray.cpp|"
  "PretrainedTokenizer|src/AudioCommon/Tokenizers/PretrainedTokenizer.cpp src/AudioCommon/Tokenizers/ByteLevelBPE.cpp src/AudioCommon/Tokenizers/GraphemeClusters.cpp $text|-licuuc -licui18n"
  "Qwen3Tokenizer|src/AudioCommon/Tokenizers/Qwen3Tokenizer.cpp src/AudioCommon/Tokenizers/ByteLevelBPE.cpp src/AudioCommon/Tokenizers/GraphemeClusters.cpp|-licuuc"
  "ParakeetVocabulary|src/ParakeetASR/ParakeetVocabulary.cpp|"
  "HubListing|$hub src/Platform/Http/Url.cpp|-lcurl"
  "RemotePath|$hub $downloads|-lcurl"
  "ParakeetConfig|src/ParakeetASR/ParakeetConfig.cpp src/AudioCommon/Protocols/AudioModelError.cpp|"
  "RTTM|src/SpeechVAD/Diarization/RTTM.cpp|"
  "ModelSupportConfig|src/Ventriq/Models/ModelSupportConfig.cpp src/CorvaneCore/JsonCoder.cpp src/CorvaneCore/Logging.cpp src/CorvaneCore/SupportUtilities.cpp src/Platform/Foundation/Logger.cpp src/Platform/Foundation/Paths.cpp|-licuuc"
  "GenerationConfig|$tensor src/Ventriq/Networks/WhisperDimensions.cpp|-lopenblas"
  "WhisperConfig|$tensor src/Ventriq/Networks/WhisperDimensions.cpp|-lopenblas"
  "StateDictPickle|$nemo|"
  "TorchCheckpoint|$nemo src/ParakeetASR/Nemo/TorchCheckpoint.cpp $tensor|-lzip -lopenblas"
  "KaldiCmvn|src/SpeechVAD/VAD/KaldiCmvn.cpp|"
  "NemoConfiguration|src/ParakeetASR/Nemo/NemoConfiguration.cpp src/ParakeetASR/Networks/CheckpointConfig.cpp|-lyaml-cpp"
)

selected() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }

# The build file: one object per source, one link per harness.
{
  echo "rule cxx"
  echo "  command = $(command -v ccache || true) $cxx $flags -MMD -MF \$out.d -c \$in -o \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = fuzz: compile \$in"
  echo "rule link"
  echo "  command = $cxx $flags \$in \$libraries -o \$out"
  echo "  description = fuzz: link \$out"
  declare -A compiled=()
  for entry in "${harnesses[@]}"; do
    IFS='|' read -r name sources libraries <<<"$entry"
    selected "$name" || continue
    objects=""
    for source in "fuzz/${name}Fuzzer.cpp" $sources; do
      object="obj/${source//\//_}.o"
      objects+=" $object"
      if [ -z "${compiled[$object]:-}" ]; then
        compiled[$object]=1
        echo "build $object: cxx $root/$source"
      fi
    done
    echo "build ${name}Fuzzer: link$objects"
    echo "  libraries = $libraries"
  done
} >"$out/build.ninja.new"
mv "$out/build.ninja.new" "$out/build.ninja"
nice -n 5 ninja -C "$out" -j "$jobs"

# Runs one harness; its result lines (or the tail of its log) go to $out/<name>.result.
fuzz_one() {
  local name=$1 log="$root/$out/$1.log" result="$root/$out/$1.result"
  mkdir -p "$out/corpus/$name"
  if (cd "$out" && "./${name}Fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask=1 "corpus/$name" "../../fuzz/corpus/$name" >"$log" 2>&1); then
    grep -E '^(Done|stat::(average_exec_per_sec|new_units_added|peak_rss_mb))' "$log" | sed 's/^/  /' >"$result"
  else
    { tail -n 60 "$log"; echo "fuzz: $name FAILED: the input that did it is in $out (full log: $log)"; } >"$result"
    return 1
  fi
}

# The harnesses run FUZZ_JOBS at a time (each is one thread); the results print in harness order.
names=()
for entry in "${harnesses[@]}"; do
  IFS='|' read -r name _ _ <<<"$entry"
  selected "$name" || continue
  names+=("$name")
done
echo "fuzz: ${#names[@]} harnesses for ${seconds} s each, ${jobs} at a time"
failed=0
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
for name in "${names[@]}"; do
  echo "fuzz: $name"
  cat "$out/$name.result"
done
exit "$failed"

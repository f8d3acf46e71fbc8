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
# Each function in its own section, dropped at link when unused: a harness then links a network's
# folder writer without the network's arithmetic, which only its registration (never called) names.
compile_flags="$flags -ffunction-sections -fdata-sections"
link_flags="$flags -fuse-ld=lld -Wl,--gc-sections"

# Sources several harnesses share (one line each: the table below is read line by line).
tensor="src/Platform/Tensor/Safetensors.cpp src/Platform/Tensor/Tensor.cpp src/Platform/Tensor/DType.cpp"
tensor+=" src/Platform/Tensor/ElementConversion.cpp src/Platform/Tensor/nn/Module.cpp"
text="src/Platform/Text/Regex.cpp src/Platform/Text/Utf16.cpp"
hub="src/Platform/Hub/HubListing.cpp src/Platform/Hub/RemotePath.cpp src/Platform/Http/PercentEncoding.cpp"
downloads="src/AudioCommon/Loading/HuggingFaceDownloader.cpp src/AudioCommon/AudioLog.cpp src/Platform/Hub/HubClient.cpp"
downloads+=" src/Platform/Hub/TransferRegistry.cpp src/Platform/Http/HttpClient.cpp src/Platform/Http/Url.cpp"
downloads+=" src/Platform/Foundation/Logger.cpp src/Platform/Foundation/Paths.cpp"
nemo="src/ParakeetASR/Nemo/StateDictPickle.cpp src/ParakeetASR/Nemo/PickleValue.cpp"
conversion="src/ParakeetASR/Nemo/NemoArchive.cpp src/ParakeetASR/Nemo/NemoConfiguration.cpp src/ParakeetASR/Nemo/NemoConversion.cpp"
conversion+=" src/ParakeetASR/Nemo/SentencePiecePieces.cpp src/ParakeetASR/Nemo/TorchCheckpoint.cpp"
conversion+=" src/ParakeetASR/Networks/CheckpointConfig.cpp src/ParakeetASR/Networks/ConvolutionSubsampling.cpp"
conversion+=" src/ParakeetASR/Networks/NetworkWeights.cpp src/ParakeetASR/Networks/ParakeetArchitectures.cpp"
conversion+=" src/ParakeetASR/Networks/ParakeetModelFolder.cpp src/ParakeetASR/Networks/RecogniserLimits.cpp"
conversion+=" src/ParakeetASR/Networks/TensorSource.cpp src/Platform/Tensor/Quantization.cpp"
manifest="src/Platform/ModelRuntime/CompiledModelManifest.cpp src/Platform/ModelRuntime/MLMultiArray.cpp"
whisper="src/Ventriq/Networks/WhisperCheckpoint.cpp src/Ventriq/Networks/WhisperDimensions.cpp"
whisper+=" src/Ventriq/Networks/WhisperVariantFolder.cpp src/Platform/Tensor/SafetensorsWriter.cpp"

# name | sources beside the harness | libraries | further seed folders (read, never written)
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
  "ParakeetConfig|src/ParakeetASR/ParakeetConfig.cpp src/AudioCommon/Protocols/AudioModelError.cpp src/ParakeetASR/Networks/RecogniserLimits.cpp|"
  "RTTM|src/SpeechVAD/Diarization/RTTM.cpp|"
  "ModelSupportConfig|src/Ventriq/Models/ModelSupportConfig.cpp src/CorvaneCore/JsonCoder.cpp src/CorvaneCore/Logging.cpp src/CorvaneCore/SupportUtilities.cpp src/Platform/Foundation/Logger.cpp src/Platform/Foundation/Paths.cpp|-licuuc"
  "GenerationConfig|$tensor src/Ventriq/Networks/WhisperDimensions.cpp|-lopenblas"
  "WhisperConfig|$tensor src/Ventriq/Networks/WhisperDimensions.cpp|-lopenblas"
  "StateDictPickle|$nemo|"
  "TorchCheckpoint|$nemo src/ParakeetASR/Nemo/TorchCheckpoint.cpp $tensor|-lzip -lopenblas"
  "KaldiCmvn|src/SpeechVAD/VAD/KaldiCmvn.cpp|"
  "NemoConfiguration|src/ParakeetASR/Nemo/NemoConfiguration.cpp src/ParakeetASR/Networks/CheckpointConfig.cpp src/ParakeetASR/Networks/RecogniserLimits.cpp|-lyaml-cpp"
  "NemoConversion|$nemo $conversion $manifest $tensor|-larchive -lzip -lyaml-cpp -lopenblas|tests/fixtures/parakeet/tiny-random-nemo"
  "WhisperRepository|$whisper $manifest $tensor src/AudioCommon/Tokenizers/PretrainedTokenizer.cpp src/AudioCommon/Tokenizers/ByteLevelBPE.cpp src/AudioCommon/Tokenizers/GraphemeClusters.cpp $text|-lopenblas -licuuc -licui18n"
  "SortformerConfiguration|src/ParakeetASR/Nemo/NemoConfiguration.cpp src/ParakeetASR/Networks/CheckpointConfig.cpp src/ParakeetASR/Networks/RecogniserLimits.cpp src/SpeechVAD/Diarization/SortformerCheckpointConfig.cpp|-lyaml-cpp"
  "SpeakerCheckpointConfig|src/SpeechVAD/CheckpointReading.cpp $tensor|-lyaml-cpp -lopenblas"
)

selected() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }

# The build file: one object per source, one link per harness.
{
  echo "rule cxx"
  echo "  command = $(command -v ccache || true) $cxx $compile_flags -MMD -MF \$out.d -c \$in -o \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = fuzz: compile \$in"
  echo "rule link"
  echo "  command = $cxx $link_flags \$in \$libraries -o \$out"
  echo "  description = fuzz: link \$out"
  declare -A compiled=()
  for entry in "${harnesses[@]}"; do
    IFS='|' read -r name sources libraries _ <<<"$entry"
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
# No input may take more than 1 GB in one allocation (a small file that declares a huge size), nor the
# process 2 GB in all.
fuzz_one() {
  local name=$1 seeds=$2 log="$root/$out/$1.log" result="$root/$out/$1.result" folders=()
  mkdir -p "$out/corpus/$name"
  for folder in $seeds; do folders+=("../../$folder"); done
  if (cd "$out" && "./${name}Fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -print_final_stats=1 -close_fd_mask=1 "corpus/$name" "../../fuzz/corpus/$name" "${folders[@]}" >"$log" 2>&1); then
    grep -E '^(Done|stat::(average_exec_per_sec|new_units_added|peak_rss_mb))' "$log" | sed 's/^/  /' >"$result"
  else
    { tail -n 60 "$log"; echo "fuzz: $name FAILED: the input that did it is in $out (full log: $log)"; } >"$result"
    return 1
  fi
}

# The harnesses run FUZZ_JOBS at a time (each is one thread); the results print in harness order.
names=()
declare -A seeds=()
for entry in "${harnesses[@]}"; do
  IFS='|' read -r name _ _ extra <<<"$entry"
  selected "$name" || continue
  names+=("$name")
  seeds[$name]=$extra
done
echo "fuzz: ${#names[@]} harnesses for ${seconds} s each, ${jobs} at a time"
# The harnesses' scratch folders (tavrin-fuzz-<label>-<pid>) go into one folder of this run, removed at its
# end: a harness stopped at its time limit never removes its own.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
failed=0
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$name" "${seeds[$name]}" &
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

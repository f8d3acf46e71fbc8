# Tavrin - make test (set-up, build, all tests), make run (set-up, build, start), make bench.
BUILD_DIR ?= build/release
TSAN_DIR ?= build/tsan
ASAN_DIR ?= build/asan
BENCH_DIR ?= build/bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
GENERATOR := -G Ninja
# Debug information in the release build (.ci/run leaves it out; the sanitizer builds never have it).
DEBUG_INFO ?= ON
# Optimisation of the release build and of the tests' own code; empty keeps the build type's
# (.ci/run sets -O1 and -O0: CI compiles in about half the time).
OPTIMIZE ?=
TEST_OPTIMIZE ?=
# Unity batches (see the README: how a file or a target opts out).
UNITY ?= ON

# Which module folders each sanitizer build tests. Entries are glob patterns over the folders under
# src/ (and tests/): "*" matches any run of characters, "/" included. A folder matching a *_SKIP list
# is not tested there, whatever else it matches. A new folder matching no list is tested anyway and
# the configure step warns: then place it here, by this rule (CI's budget is 45 minutes on 2 cores, so
# each sanitizer covers the modules where its faults live):
#   - a module goes under AddressSanitizer + UBSan when it parses outside input (files, network,
#     models, IPC, the user's rules) or handles raw buffers (audio, tensors, queues). Folders ending
#     in "Qt" and TavrinMac/App (the Qt application itself) stay out (Qt is not instrumented), and so
#     does main-loop logic that only moves values between our own types (ASAN_SKIP, with reasons).
#   - a module goes under ThreadSanitizer when threads meet in it: it starts work on WorkerPool, a
#     labelled thread or a thread loop, takes callbacks from audio, speech, input or D-Bus threads,
#     or hands data between threads (queues, ring buffers, cancellation). A module whose only lock
#     guards one-time set-up or logging goes in TSAN_SKIP with its reason.
#   A module in neither list is tested by the release build alone.
# Only the libraries the chosen tests need are compiled, so a skipped module costs nothing.
SANITIZE_SKIP ?= *Qt;TavrinMac/App

# ThreadSanitizer - where threads meet:
#   Platform/Async        the worker pool, thread loops, work queues, tasks resumed across threads
#   Platform/Preferences  the preferences file is written on its own labelled thread
#   Platform/Audio        PulseAudio callbacks on its thread hand buffers to the capture side
#   Platform/Speech       the recogniser's background threads deliver results
#   Platform/Desktop      input, hot-key, workspace and D-Bus backends run their own event threads
#   Platform/ModelRuntime models load and predict on worker threads
#   Platform/Hub          transfers run on workers against a shared registry with cancellation
#   AudioCommon           ring buffers, the player, the microphone helper and downloads cross threads
#   SpeechVAD             streaming detection fed from the capture thread
#   Ventriq* ParakeetASR* the engines run inference on workers and cancel it from the main loop
#   CorvaneCore           the Whisper engine's locks, early-stop flags and guarded values are shared by
#                         decoders on workers; its model manager and downloads run on workers too
#   TavrinMac/*           capture, transcription, dictation, desktop, engines, downloads, shell:
#                         the application's threads meet here (Capture: capture on PulseAudio too)
TSAN_MODULES ?= Platform/Async;Platform/Preferences;Platform/Audio;Platform/Speech;Platform/Desktop;Platform/ModelRuntime;Platform/Hub;AudioCommon;SpeechVAD;CorvaneCore;Ventriq*;ParakeetASR*;TavrinMac/*
# Left out of ThreadSanitizer - one thread at a time, or threads that are not ours:
#   *Qt                   Qt is not instrumented
#   */Networks            native network kernels: numeric code on the caller's thread (the engine
#                         module's tests cover the threads around them); ASan covers their buffers
#   ParakeetASR/Nemo      archive reading and conversion on the caller's thread; ASan covers its parsers
#   Platform/Foundation   its locks only guard logging and preferences, exercised by every test
#   Platform/Locale Platform/Text Platform/Store Platform/Dsp Platform/Http MLXCommon
#                         single-threaded libraries (HTTP is called on a worker, tested under Hub)
#   Platform/Tensor       its threads are OpenBLAS's, which is not instrumented
#   TSAN_SKIP_TESTS       cases (GoogleTest negative filter patterns joined by ':'): whole-network runs
#                         (speaker models, the diarization pipeline installed and run on a recording,
#                         Whisper decoded twice for its determinism, the facade's
#                         long chunked recording and its load-on-first-use run; the facade's first
#                         run and the adapter's stay in: their worker, compute pool and main loop
#                         meet there), minutes of speaker features, ten
#                         minutes of rescue audio and the clustering check over large random sets:
#                         one thread of arithmetic, minutes under ThreadSanitizer;
#                         AddressSanitizer runs them
#   TavrinMac/Library TavrinMac/Text
#                         the dictation records' store and text rewriting: called on one thread
#   TavrinMac/Views TavrinMac/Onboarding TavrinMac/Feedback
#                         view and step logic on the main loop in virtual time: no thread of its own
#   TavrinMac/Design      the design tokens: constants, no thread
#   tools                 command-line tools run on one thread
TSAN_SKIP ?= *Qt;*/Networks;ParakeetASR/Nemo;Platform/Foundation;Platform/Locale;Platform/Text;Platform/Store;Platform/Dsp;Platform/Http;Platform/Tensor;MLXCommon;TavrinMac/Library;TavrinMac/Text;TavrinMac/Views;TavrinMac/Onboarding;TavrinMac/Feedback;TavrinMac/Design;tools

# AddressSanitizer + UBSan - the modules and tools by the rule above; the Qt ones are not built.
# Left out - main-loop logic over our own types, with no parser and no raw buffer:
#   TavrinMac/Views TavrinMac/Onboarding   view and step logic (their inputs are checked values)
#   TavrinMac/Shell TavrinMac/Feedback     the shell's state machines, tones and key feedback
#   TavrinMac/Design                       the design tokens: constants; no outside text is read
#   TavrinMac/Desktop TavrinMac/Dictation  hot-key and recording state machines: ThreadSanitizer runs
#                                          them; the buffers they pass are tested in Capture and
#                                          Transcription, the outside input in Platform/Desktop
ASAN_MODULES ?= *
ASAN_SKIP ?= TavrinMac/Views;TavrinMac/Onboarding;TavrinMac/Shell;TavrinMac/Design;TavrinMac/Feedback;TavrinMac/Desktop;TavrinMac/Dictation
# Cases left out of the AddressSanitizer run, as GoogleTest negative filter patterns joined by ':': the
# diarization pipeline loaded from a seeded cache runs the same networks over the same recordings as
# PyannoteDiarizationPipeline, which this run keeps (two minutes each under AddressSanitizer); its loading and
# progress are checked by PyannoteFromPretrained here and in full in the release run.
ASAN_SKIP_TESTS ?= PyannoteDiarizationPipelineFromCache.*

TSAN_SKIP_TESTS ?= WeSpeakerNetwork.*:WeSpeakerModel.*:WeSpeakerFrameBuckets.*:PyannoteDiarizationPipeline.*:PyannoteDiarizationPipelineFromCache.*:PublishedSpeakerModels.theDiarizationPipeline*:PyannoteVADModel.*:SegmentationModel.*:SafetensorsWeights.*:TranscribeTaskNativeNetworks.transcribingTheSameAudioTwice*:VentriqPipeline.aRecordingLongerThanTheWindow*:VentriqPipeline.aFacadeMadeWithoutLoading*:DiarizationHelpers.theDistanceTable*:RescueAudio.aRecordingPastTenMinutes*

# The sanitizer builds compile with clang (1.4 to 3.8 times faster than GCC per unit under the sanitizers,
# and a second compiler's warnings); so do the fuzzers. The release build and `make run` stay with GCC.
# src/Platform/Foundation/Portability.h keeps the kernels building on both.
SANITIZE_CC ?= clang-16
SANITIZE_CXX ?= clang++-16
# clang's runtimes name functions through llvm-symbolizer: without it the suppressions by function name
# (cmake/tsan.supp, PulseAudioRig's) match nothing.
SYMBOLIZER ?= $(firstword $(wildcard /usr/lib/llvm-16/bin/llvm-symbolizer /usr/bin/llvm-symbolizer))

# ctest's resource spec (tavrin_test in cmake/Tavrin.cmake): a processor per job (at least two, for the
# suites that start a whole desktop) and REALTIME_SLOTS suites waiting on audio played in real time,
# which run beside the processor-bound ones.
REALTIME_SLOTS ?= 2
CTEST_PROCESSORS = $(shell j=$(JOBS); [ "$$j" -ge 2 ] || j=2; echo $$j)
resource_spec = printf '{"version":{"major":1,"minor":0},"local":[{"processors":[{"id":"0","slots":%d}],"realtime":[{"id":"0","slots":%d}]}]}\n' $(CTEST_PROCESSORS) $(REALTIME_SLOTS) > $(1)/ctest-resources.json
CTEST_ARGS = --output-on-failure --resource-spec-file ctest-resources.json -j $(shell echo $$(( $(CTEST_PROCESSORS) + $(REALTIME_SLOTS) )))

SANITIZE_FLAGS = -DCMAKE_C_COMPILER=$(SANITIZE_CC) -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_DEBUG_INFO=OFF -DTAVRIN_UNITY=$(UNITY) -DTAVRIN_MODULES= "-DTAVRIN_SKIP_MODULES=$(SANITIZE_SKIP)" $(CMAKE_FLAGS)

.PHONY: all deps deps-run configure build run test test-tsan test-asan check-includes bench screenshots fuzz format format-check clean

all: build

# What building and running need (make run), and that with the test, sanitizer, benchmark and formatting
# tools (every other target); see scripts/install-deps.
deps-run:
	@bash scripts/install-deps run

deps:
	@bash scripts/install-deps test

CONFIGURE = cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_DEBUG_INFO=$(DEBUG_INFO) -DTAVRIN_UNITY=$(UNITY) "-DTAVRIN_OPTIMIZE=$(OPTIMIZE)" "-DTAVRIN_TESTS_OPTIMIZE=$(TEST_OPTIMIZE)"

configure: deps
	@$(CONFIGURE) -DTAVRIN_BUILD_TESTS=ON $(CMAKE_FLAGS) > /dev/null

# make run configures the tests only where GoogleTest is installed (after a make test), so both targets
# share the build folder without turning the tests off and on.
HAVE_GTEST = $(shell dpkg-query -W -f='$${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed' && echo ON || echo OFF)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Installs only what building and running need, builds the application alone (not the tests) and starts it from the build folder, where it finds its
# tones and voice-activity model as an installation would.
run: deps-run
	@$(CONFIGURE) -DTAVRIN_BUILD_TESTS=$(HAVE_GTEST) $(CMAKE_FLAGS) > /dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tavrin
	@$(BUILD_DIR)/bin/tavrin

test: build
	@$(call resource_spec,$(BUILD_DIR))
	@cd $(BUILD_DIR) && ctest $(CTEST_ARGS) --timeout 600

test-tsan: deps
	@cmake -S . -B $(TSAN_DIR) $(GENERATOR) -DTAVRIN_SANITIZE=thread $(SANITIZE_FLAGS) \
		"-DTAVRIN_TEST_MODULES=$(TSAN_MODULES)" "-DTAVRIN_TEST_SKIP=$(TSAN_SKIP)" "-DTAVRIN_TEST_EXCLUDE=$(TSAN_SKIP_TESTS)" > /dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	@$(call resource_spec,$(TSAN_DIR))
	@cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/cmake/tsan.supp:external_symbolizer_path=$(SYMBOLIZER)" ctest $(CTEST_ARGS) --timeout 900

test-asan: deps
	@cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DTAVRIN_SANITIZE=address $(SANITIZE_FLAGS) \
		"-DTAVRIN_TEST_MODULES=$(ASAN_MODULES)" "-DTAVRIN_TEST_SKIP=$(ASAN_SKIP)" "-DTAVRIN_TEST_EXCLUDE=$(ASAN_SKIP_TESTS)" > /dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@$(call resource_spec,$(ASAN_DIR))
	@cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:external_symbolizer_path=$(SYMBOLIZER) UBSAN_OPTIONS=print_stacktrace=1:external_symbolizer_path=$(SYMBOLIZER) ctest $(CTEST_ARGS) --timeout 900

# Each of our .cpp files compiled on its own, syntax only (scripts/check-includes): the unity batches hide a
# missing include. CHECK_DIR is configured without batches just for its compile_commands.json (nothing is
# built there). CHECK_INCLUDES_REF=<git ref> checks only the files changed against it and those that include
# a changed header (.ci/run: the previous commit); empty checks all (about 4 s of processor time a file).
CHECK_DIR ?= build/check
CHECK_INCLUDES_REF ?=
# At most this many files (empty: no bound), the changed sources first; the rest are named as left out.
CHECK_INCLUDES_MAX ?=
check-includes: deps
	@cmake -S . -B $(CHECK_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_DEBUG_INFO=OFF -DTAVRIN_UNITY=OFF \
		-DTAVRIN_BUILD_TESTS=ON -DTAVRIN_BUILD_BENCH=ON $(CMAKE_FLAGS) > /dev/null
	@CHECK_JOBS=$(JOBS) CHECK_MAX=$(CHECK_INCLUDES_MAX) bash scripts/check-includes $(CHECK_DIR) $(CHECK_INCLUDES_REF)

bench: deps
	@cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_BENCH=ON -DTAVRIN_BUILD_TESTS=OFF > /dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/*Bench; do [ -x "$$b" ] && "$$b" || exit 1; done

# Pictures of the floating bar in every state, of the settings and library panes and of every step of the
# first-launch window, light and dark, for a person to look at (not a test).
screenshots: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tavrin-bar-screenshots tavrin-pane-screenshots tavrin-onboarding-screenshots tavrin-window-screenshots
	@$(BUILD_DIR)/tests/TavrinMac/ShellQt/tavrin-bar-screenshots build/screenshots
	@$(BUILD_DIR)/tests/TavrinMac/ViewsQt/tavrin-pane-screenshots build/screenshots
	@$(BUILD_DIR)/tests/TavrinMac/OnboardingQt/tavrin-onboarding-screenshots build/screenshots
	@$(BUILD_DIR)/tests/TavrinMac/App/tavrin-window-screenshots build/screenshots

# Our own C++ sources, formatted by the root .clang-format.
FORMAT_FILES = $(shell git ls-files 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.h' 'bench/*.cpp' 'tools/*.h' 'tools/*.cpp' 'fuzz/*.h' 'fuzz/*.cpp')

# The libFuzzer harnesses of the parsers of outside input (fuzz/), each run FUZZ_SECONDS from its seeds.
FUZZ_SECONDS ?= 300
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(JOBS) bash fuzz/run-fuzzers.sh

format: deps
	@clang-format -i $(FORMAT_FILES)

format-check: deps
	@clang-format --dry-run -Werror $(FORMAT_FILES)

clean:
	@rm -rf build

# Tavrin - make test (set-up, build, all tests), make run (set-up, build, start), make bench.
BUILD_DIR ?= build/release
TSAN_DIR ?= build/tsan
ASAN_DIR ?= build/asan
BENCH_DIR ?= build/bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
GENERATOR := -G Ninja

# Sanitizer builds cover every module but the Qt ones (Qt and libdbus are not instrumented).
SANITIZE_SKIP ?= Platform/DesktopQt;TavrinMac/DesktopQt

.PHONY: all deps configure build test test-tsan test-asan bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-tsan: deps
	@cmake -S . -B $(TSAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=thread -DTAVRIN_MODULES= "-DTAVRIN_SKIP_MODULES=$(SANITIZE_SKIP)" > /dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	@cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/cmake/tsan.supp" ctest --output-on-failure -j $(JOBS) --timeout 900

test-asan: deps
	@cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=address -DTAVRIN_MODULES= "-DTAVRIN_SKIP_MODULES=$(SANITIZE_SKIP)" > /dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 900

bench: deps
	@cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_BENCH=ON -DTAVRIN_BUILD_TESTS=OFF > /dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/*Bench; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	@rm -rf build

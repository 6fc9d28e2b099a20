# Orvalune: the commands a newcomer needs.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
WINDOWS_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALUNE_TESTS=OFF -DORVALUNE_BENCH=OFF \
	-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	-DORVALUNE_HOST_TOOLS=$(abspath $(BUILD))/orvalune-host-tools.cmake

# The tests include the Windows programs under Wine when the cross compiler is here
# (scripts/deps.sh windows installs it, with Wine); without it they are skipped.
HAVE_MINGW := $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && echo yes)

.PHONY: all deps configure build run test asan video bench clean windows windows-build

all: build

deps:
	@scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DORVALUNE_WINDOWS_BINARY_DIR=$(abspath $(WINDOWS_BUILD)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/orvalune

test: build
ifeq ($(HAVE_MINGW),yes)
	@$(MAKE) --no-print-directory windows-build
else
	@echo "test: no mingw-w64 cross compiler (scripts/deps.sh windows installs it): the Windows tests are skipped"
endif
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (into build-asan/); any report fails the test it comes from. Leak checking is
# off: the demo keeps what it builds until the process ends, by design.
ASAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALUNE_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$(ASAN_FLAGS)" -DCMAKE_C_FLAGS="$(ASAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(ASAN_FLAGS)" >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 1800

# orvalune.exe and orvalune-song.exe for 64-bit Windows, into $(WINDOWS_BUILD)/.
windows:
	@scripts/deps.sh windows
	@$(MAKE) --no-print-directory windows-build

windows-build: configure
	@cmake --build $(BUILD) -j $(JOBS) --target host-tools
	@cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target orvalune orvalune-song

# The whole film at 1024x768 with its soundtrack. VIDEO_OPTIONS adds recorder
# options, e.g. make video VIDEO_OPTIONS="--supersample 2" (smoother thin towers
# and cables, at several times the cost of drawing).
VIDEO_OPTIONS ?=
video: build
	@$(BUILD)/orvalune-capture --size 1024x768 --video orvalune.mp4 $(VIDEO_OPTIONS)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) build-asan $(WINDOWS_BUILD)

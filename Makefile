# Orvalune: the commands a newcomer needs.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
WINDOWS_X86_BUILD ?= build-windows-x86
DIST ?= dist
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
WINDOWS_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALUNE_TESTS=OFF -DORVALUNE_BENCH=OFF \
	-DORVALUNE_HOST_TOOLS=$(abspath $(BUILD))/orvalune-host-tools.cmake

# What an installation holds: the three programs and the man pages.
INSTALLED_TARGETS = orvalune orvalune-capture orvalune-song orvalune-man-pages

# The tests include the Windows programs under Wine when the cross compilers are here
# (scripts/deps.sh windows installs them, with Wine); without them they are skipped.
HAVE_MINGW := $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && echo yes)
HAVE_MINGW_X86 := $(shell command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 && echo yes)

.PHONY: all deps configure build run test asan video bench clean install deb format format-check \
	windows windows-build windows-build-x64 windows-build-x86 windows-zip

all: build

deps:
	@scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DORVALUNE_WINDOWS_BINARY_DIR=$(abspath $(WINDOWS_BUILD)) \
	  -DORVALUNE_WINDOWS_X86_BINARY_DIR=$(abspath $(WINDOWS_X86_BUILD)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/orvalune

test: build
ifeq ($(HAVE_MINGW),yes)
	@$(MAKE) --no-print-directory windows-build-x64
else
	@echo "test: no mingw-w64 cross compiler (scripts/deps.sh windows installs it): the Windows tests are skipped"
endif
ifeq ($(HAVE_MINGW_X86),yes)
	@$(MAKE) --no-print-directory windows-build-x86
else
	@echo "test: no i686 mingw-w64 cross compiler (scripts/deps.sh windows installs it): the x86 checks are skipped"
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

# Installs the programs, man pages, menu entry, icon and metainfo under PREFIX
# (default /usr/local); DESTDIR stages them elsewhere, as packagers do.
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package dist/orvalune_VERSION_ARCH.deb.
deb: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	@packaging/make-deb.sh $(BUILD) $(DIST)

# orvalune.exe and orvalune-song.exe for 64-bit Windows, into $(WINDOWS_BUILD)/, and
# for 32-bit Windows (x86), into $(WINDOWS_X86_BUILD)/.
windows:
	@scripts/deps.sh windows
	@$(MAKE) --no-print-directory windows-build

windows-build: windows-build-x64 windows-build-x86

windows-build-x64: configure
	@cmake --build $(BUILD) -j $(JOBS) --target host-tools
	@cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_FLAGS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target orvalune orvalune-song

windows-build-x86: configure
	@cmake --build $(BUILD) -j $(JOBS) --target host-tools
	@cmake -S . -B $(WINDOWS_X86_BUILD) $(WINDOWS_FLAGS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake >/dev/null
	@cmake --build $(WINDOWS_X86_BUILD) -j $(JOBS) --target orvalune orvalune-song

# The two Windows archives dist/orvalune-VERSION-windows-x64.zip and -x86.zip.
windows-zip: windows
	@packaging/windows-zip.sh $(WINDOWS_BUILD) x64 $(DIST)
	@packaging/windows-zip.sh $(WINDOWS_X86_BUILD) x86 $(DIST)

# The whole film at 1024x768 with its soundtrack. VIDEO_OPTIONS adds recorder
# options, e.g. make video VIDEO_OPTIONS="--supersample 2" (smoother thin towers
# and cables, at several times the cost of drawing).
VIDEO_OPTIONS ?=
video: build
	@$(BUILD)/orvalune-capture --size 1024x768 --video orvalune.mp4 $(VIDEO_OPTIONS)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# The code's style is .clang-format's; CI fails on a file it would change.
format-check: deps
	@scripts/format-check.sh

format: deps
	@scripts/format-check.sh --fix

clean:
	rm -rf $(BUILD) build-asan $(WINDOWS_BUILD) $(WINDOWS_X86_BUILD) $(DIST)

# SPDX-License-Identifier: MIT
# The two commands a newcomer needs:
#   make demo   build, then rehearse a whole update against the simulated drive
#   make test   build, then run every test (installs missing test packages as root)
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
BUILD_WIN  ?= build-win
FUZZ_CXX   ?= clang++
FUZZ_SECONDS ?= 300
FUZZ_SHORT_SECONDS ?= 30
JOBS       ?= $(shell nproc)
# No "Entering directory" lines from the builds this Makefile starts.
MAKEFLAGS  += --no-print-directory
CMAKE_ARGS ?=

PREFIX     ?= /usr/local

.PHONY: all build configure demo test deps sanitize-test clean fuzz fuzz-build fuzz-test install uninstall package \
        windows windows-package windows-test-build

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The demo builds only what it runs: the three programs and the samples.
demo: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target fwopx fwid fwsim samples
	bash samples/demo.sh $(BUILD)

# make install [PREFIX=/usr/local] [DESTDIR=...]: fwopx, fwid and fwsim into
# PREFIX/bin (stripped), their manual pages into PREFIX/share/man/man1, the
# README, HACKING.md, the docs, man/tables.md, the licence and the sample
# inputs into PREFIX/share/doc/fwopx.
# make uninstall with the same PREFIX and DESTDIR removes those files again
# (packaging/uninstall.sh).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX) --strip

uninstall: build
	bash packaging/uninstall.sh $(BUILD) $(PREFIX) "$(DESTDIR)"

# make package: the Debian package BUILD/fwopx_VERSION_ARCH.deb (CPack).
package: build
	cd $(BUILD) && cpack -G DEB

deps:
	bash tests/install-deps.sh

# make windows: BUILD_WIN/fwopx.exe, fwid.exe and fwsim.exe for 64-bit
# Windows, cross-built with mingw-w64 and linked statically, and the unit
# tests that make test runs under Wine.
windows:
	cmake -S . -B $(BUILD_WIN) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake
	cmake --build $(BUILD_WIN) -j $(JOBS)

# make windows-package: BUILD_WIN/fwopx-VERSION-windows-x86_64.zip with the
# three programs, README.txt (the Windows quick start), the samples, the
# README as OVERVIEW.txt and the pages it links (docs/, HACKING.md,
# man/tables.md) as text, the licence, COPYRIGHT.txt (sg3_utils' notice too)
# and the manual pages as HTML.
windows-package: build windows
	bash packaging/windows-zip.sh . $(BUILD) $(BUILD_WIN)

# make test builds the Windows programs when the cross compiler is there
# (looked for after make deps has run); without it they are left out,
# except under CI, where that is a failure.
windows-test-build:
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then $(MAKE) windows; \
	else echo "windows: x86_64-w64-mingw32-g++-posix not found, no Windows build"; [ "$${CI:-}" != true ]; fi

# make test's configure step, run every time (a configure of a configured
# build takes a fraction of a second): a build configured before make deps
# installed what the tests need (make demo on a fresh machine configures
# without GoogleTest, libsgutils2, mingw-w64 and Wine) then finds it, as a
# fresh clone's first configure would, and the same tests are run.
configure:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

# One step after the other, so that the configure sees the packages
# make deps installed and the Windows build make windows made.
test:
	$(MAKE) deps
	$(MAKE) windows-test-build
	$(MAKE) configure
	$(MAKE) build
	@[ -f $(BUILD)/tests/CTestTestfile.cmake ] || { echo "make test: GoogleTest is missing," \
	  "so no test is configured (tests/install-deps.sh installs libgtest-dev)"; exit 1; }
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz-test

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# without the ones that boot QEMU or run the fuzzers (those carry their own)
# the package and build tests (they make ordinary builds of their own),
# and the Windows programs' (they are not built with the sanitizers).
sanitize-test: deps
	cmake -S . -B $(BUILD_SAN) -DFWOPX_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS) -LE 'qemu|fuzz|package|build|windows'

# The libFuzzer targets, in a clang build of their own (ASan, UBSan and the
# fuzzer's coverage).  make fuzz runs every target at once for FUZZ_SECONDS
# (make fuzz FUZZ_SECONDS=3600); make test runs each for FUZZ_SHORT_SECONDS
# on the committed corpus and the regression cases.  Without clang++ the
# fuzz run is skipped, except under CI, where that is a failure.
FUZZ_CXX_FOUND := $(shell command -v $(FUZZ_CXX))

fuzz-build:
ifeq ($(FUZZ_CXX_FOUND),)
	@echo "fuzz: $(FUZZ_CXX) not found, no fuzz run"; [ "$${CI:-}" != true ]
else
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DFWOPX_FUZZ=ON \
	  -DFUZZ_SHORT_SECONDS=$(FUZZ_SHORT_SECONDS) $(CMAKE_ARGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_targets
endif

fuzz: fuzz-build
ifneq ($(FUZZ_CXX_FOUND),)
	bash tests/fuzz/run-all.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)
endif

fuzz-test: fuzz-build
ifneq ($(FUZZ_CXX_FOUND),)
	cd $(BUILD_FUZZ) && ctest --output-on-failure -j $(JOBS) -L fuzz
endif

# make bench: an optimised build of its own, then the figures of one run
# (about a minute).  No test asserts a time; the goals are printed.
BUILD_BENCH ?= build-bench

.PHONY: bench

# The kernel path's figures boot the QEMU guest with the programs of the
# test build ($(BUILD)), when it has them; the Windows pass-through's are
# counted under Wine with the Windows build ($(BUILD_WIN)), when there is one.
QEMU_PROGRAMS = qemu_init fwopx_static fwid_static atapi_selftest fwsim_static servecase syscount

bench:
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DFWOPX_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target bench_programs
	@if [ -f $(BUILD)/tests/qemu/CTestTestfile.cmake ]; then \
	  cmake --build $(BUILD) -j $(JOBS) --target $(QEMU_PROGRAMS) samples; fi
	bash bench/bench.sh $(BUILD_BENCH) $(BUILD) $(BUILD_WIN)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(BUILD_BENCH) $(BUILD_WIN)

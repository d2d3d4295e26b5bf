# make          build the deliverable that fits this processor as build/bin/kastelo, plus the tools
# make run      the same, then start it (UCI on standard input and output)
# make deliverables   all nine deliverables into build/bin/
# make check    the quick loop before every commit: host build, unit tests, perft, benchmark total
# make test     build everything and run every test
# make test-asan   unit tests, UCI sessions and the fuzz sessions under AddressSanitizer and UndefinedBehaviorSanitizer
# make test-tsan   multi-threaded sessions and the fuzz sessions under ThreadSanitizer
# make test-fuzz   hostile GUI sessions against the host's best build
# make test-damage   damaged table files: every set-up byte and every part's block tables, on the best build and under the sanitizers
JOBS ?= $(shell nproc)
BEST := $(shell tools/best_variant.sh)
ARCH := $(shell uname -m)
IMAGE := $(CURDIR)/build/x86/network.bin

ifeq ($(ARCH),aarch64)
HOST_TREE := build/arm
HOST_FAMILY := arm
else
HOST_TREE := build/x86
HOST_FAMILY := x86
endif

.PHONY: all run deliverables check test test-deep test-tsan test-asan test-fuzz test-damage test-oracle prerequisites test-prerequisites configure cross clean

all: prerequisites configure
	cmake --build $(HOST_TREE) -j$(JOBS) --target kastelo-$(BEST) $(if $(filter x86,$(HOST_FAMILY)),tools)
	cp build/bin/kastelo-$(BEST) build/bin/kastelo

run: all
	@build/bin/kastelo

prerequisites:
	@tools/prerequisites.sh build

test-prerequisites:
	@tools/prerequisites.sh test

# A tree configured for another level (a processor flag seen later) is configured again: the tools
# are built at the host's best level.
configure:
	@grep -qsx 'KASTELO_BEST:STRING=$(BEST)' $(HOST_TREE)/CMakeCache.txt || \
	    cmake -S . -B $(HOST_TREE) -DKASTELO_FAMILY=$(HOST_FAMILY) -DKASTELO_BEST=$(BEST) >/dev/null

build/arm/CMakeCache.txt:
	cmake -S . -B build/arm -DKASTELO_FAMILY=arm -DCMAKE_TOOLCHAIN_FILE=tools/toolchains/aarch64.cmake \
	      -DKASTELO_NETWORK_IMAGE=$(IMAGE) >/dev/null

build/win/CMakeCache.txt:
	cmake -S . -B build/win -DKASTELO_FAMILY=win -DCMAKE_TOOLCHAIN_FILE=tools/toolchains/mingw.cmake \
	      -DKASTELO_NETWORK_IMAGE=$(IMAGE) >/dev/null

# The cross trees embed the network image that the host tree generates.
cross: configure build/arm/CMakeCache.txt build/win/CMakeCache.txt
	cmake --build build/x86 -j$(JOBS) --target network-image
	cmake --build build/arm -j$(JOBS)
	cmake --build build/win -j$(JOBS)

# The three trees build side by side, so that one tree's last links overlap the others' compiles.
deliverables: prerequisites test-prerequisites configure build/arm/CMakeCache.txt build/win/CMakeCache.txt
	cmake --build build/x86 -j$(JOBS) --target network-image
	@cmake --build build/arm -j$(JOBS) & arm=$$!; cmake --build build/win -j$(JOBS) & win=$$!; \
	    cmake --build build/x86 -j$(JOBS); x86=$$?; wait $$arm; arm=$$?; wait $$win; win=$$?; \
	    [ $$x86 = 0 ] && [ $$arm = 0 ] && [ $$win = 0 ]

VARIANTS := vnni512 avx512 vnni256 bmi2 sse42 sse2 armv82a armv8a avx2-win

test: test-prerequisites deliverables
	@for v in $(VARIANTS); do tools/run_target.sh $$v check; done
	ctest --test-dir build/x86 --output-on-failure -j$(JOBS) -LE "deep|tsan|asan|fuzz|oracle|damage"

check: prerequisites configure
	cmake --build $(HOST_TREE) -j$(JOBS) --target kastelo-$(BEST) kastelo-tests-$(BEST) $(if $(filter x86,$(HOST_FAMILY)),kastelo-perft)
	tools/check.sh $(BEST)

# Longer runs (deep perft and the like), not part of the default test run.
test-deep: deliverables
	ctest --test-dir build/x86 --output-on-failure -j$(JOBS) -L deep

# The multi-threaded search under ThreadSanitizer, not part of the default test run.
test-tsan: configure
	cmake --build build/x86 -j$(JOBS) --target kastelo-tsan kastelo-e2e kastelo-fuzz
	ctest --test-dir build/x86 --output-on-failure -L tsan

# The host unit tests and the UCI sessions under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: configure
	cmake --build build/x86 -j$(JOBS) --target kastelo-asan kastelo-tests-asan kastelo-e2e kastelo-fuzz kastelo-chess960-sequence
	ctest --test-dir build/x86 --output-on-failure -j$(JOBS) -L asan

# Hostile GUI sessions against the host's best build, not part of the default test run.
test-fuzz: configure
	cmake --build build/x86 -j$(JOBS) --target kastelo-$(BEST) kastelo-fuzz
	ctest --test-dir build/x86 --output-on-failure -L fuzz

# Every set-up byte of the table files damaged, and every part's block length and block index
# tables, on the host's best build and under the sanitizers, not part of the default test run.
test-damage: configure
	cmake --build build/x86 -j$(JOBS) --target kastelo-$(BEST) kastelo-tests-$(BEST) kastelo-asan kastelo-tests-tb-asan kastelo-e2e
	ctest --test-dir build/x86 --output-on-failure -j$(JOBS) -L damage

clean:
	rm -rf build

# The tablebase probes against Debian's fathom on random positions, not part of the default test run.
test-oracle: configure
	cmake --build build/x86 -j$(JOBS) --target kastelo-tb-oracle
	ctest --test-dir build/x86 --output-on-failure -L oracle

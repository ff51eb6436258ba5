# The two set-up commands of the README: `make run` and `make test`; the house's
# checks: `make check` (tree rules, catalogues), `make lint`, `make format`.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
# Ninja once the set-up has installed it (asked when the build folder is configured,
# not when this file is read: on a fresh machine that is before the set-up).
GENERATOR   = $$(command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# The packages a target needs (scripts/setup-deps' profiles).
PROFILES   ?= run
# ccache, where the machine has it, serves the compiles it has seen before.
LAUNCHER   := $(shell command -v ccache >/dev/null 2>&1 && \
                echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
DEMO_HOME  ?= $(CURDIR)/demo
PREFIX     ?= /usr/local
# The sources the formatter and the linter go over.
SOURCES     = $(shell find src tools tests bench fuzz python -name '*.h' -o -name '*.cpp' | LC_ALL=C sort)

.PHONY: all deps lint-deps configure build run test install package bench fuzz fuzz-corpus sanitize clean pot \
        format lint check manual-shots

all: build

deps:
	@scripts/setup-deps $(PROFILES)

# A folder configured for building only is configured again for a larger profile,
# whose packages (the test framework) it could not find before.
configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS); \
	elif [ "$(PROFILES)" != run ]; then cmake -S . -B $(BUILD) >/dev/null; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-demo $(BUILD) $(DEMO_HOME)

test: PROFILES = test
test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

# Installs the programs, catalogues, manual, desktop entry, icons and file types
# under PREFIX (make install PREFIX=$HOME/.local).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package qor_<version>_<arch>.deb in $(BUILD)/.
package: PROFILES = test
package: build
	cd $(BUILD) && cpack

sanitize:
	$(MAKE) test PROFILES=test BUILD=build-asan CMAKE_ARGS=-DQOR_SANITIZE=ON BUILD_TYPE=Debug

bench: PROFILES = bench
bench: deps
	@if [ ! -f build-bench/CMakeCache.txt ]; then \
	  cmake -S . -B build-bench $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DQOR_BENCH=ON; fi
	cmake --build build-bench -j $(JOBS)
	scripts/run-benchmarks build-bench

fuzz: PROFILES = fuzz
fuzz: deps
	@if [ ! -f build-fuzz/CMakeCache.txt ]; then \
	  CC=clang CXX=clang++ cmake -S . -B build-fuzz $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Debug -DQOR_FUZZ=ON -DQOR_GUI=OFF; fi
	cmake --build build-fuzz -j $(JOBS)
	@echo "fuzz targets: build-fuzz/fuzz/ (run one with: build-fuzz/fuzz/<target> -max_total_time=600 fuzz/corpus/<target>)"

# Rewrites the seed corpus in fuzz/corpus/ from the project's own writers.
fuzz-corpus: fuzz
	build-fuzz/fuzz/fuzz_corpus fuzz/corpus

pot:
	scripts/update-pot

# The layout of .clang-format over every source, in place.
format: lint-deps
	clang-format -i $(SOURCES)

# .clang-tidy's checks over every source the build compiles (its compile commands);
# any finding fails (WarningsAsErrors). The compiler's own warning options that
# clang does not know are passed over.
lint: lint-deps build
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option \
	  '$(CURDIR)/(src|tools|tests|bench|fuzz|python)/'

# The rules of the house the compiler does not see, and a translation for every text.
check: PROFILES = test
check: deps
	scripts/check-tree
	scripts/update-pot --check

lint-deps:
	@scripts/setup-deps lint

# The user manual's pictures, taken from the program (docs/manual/<lang>/img).
manual-shots: build
	scripts/manual-shots $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-bench build-fuzz

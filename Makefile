# The project's commands. `make demo` and `make check` work on a fresh Debian machine.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(ASAN),1)
BUILD_DIR := build-asan
CMAKE_FLAGS += -DTESSMAR_ASAN=ON
endif
# Debug information (-g) only with DEBUG=1; changing it reconfigures the build folder.
ifeq ($(DEBUG),1)
DEBUG_INFO := ON
else
DEBUG_INFO := OFF
endif
CMAKE_FLAGS += -DTESSMAR_DEBUG_INFO=$(DEBUG_INFO)
# What `make demo` runs: the programs only, not the test programs.
PROGRAMS := tessmar tessmar-admin

.PHONY: all deps configure build check layers built-writes test demo bench clean format fuzz fuzz-run \
	install package

all: build

deps:
	scripts/install-deps

configure:
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || \
	    ! grep -qx 'TESSMAR_DEBUG_INFO:BOOL=$(DEBUG_INFO)' $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS); fi

build: deps configure
	@start=$$(date +%s); cmake --build $(BUILD_DIR) -j $(JOBS) || exit 1; \
	  echo "build wall time: $$(( $$(date +%s) - start )) s"

# The run ends by saying how many tests were skipped and why (scripts/skipped-tests).
test:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --output-junit ctest-results.xml; \
	  status=$$?; $(CURDIR)/scripts/skipped-tests ctest-results.xml; exit $$status

layers: deps
	scripts/check-layers
	scripts/check-file-writes

# What the built libraries above src/platform call, whatever their sources spell.
built-writes:
	scripts/check-file-writes --build $(BUILD_DIR)

check: layers build built-writes test

demo: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS)
	scripts/demo $(BUILD_DIR)

# The benchmarks, and the program that one of them drives.
bench: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks tessmar
	scripts/bench $(BUILD_DIR)

# libFuzzer targets (clang, AddressSanitizer, UBSan) in build-fuzz/; see README "Fuzzing".
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)

fuzz:
	scripts/install-deps fuzz
	@if [ ! -f build-fuzz/build.ninja ]; then \
	  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSMAR_FUZZ=ON; fi
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz-run: fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) scripts/fuzz-run build-fuzz

# Installs the two programs, the man page and the examples (GNUInstallDirs) under PREFIX;
# DESTDIR puts the tree below another root.
PREFIX ?= /usr/local
install: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tessmar tessmar-admin
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package tessmar_<version>_<arch>.deb in $(BUILD_DIR)/package/; scripts/check-package
# tries it in a fresh Debian root.
package: deps configure
	scripts/install-deps package
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tessmar tessmar-admin
	cd $(BUILD_DIR) && cpack -G DEB
	@ls $(BUILD_DIR)/package/*.deb

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz

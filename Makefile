# SPDX-License-Identifier: MIT
# The two set-up commands of the project, over CMake:
#   make run   build, compile the demo nodelist and start the browser on it
#   make test  build and run every test, in the normal and the sanitizer build
# and for installing (a Release build without the tests, in build-release):
#   make install [PREFIX=/usr/local] [DESTDIR=]   make uninstall   make deb
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build
ASAN      ?= build-asan
RELEASE   ?= build-release
PREFIX    ?= /usr/local

.PHONY: all build build-asan programs run test test-normal test-asan deps test-deps bench-deps fuzz bench \
        format clean release install uninstall deb

all: build

deps:
	@tools/ensure-deps

test-deps:
	@tools/ensure-deps --tests

bench-deps:
	@tools/ensure-deps --bench

# The set-up installs what the build needs before CMake first looks for it.
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON

$(ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WERROR=ON

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-asan: $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)

# make run needs only the two programs, not the tests and benchmarks.
programs: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target qvnode qvindex

run: deps programs
	@tools/run-demo $(BUILD)

test-normal: test-deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: test-deps build-asan
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

test: test-normal test-asan
	@tools/test-summary $(BUILD) $(ASAN)

# libFuzzer builds of the fuzz targets (clang); FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DQV_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	@tools/run-fuzzers build-fuzz $(FUZZ_SECONDS)

bench: bench-deps build
	@bench/run-all $(BUILD)

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'tools/*.cpp')

# The packager's build: Release, no tests (neither GoogleTest nor Python
# needed), warnings not turned into errors, and where dpkg-buildflags exists
# the distribution's flags with all its hardening (fortified functions, stack
# protector, read-only relocations bound at load time).
BUILDFLAGS = $(shell command -v dpkg-buildflags >/dev/null 2>&1 && \
               DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))
RELEASE_CXXFLAGS ?= $(strip $(call BUILDFLAGS,CPPFLAGS) $(call BUILDFLAGS,CXXFLAGS))
RELEASE_LDFLAGS  ?= $(call BUILDFLAGS,LDFLAGS)
# QV_STATIC_RUNTIME=ON links the programs' own copies of the C++ runtime and
# the terminal library (a faster start; no security fixes from the system).
QV_STATIC_RUNTIME ?= OFF
# RELEASE_CMAKE_ARGS: further settings of the packager's build (.ci/run).
release:
	cmake -S . -B $(RELEASE) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	      -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DQV_STATIC_RUNTIME=$(QV_STATIC_RUNTIME) \
	      $(if $(RELEASE_CXXFLAGS),"-DCMAKE_CXX_FLAGS=$(RELEASE_CXXFLAGS)") \
	      $(if $(RELEASE_LDFLAGS),"-DCMAKE_EXE_LINKER_FLAGS=$(RELEASE_LDFLAGS)") \
	      $(RELEASE_CMAKE_ARGS)
	cmake --build $(RELEASE) -j $(JOBS)

# DESTDIR is taken from the environment or the command line, as usual. The
# install keeps its own record of what it put in place (in $(RELEASE)), so
# that uninstall removes exactly that, whatever was built or packaged since.
install: release
	@tools/install-tree install $(RELEASE) "$(PREFIX)" "$(DESTDIR)"

uninstall:
	@tools/install-tree uninstall $(RELEASE) "$(PREFIX)" "$(DESTDIR)"

# A package is built reproducibly: its build stamp is the time of the last
# commit (SOURCE_DATE_EPOCH, as Debian's tools set it), when there is one.
deb: export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
deb:
	$(MAKE) release PREFIX=/usr
	cd $(RELEASE) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN) $(RELEASE) build-fuzz build-clang build-packager

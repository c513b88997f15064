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

.PHONY: all build build-asan run test test-normal test-asan deps fuzz bench format clean \
        release install uninstall deb

all: build

deps:
	@tools/ensure-deps

# The set-up installs what the build needs before CMake first looks for it.
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON

$(ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WERROR=ON

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-asan: $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)

run: deps build
	@tools/run-demo $(BUILD)

test-normal: deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps build-asan
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

test: test-normal test-asan

# libFuzzer builds of the fuzz targets (clang); FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DQV_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	@tools/run-fuzzers build-fuzz $(FUZZ_SECONDS)

bench: build
	@bench/run-all $(BUILD)

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'tools/*.cpp')

# The packager's build: Release, no tests (neither GoogleTest nor Python
# needed), warnings not turned into errors.
release:
	cmake -S . -B $(RELEASE) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	      -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(RELEASE) -j $(JOBS)

# DESTDIR is taken from the environment or the command line, as usual.
install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix $(PREFIX)

# Removes what the last install put in place (its manifest, which lists the
# paths without DESTDIR), and the documentation directories it made when they
# are left empty.
uninstall:
	@test -f $(RELEASE)/install_manifest.txt || { echo "nothing installed from $(RELEASE)" >&2; exit 1; }
	sed 's|^|$(DESTDIR)|' $(RELEASE)/install_manifest.txt | xargs -d '\n' rm -f --
	-rmdir "$(DESTDIR)$(PREFIX)/share/doc/qvnode/demo" "$(DESTDIR)$(PREFIX)/share/doc/qvnode" 2>/dev/null
	rm -f $(RELEASE)/install_manifest.txt

deb:
	$(MAKE) release PREFIX=/usr
	cd $(RELEASE) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN) $(RELEASE) build-fuzz

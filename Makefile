# Kavelo: the two set-up commands are `make run` and `make test`; each installs what it needs.
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
EXAMPLE ?= examples/example.json

.PHONY: all deps build run test test-asan test-plain test-cross docs bench fuzz clean package

all: build

deps:
	@scripts/install-deps.sh build test

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds and runs the main job on the bundled example.
run: build
	scripts/run-example.sh $(BUILD) $(EXAMPLE)

# Builds and runs every test, then the whole suite again under the address and
# undefined-behaviour sanitizers.
test: test-plain test-asan

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVELO_SANITIZE=ON \
	      -DKAVELO_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The library and its tests cross-built for i386, arm64 and s390x with Debian's cross compilers and
# run under qemu-user; installs the cross tools with apt-get first. Slow, so not part of `make test`.
CROSS_ARCHES ?= i386 arm64 s390x
test-cross: deps
	scripts/cross-test.sh --install $(BUILD)-cross $(CROSS_ARCHES)

# The library's reference, made by Doxygen from the public headers and the examples.
docs: deps
	@scripts/install-deps.sh docs
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target docs
	@echo "The reference: $(BUILD)/docs/html/index.html"

# Release build of the benchmarks beside the peer libraries, then every benchmark in turn.
# YYJSON_DIR=/path/to/yyjson (its source folder) adds yyjson to the peers.
YYJSON_DIR ?=
bench:
	@scripts/install-deps.sh build bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVELO_BUILD_BENCH=ON \
	      -DKAVELO_BUILD_TESTS=OFF -DKAVELO_YYJSON_DIR=$(YYJSON_DIR) $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/run-benchmarks.sh $(BENCH_BUILD)

# Release build and the Debian packages kavelo and liborvane-dev, in $(PACKAGE_BUILD)/packages;
# configured for /usr, so that the library goes to Debian's multiarch folder (lib/<triplet>), and
# built with Debian's hardening flags from dpkg-buildflags (all of them, immediate binding too),
# which lintian then checks.
PACKAGE_BUILD ?= build-package
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps
	@scripts/install-deps.sh package
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DKAVELO_BUILD_TESTS=OFF \
	      -DKAVELO_BUILD_BENCH=OFF \
	      -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	      -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)" \
	      $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack
	@ls $(PACKAGE_BUILD)/packages/*.deb
	scripts/lint-packages.sh $(PACKAGE_BUILD)/packages

clean:
	rm -rf $(BUILD) $(BUILD)-cross $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)

# Builds the fuzz targets with clang, libFuzzer and the sanitizers in $(FUZZ_BUILD), then runs
# them side by side for $(FUZZ_SECONDS) each, $(FUZZ_WORKERS) process(es) per target.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_WORKERS ?= 1
FUZZ_TARGETS ?= parse load bytes parallel roundtrip tree flat

fuzz:
	@scripts/install-deps.sh build fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	      -DKAVELO_BUILD_FUZZ=ON -DKAVELO_SANITIZE=ON -DKAVELO_BUILD_TESTS=OFF -DKAVELO_BUILD_BENCH=OFF \
	      -DKAVELO_BUILD_WINDOW=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS) $(FUZZ_TARGETS)

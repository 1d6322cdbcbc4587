# voxbee: `make run` starts the program, `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600

.PHONY: all bootstrap configure build fuzz-build fuzz test test-e2e-stress run bench bench-product bench-answers install package package-test clean format

all: build

bootstrap:
	@sh scripts/bootstrap

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: bootstrap $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test (unit, integration, UI, end-to-end, fuzz campaigns and the
# program's self-test modes) inside a private headless session.
test: build fuzz-build
	scripts/check-test-programs
	scripts/headless-run ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --no-tests=error
	ctest --test-dir $(FUZZ_DIR) --output-on-failure -j $(JOBS) --no-tests=error

# The fuzz targets with clang and libFuzzer, in a build folder of their own.
$(FUZZ_DIR)/build.ninja:
	CC=clang-14 CXX=clang++-14 cmake -S tests/fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

fuzz-build: bootstrap $(FUZZ_DIR)/build.ninja
	nice cmake --build $(FUZZ_DIR) -j $(JOBS)

# Long campaigns, FUZZ_SECONDS per target (FUZZ_TARGETS="a b" for some only);
# what grows coverage is merged into tests/fuzz/corpus/, crashes are kept in
# tests/fuzz/crashes/.
fuzz: fuzz-build
	nice tests/fuzz/run-long $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

# The end-to-end tests ten times in a row beside a CPU load (not part of
# `make test`): flows that only pass on an idle machine fail here.
test-e2e-stress: build
	scripts/e2e-stress $(BUILD_DIR) 10

run: build
	scripts/run-local $(BUILD_DIR)

bench: build
	cmake --build $(BUILD_DIR) --target benchmarks
	scripts/run-benchmarks $(BUILD_DIR)
	scripts/headless-run scripts/bench-product $(BUILD_DIR)

# Only the figures of the real programs (latency, start-up, memory, CPU).
bench-product: build
	scripts/headless-run scripts/bench-product $(BUILD_DIR)

# How well beginners' questions are answered (bench/answers/): the client's
# search and the server's offline answers, on the tuning and check parts.
bench-answers: configure
	cmake --build $(BUILD_DIR) --target bench_answers
	$(BUILD_DIR)/bin/bench_answers

# The signed bundle in $(DESTDIR)$(PREFIX)/lib/voxbee/Voxbee.app with the
# launcher $(PREFIX)/bin/voxbee, desktop entry, icon and voxbee-server.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian packages voxbee and voxbee-server (install under /usr) in the
# build folder.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# The packages installed with apt into a clean Debian root and checked there
# (as root; needs the Debian archive). The base root is kept in
# $(BUILD_DIR)/package-test/cache, so reruns are quick.
package-test: package
	scripts/package-test $(BUILD_DIR)

format:
	find src tests bench server -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)

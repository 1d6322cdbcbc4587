# voxbee: `make run` starts the program, `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all bootstrap configure build test test-e2e-stress run bench bench-product bench-answers install package clean format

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
test: build
	scripts/check-test-programs
	scripts/headless-run ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --no-tests=error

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

# A Debian package (installs under /usr) in the build folder.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

format:
	find src tests bench server -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf $(BUILD_DIR)

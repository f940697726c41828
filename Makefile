# The front door: `make test` and `make demo` (see README.md).

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
# The suites that exercise threads, locks, timers, the event queue, sound and CD audio run under
# ThreadSanitizer too.
TSAN_LABELS ?= thread|platform|events|audio|cdrom
# The kernel layer's fault tests need the fault signals, which ThreadSanitizer
# would otherwise take for its own reports.
NO_FAULT_HANDLING = handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0
GENERATOR ?= Ninja
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)

.PHONY: all bootstrap build build-asan build-tsan test test-normal test-asan test-tsan test-fuzz test-package \
  demo install package docs clean

all: build

bootstrap:
	@scripts/bootstrap

# Here every suite, benchmark and fuzz target is built: bootstrap installs what
# they need, and a dependency that is still missing fails the configure rather
# than leaving its part out. A changed Makefile configures again.
CONFIGURE = cmake -G $(GENERATOR) -DZAN_REQUIRE_TEST_DEPENDENCIES=ON

$(BUILD_DIR)/build.ninja: Makefile
	$(CONFIGURE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@touch $@

$(ASAN_DIR)/build.ninja: Makefile
	$(CONFIGURE) -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DZAN_SANITIZE=address,undefined
	@touch $@

$(TSAN_DIR)/build.ninja: Makefile
	$(CONFIGURE) -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAN_SANITIZE=thread \
	  -DZAN_BUILD_PROGRAMS=OFF
	@touch $@

build: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: bootstrap $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)

build-tsan: bootstrap $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j $(JOBS)

test-normal: build
	cd $(BUILD_DIR) && ctest $(CTEST_FLAGS)

test-asan: build-asan
	cd $(ASAN_DIR) && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_FLAGS)

# Also the display test of a mode set's clear against the window thread's
# redraws, which only ThreadSanitizer can tell from a clear that waits for them.
TSAN_TESTS ?= ^ScreenClearTest[.]
test-tsan: build-tsan
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:$(NO_FAULT_HANDLING) ctest $(CTEST_FLAGS) -L "$(TSAN_LABELS)" && \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:$(NO_FAULT_HANDLING) ctest $(CTEST_FLAGS) -R "$(TSAN_TESTS)"

# A bounded run of every fuzz target (FUZZ_SECONDS each), built with clang.
FUZZ_SECONDS ?= 60
test-fuzz: bootstrap
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

# What a packager or a new user meets: a configure with none of the test
# dependencies, which must still build the library (in build-bare/), and the
# Debian packages, unpacked into a scratch root and used from there.
test-package: build
	JOBS=$(JOBS) scripts/test-package $(BUILD_DIR) build-bare

# Every suite runs even when an earlier one fails; the target fails if any did.
test: build build-asan build-tsan
	@status=0; \
	echo "== normal build =="; $(MAKE) --no-print-directory test-normal || status=1; \
	echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="; $(MAKE) --no-print-directory test-asan || status=1; \
	echo "== ThreadSanitizer build (threads, locks, timers, events, audio, CD-ROM, platform layers) =="; $(MAKE) --no-print-directory test-tsan || status=1; \
	echo "== fuzz targets ($(FUZZ_SECONDS) s each) =="; $(MAKE) --no-print-directory test-fuzz || status=1; \
	echo "== packaging (a configure without test dependencies, the Debian packages) =="; \
	  $(MAKE) --no-print-directory test-package || status=1; \
	if [ $$status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all suites passed"; fi; \
	exit $$status

demo: build
	@scripts/demo $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix $(PREFIX))

# The Debian packages libzan1 and libzan-dev, written to $(BUILD_DIR)/.
package: build
	cd $(BUILD_DIR) && cpack

# HTML reference pages from the public headers, in build-docs/html/.
docs:
	@scripts/docs build-docs

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) build-fuzz build-bare build-docs

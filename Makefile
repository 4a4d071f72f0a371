# Two commands set up a fresh Debian machine: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# What the game needs to build and run, and all that `make run` installs.
GAME_PACKAGES := cmake g++ make ninja-build pkg-config libsdl2-dev libx11-dev libstb-dev \
                 libinih-dev libboost-dev
# What `make package` adds: dpkg-shlibdeps and the file(1) it runs.
PACKAGE_PACKAGES := dpkg-dev file
# What `make test` adds: the test frameworks, the fuzzers' compiler and its runtime.
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
# `make lint`'s checkers of the declared style.
TEST_PACKAGES += clang-format clang-tidy shellcheck
# The installed files' validators and the .deb's tools.
TEST_PACKAGES += desktop-file-utils appstream groff-base lintian $(PACKAGE_PACKAGES)
# The window's tests under a virtual X server.
TEST_PACKAGES += xvfb xdotool x11-xkb-utils imagemagick openbox x11-utils
# OpenGL under Xvfb (Mesa), for the window on SDL's default renderer as a desktop has it.
TEST_PACKAGES += libgl1-mesa-dri libglx-mesa0
# The online tests: network namespaces, a delayed link, a cut one.
TEST_PACKAGES += iproute2 vde2 nftables
PACKAGES   := $(GAME_PACKAGES)
CMAKE_ARGS ?=

.PHONY: all deps test-deps configure test-configure build run test test-fast test-suite test-asan bench
.PHONY: lint
.PHONY: install clean soak fuzz
.PHONY: package fuzz-werror
.PHONY: web-deps web serve test-web

all: build

# Installs what is missing of $(PACKAGES); without apt-get, names it and fails (tools/deps.sh).
deps:
	@tools/deps.sh $(PACKAGES)

test-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(GAME_PACKAGES) $(TEST_PACKAGES)"

# A new build is the game's alone (no GoogleTest needed); `make build` and the tests turn the
# tests on in it.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=OFF $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja
	$(if $(WERROR),cmake -S . -B $(BUILD) -DQ2_WERROR=$(WERROR) >/dev/null)

test-configure: test-deps $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON $(if $(WERROR),-DQ2_WERROR=$(WERROR)) >/dev/null

build: test-configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the game: the tests and benchmarks wait for `make build` or `make test`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorv2
	./$(BUILD)/quorv2 $(ARGS)

$(ASAN_BUILD)/build.ninja: | test-deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DQ2_SANITIZE=ON -DQ2_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)

# The whole suite, once as built for players and once under the sanitizers; every build of it
# treats warnings as errors.
# The suite ends by naming what it skipped (for want of root, as another user): ctest writes
# each run's results to $(CTEST_RESULTS) in its build, and tools/skipped_tests.sh reads them.
CTEST         = ctest --output-on-failure --no-tests=error -j $(JOBS) --output-junit $(CTEST_RESULTS)
CTEST_RESULTS = Testing/results.xml
test: WERROR = ON
test: lint build $(ASAN_BUILD)/build.ninja
	cd $(BUILD) && $(CTEST)
	cmake -S . -B $(ASAN_BUILD) -DQ2_WERROR=$(WERROR) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST)
	$(MAKE) soak
	$(MAKE) fuzz WERROR=$(WERROR)
	$(MAKE) test-web
	@tools/skipped_tests.sh $(BUILD)/$(CTEST_RESULTS) $(ASAN_BUILD)/$(CTEST_RESULTS)

# The declared style, checked (tools/lint.sh): clang-format, clang-tidy on the build's compile
# commands (the version header generated first, as files include it), shellcheck.
lint: test-configure
	cmake --build $(BUILD) --target q2_version_header
	JOBS=$(JOBS) tools/lint.sh $(BUILD)

# A thousand whole games with random settings and a monkey at the keys, under the sanitizers.
SOAK_GAMES ?= 1000
soak: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) --target q2_soak -j $(JOBS)
	cd $(ASAN_BUILD) && export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1; \
	  half=$$(( $(SOAK_GAMES) / 2 )); \
	  ./tests/soak/q2_soak --games $$half --first 1 & first=$$!; \
	  ./tests/soak/q2_soak --games $$(( $(SOAK_GAMES) - half )) --first $$(( half + 1 )); rest=$$?; \
	  wait $$first && [ $$rest = 0 ]

# A short bounded run of each libFuzzer target from its committed seed corpus (needs clang).
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 15
FUZZ_TARGETS := score_file input_field numeric_value music script replay online_message \
                lockstep_message
$(FUZZ_BUILD)/build.ninja: | test-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQ2_FUZZ=ON -DQ2_SDL=OFF \
	  -DQ2_BENCH=OFF -DBUILD_TESTING=OFF

fuzz: $(if $(WERROR),fuzz-werror)
fuzz-werror: $(FUZZ_BUILD)/build.ninja
	cmake -S . -B $(FUZZ_BUILD) -DQ2_WERROR=$(WERROR) >/dev/null

fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  work=$$(mktemp -d); cp fuzz/corpus/$$t/* $$work/; \
	  echo "fuzz $$t: $(FUZZ_SECONDS) s"; \
	  ./$(FUZZ_BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/$$t- $$work > $(FUZZ_BUILD)/$$t.log 2>&1 \
	    || { tail -40 $(FUZZ_BUILD)/$$t.log; rm -rf $$work; exit 1; }; \
	  rm -rf $$work; \
	done

# Records the replay corpus in tests/replays again, for a change to the game that is meant, and
# stores the screens and score tables the new recordings end with.
.PHONY: replays
replays: build
	cmake --build $(BUILD) --target q2_record_corpus replays_tests -j $(JOBS)
	./$(BUILD)/tests/q2_record_corpus tests/replays
	Q2_UPDATE_GOLDEN=1 ./$(BUILD)/tests/replays_tests --gtest_filter='Games/*'

# The unit label alone, in seconds (`ctest -L LABEL` in the build runs any one label).
test-fast: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) -L '^unit$$'

# The whole suite of the build for players, once, and what it skipped.
test-suite: build
	cd $(BUILD) && $(CTEST)
	@tools/skipped_tests.sh $(BUILD)/$(CTEST_RESULTS)

bench: build
	@for b in $(BUILD)/bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$(basename $$b)"; "$$b" || exit 1; fi; \
	done

# A stripped binary, the desktop entry and AppStream data, the icon at every size, the manual.
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorv2 q2_icons q2_gzipped
	cmake --install $(BUILD) --strip $(if $(PREFIX),--prefix $(PREFIX))

# $(BUILD)/quorv2_<version>_<arch>.deb, its dependencies read off the binary by dpkg-shlibdeps.
package: configure
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGE_PACKAGES)"
	cmake --build $(BUILD) -j $(JOBS) --target quorv2 q2_icons q2_gzipped
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
	rm -rf $(WEB_BUILD) $(WEB_CMAKE)

# The browser build: emcc (Debian's emscripten, offline) builds the page into $(WEB_BUILD)/.
# Its packages are installed only for these targets, so `make run` stays as light as it was.
WEB_BUILD         ?= build-web
WEB_CMAKE         ?= build-web-cmake
WEB_PORT          ?= 8015
WEB_PACKAGES      := cmake ninja-build make emscripten python3 libstb-dev
WEB_TEST_PACKAGES := chromium
WEB_ENV           := NODE_PATH=/usr/share/nodejs

web-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_PACKAGES)"

$(WEB_CMAKE)/build.ninja: | web-deps
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_CMAKE) -G Ninja -DQ2_WEB=ON -DQ2_SDL=OFF -DQ2_BENCH=OFF \
	  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=MinSizeRel -DQ2_WEB_SITE=$(abspath $(WEB_BUILD))

web: web-deps $(WEB_CMAKE)/build.ninja
	$(WEB_ENV) cmake --build $(WEB_CMAKE) --target quorv2_page -j $(JOBS)
	@echo "The page is in $(WEB_BUILD)/ ('make serve' serves it)."

# The page and online games on one port, from the game's own server.
# A busy port is given up for a free one; the server prints the address it took.
serve: web configure
	cmake --build $(BUILD) --target quorv2-server -j $(JOBS)
	@port=$(WEB_PORT); \
	if ! python3 -c "import socket; socket.socket().bind(('127.0.0.1', $$port))" 2>/dev/null; then \
	  echo "Port $$port is busy: taking a free one."; port=0; \
	fi; \
	./$(BUILD)/quorv2-server --listen 127.0.0.1 --port $$port --site $(WEB_BUILD)

# The page in headless Chromium, against the native headless runner's pictures.
test-web: web build
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_TEST_PACKAGES)"
	@command -v npm >/dev/null || $(MAKE) --no-print-directory deps PACKAGES=npm
	cd tests/web && npm ci --no-audit --no-fund
	cd tests/web && Q2_SITE=$(abspath $(WEB_BUILD)) Q2_BINARY=$(abspath $(BUILD))/quorv2 \
	  node --test --test-concurrency=2

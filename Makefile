# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: run test sanitizers build web deps bench clean format charge paquet

deps:
	@scripts/dependances.sh

web: deps
	npm --prefix web run build

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WEB_STRICT=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/qel-desktop

# Set-up, the page's checks, the build, the tests, then the build and tests under the sanitizers; the time of each
# phase is printed at the end (scripts/test_complet.sh).
test:
	scripts/test_complet.sh $(BUILD) $(BUILD_ASAN) $(JOBS)

# The unit and integration tests alone, under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitizers: build
	scripts/sanitizers.sh $(BUILD) $(BUILD_ASAN) $(JOBS)

# Every ctest test again while stress-ng keeps each core busy four times over: what depends on the machine's pace
# fails here.
charge: build
	scripts/tests-sous-charge.sh $(BUILD)

# The Debian package build/qel-desktop_<version>_amd64.deb (and its debug symbols, …-dbgsym_….ddeb), from the
# build above: see README.md, "Install".
paquet: build
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)

bench: build
	scripts/bench.sh $(BUILD)

# One layout for the native code (clang-format, .clang-format) and the page's (Prettier, web/.prettierrc.json).
# `make test` checks it (scripts/verifier_format.sh).
format: deps
	find src tests/unitaires tests/outils \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format -i --style=file
	npm --prefix web run format

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) web/dist web/dist-galerie web/dist-ecrans

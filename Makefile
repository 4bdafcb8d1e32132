# The two entry points: `make test` and `make demo`. Everything else is CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo soak sanitize clean format screenshot package package-test windows windows-art windows-configure windows-test windows-e2e screenshot-windows

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The Linux tests, the packages' install test, then the Windows tests under Wine (one build after
# the other: 2 cores).
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900
	@$(MAKE) --no-print-directory package-test
	@$(MAKE) --no-print-directory windows-test

# Debian packages of the Linux programs in $(BUILD)/packages (scripts/package.sh says which).
package: build
	@bash scripts/package.sh $(BUILD)

# Installs the packages on this machine (root, apt-get), runs the installed programs and the
# demo's update with them, and removes them again (about 20 seconds).
package-test: package
	@bash tests/package_test.sh $(BUILD)

# A PNG of the window launcher, rendered under Xvfb; the last line printed is its path.
screenshot: setup
	@BUILD=$(BUILD) bash scripts/screenshot.sh

demo: build
	@bash scripts/demo.sh $(BUILD)

# The core's unit tests under AddressSanitizer + UBSan and under ThreadSanitizer, in
# $(BUILD)-asan and $(BUILD)-tsan.
sanitize: setup
	@JOBS=$(JOBS) bash scripts/sanitize.sh $(BUILD)

# Chaos soak (not part of test): SOAK_RUNS runs, each under a fault drawn at random (a kill, a
# full disk, an unwritable launcher.ini or archive, a failing server, or none) and then finished
# by a clean run; SOAK_SEED repeats a soak's faults (SOAK_ONLY=N: one run of it; SOAK_FAULTS=
# kill,fsize: some kinds only; see scripts/soak.sh).
SOAK_RUNS ?= 200
SOAK_SEED ?=
soak: build
	@bash scripts/soak.sh $(BUILD) $(SOAK_RUNS) $(SOAK_SEED)

# Windows programs, cross-built with mingw-w64 into $(WIN_BUILD); the libraries Debian does not
# ship for mingw are built once into $(WIN_DEPS), a cache shared by every clone on the machine.
WIN_BUILD ?= build-windows
WIN_DEPS ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/launcher-windows-deps
WIN_CMAKE_FLAGS ?=
WIN_PROGRAMS = launcher launcher-cli pcktool launcher-publish
# The test binaries that run under Wine: a target named here is built by windows-test and run by
# CTest (launcher_wine_test in its CMakeLists).
WIN_TESTS = platform_tests shell_tests pck_tests net_tests update_tests check_tests app_tests \
  cli_tests window_tests gui_win_tests arguments_echo
# The window's pictures for launcher.exe, drawn by the Qt front end's code on this machine
# (launcher-art, from a small host build of its own) and embedded in the .exe.
WIN_ART_BUILD ?= $(WIN_BUILD)/host-art
WIN_ART = $(abspath $(WIN_BUILD))/art

windows-art: setup
	@cmake -S . -B $(WIN_ART_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_GUI=ON \
	  -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(WIN_ART_BUILD) -j $(JOBS) --target launcher-art
	@$(WIN_ART_BUILD)/src/art/launcher-art $(WIN_ART) >/dev/null

windows-configure: windows-art
	@bash scripts/setup-windows.sh
	@WIN_DEPS="$(WIN_DEPS)" JOBS=$(JOBS) bash scripts/windows-deps.sh $(WIN_BUILD)/windows-deps.cmake
	@cmake -S . -B $(WIN_BUILD) -G Ninja -C $(WIN_BUILD)/windows-deps.cmake \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DLAUNCHER_BUILD_GUI=OFF -DLAUNCHER_ART_DIR=$(WIN_ART) \
	  -DLAUNCHER_LINUX_BUILD=$(abspath $(BUILD)) $(WIN_CMAKE_FLAGS) >/dev/null

# With WIN_SIGN_CERT and WIN_SIGN_KEY (PEM certificate and key; WIN_SIGN_TIMESTAMP an RFC 3161
# timestamp server) the programs are Authenticode-signed before they are packed.
WIN_SIGN_CERT ?=
WIN_SIGN_KEY ?=
WIN_SIGN_TIMESTAMP ?=

windows: windows-configure
	@cmake --build $(WIN_BUILD) -j $(JOBS) --target $(WIN_PROGRAMS)
	@if [ -n "$(WIN_SIGN_CERT)$(WIN_SIGN_KEY)" ]; then \
	  WIN_SIGN_CERT="$(WIN_SIGN_CERT)" WIN_SIGN_KEY="$(WIN_SIGN_KEY)" \
	  WIN_SIGN_TIMESTAMP="$(WIN_SIGN_TIMESTAMP)" bash scripts/windows-sign.sh \
	  $(wildcard $(addprefix $(WIN_BUILD)/,$(addsuffix .exe,$(WIN_PROGRAMS)))); fi
	@bash scripts/windows-package.sh $(WIN_BUILD)

# The unit tests under Wine (a throw-away prefix inside $(WIN_BUILD)) and, when the Linux build
# has its programs, the end-to-end run of launcher-cli.exe and pcktool.exe against them.
windows-test: windows-configure
	@cmake --build $(WIN_BUILD) -j $(JOBS) --target $(WIN_PROGRAMS) $(WIN_TESTS)
	@cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900; status=$$?; \
	  bash $(CURDIR)/scripts/wine-skips.sh . ; exit $$status

# launcher.exe under Wine on Xvfb (with a compositing manager), after a real update against the
# demo's served tree; the last line printed is the PNG's path.
screenshot-windows: windows build
	@bash scripts/screenshot-windows.sh $(BUILD) $(WIN_BUILD)

# Only the end-to-end run, with both builds made first.
windows-e2e: windows build
	@bash scripts/windows-e2e.sh $(BUILD) $(WIN_BUILD)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)

# The two entry points: `make test` and `make demo`. Everything else is CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo soak clean format screenshot

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# A PNG of the window launcher, rendered under Xvfb; the last line printed is its path.
screenshot: setup
	@BUILD=$(BUILD) bash scripts/screenshot.sh

demo: build
	@bash scripts/demo.sh $(BUILD)

# Kill soak (not part of test): SOAK_RUNS runs, each killed at a random moment and then finished
# by an unkilled run; SOAK_SEED repeats a soak's delays.
SOAK_RUNS ?= 100
SOAK_SEED ?=
soak: build
	@bash scripts/soak.sh $(BUILD) $(SOAK_RUNS) $(SOAK_SEED)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)

# Talvora's two commands: `make run` builds and starts the program, `make test` builds
# everything and runs every test suite. Both install what is missing first.
BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
UI_DIR    := ui

.PHONY: all deps build ui native run test test-native test-ui test-browser clean

all: build

deps:
	@bash scripts/install-deps.sh

# The page is built first: the desktop program embeds its files.
ui: deps
	@cd $(UI_DIR) && npm run --silent build

native: deps ui
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build: native

run: build
	@exec $(BUILD_DIR)/talvora

test: build test-native test-ui test-browser

test-native:
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-ui:
	@cd $(UI_DIR) && npm test --silent

# The built page in Debian's chromium, against the command host built by `native`.
test-browser:
	@cd $(UI_DIR) && TALVORA_IPC_HOST="$(abspath $(BUILD_DIR))/tools/talvora-ipc-host" \
	  npm run --silent test:browser

clean:
	rm -rf $(BUILD_DIR) $(UI_DIR)/dist

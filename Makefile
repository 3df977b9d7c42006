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
	@if [ -f $(UI_DIR)/package.json ]; then cd $(UI_DIR) && npm run --silent build; fi

native: deps ui
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build: native

run: build
	@if [ -x $(BUILD_DIR)/talvora ]; then exec $(BUILD_DIR)/talvora; \
	else echo "The desktop program is not part of this build yet."; fi

test: build test-native test-ui test-browser

test-native:
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-ui:
	@if [ -f $(UI_DIR)/package.json ]; then cd $(UI_DIR) && npm test --silent; fi

# The built page in Debian's chromium, against the command host built by `native`.
test-browser:
	@host=""; for f in $(BUILD_DIR)/talvora-ipc-host $(BUILD_DIR)/tools/talvora-ipc-host; do \
	  if [ -x "$$f" ]; then host="$$(cd "$$(dirname "$$f")" && pwd)/talvora-ipc-host"; break; fi; done; \
	if [ -n "$$host" ]; then cd $(UI_DIR) && TALVORA_IPC_HOST="$$host" npm run --silent test:browser; \
	elif [ -f tools/ipc_host/main.cpp ]; then echo "browser tests: talvora-ipc-host is missing from $(BUILD_DIR)" >&2; exit 1; \
	else echo "browser tests skipped: the command host (tools/ipc_host) is not part of this tree yet"; fi

clean:
	rm -rf $(BUILD_DIR) $(UI_DIR)/dist

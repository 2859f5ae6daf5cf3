# Two commands for a new machine:
#   make run   installs what is missing, builds, starts the window
#   make test  installs what is missing, builds with sanitizers, runs every test
#
# Other targets: build, screenshot, bench, install (PREFIX=/usr/local,
# DESTDIR=), clean. `make build` puts the window at build/gui/kelvox and
# kelvox-cli at build/kelvox-cli.

BUILD      ?= build
TESTBUILD  ?= build-test
BENCHBUILD ?= build-bench
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=

# Debian packages the build, the tests and the window need.
PACKAGES := cmake g++ make pkg-config libgtest-dev qt6-base-dev fonts-ipafont-gothic xdg-utils \
            libsndfile1-dev libmp3lame-dev libvorbis-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build run test screenshot bench install clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKELVOX_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

# Without a display the window cannot open; point at what works instead.
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	  echo "make run: the kelvox window needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set); without one, convert with $(BUILD)/kelvox-cli, e.g. $(BUILD)/kelvox-cli text.txt writes text.wav." >&2; \
	  exit 1; \
	fi
	$(BUILD)/gui/kelvox

# Warnings are errors and the tests run under AddressSanitizer and
# UndefinedBehaviorSanitizer; the window's tests run headless.
test: deps
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=Debug -DKELVOX_WERROR=ON -DKELVOX_SANITIZE=ON
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/gui/kelvox-screenshot docs/window.png
	@echo "Wrote docs/window.png"

# The benchmark compares MP3 speed with ebook2cw, another converter.
bench: PACKAGES += ebook2cw
bench: deps
	cmake -S . -B $(BENCHBUILD) -DCMAKE_BUILD_TYPE=Release -DKELVOX_BENCH=ON -DKELVOX_GUI=OFF -DKELVOX_TESTS=OFF
	cmake --build $(BENCHBUILD) -j $(JOBS)
	bench/run $(BENCHBUILD)

# Installs kelvox, kelvox-cli, the desktop entry and the icon into
# $(DESTDIR)$(PREFIX), through sudo when that is not writable to you.
install: build
	@dir="$(DESTDIR)$(PREFIX)/bin"; while [ ! -d "$$dir" ]; do dir=$$(dirname "$$dir"); done; \
	if [ -w "$$dir" ]; then asroot=; else asroot="$(SUDO)"; fi; \
	echo "Installing into $(DESTDIR)$(PREFIX)"; \
	$$asroot env DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(TESTBUILD) $(BENCHBUILD)

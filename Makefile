# Two commands for a new machine:
#   make run   installs what is missing, builds, starts the window
#   make test  installs what is missing, builds with sanitizers, runs every test
#
# Other targets: build, screenshot, bench, install, clean.

BUILD      ?= build
TESTBUILD  ?= build-test
BENCHBUILD ?= build-bench
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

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

run: build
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

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TESTBUILD) $(BENCHBUILD)

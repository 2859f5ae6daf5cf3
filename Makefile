# Two commands for a new machine:
#   make run   installs what is missing, builds, starts the window
#   make test  installs what is missing, builds with sanitizers, runs every test
#
# Other targets: build, screenshot, bench, fuzz, fuzz-ci, install
# (PREFIX=/usr/local, DESTDIR=), deb, windows, windows-test, windows-screenshot,
# windows-zip, windows-installer, clean. `make build` puts the window at
# build/gui/kelvox and kelvox-cli at build/kelvox-cli.

BUILD      ?= build
TESTBUILD  ?= build-test
BENCHBUILD ?= build-bench
DEBBUILD   ?= build-deb
FUZZBUILD  ?= build-fuzz
WINBUILD   ?= build-windows
# The audio libraries built for Windows, kept apart from WINBUILD so that
# `make clean` leaves them (building them takes a while); remove the folder
# to build them again.
WINDEPS    ?= build-windows-deps
# The X display the Win32 window's tests start Xvfb on (or use, when one
# is running there).
WINDOW_DISPLAY ?= :72
FUZZ_SECONDS    ?= 60
FUZZ_CI_SECONDS ?= 20
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=

# Debian packages the build, the tests and the window need: libsndfile, LAME,
# libvorbis and libopus with libogg encode the compressed formats,
# libmpg123 decodes MP3 in the tests; scdoc writes the manual pages,
# rsvg-convert the icons; groff, desktop-file-validate and appstreamcli check
# what desktops and man read; multimon-ng decodes Morse through the band
# conditions' noise in a test.
PACKAGES := cmake g++ make pkg-config libgtest-dev qt6-base-dev fonts-ipafont-gothic xdg-utils \
            scdoc librsvg2-bin groff-base desktop-file-utils appstream \
            libsndfile1-dev libmp3lame-dev libvorbis-dev libopus-dev libogg-dev libmpg123-dev multimon-ng
# What building the Debian package needs besides: dpkg-shlibdeps and
# dpkg-buildflags come with dpkg-dev, and CPack asks file which files are
# programs.
DEB_PACKAGES := dpkg-dev file
# What the fuzz targets add: clang with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-dev
# What the Windows build adds: mingw-w64's compilers (the posix-threads
# variant), dpkg-source to unpack the libraries' Debian sources, the tools
# their builds run, wine to run the tests, and zip for the download; Xvfb,
# xdotool, xwininfo and xwd drive the window under wine and picture it.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix dpkg-dev wine wine64 zip xvfb xdotool x11-utils x11-apps
# The programs' icon is drawn by rsvg-convert (above) and packed by icoutils'
# icotool; NSIS makes the installer.
WINDOWS_PACKAGES += icoutils nsis
# The test programs built for Windows: all of them. Their cases that only
# make sense on one system skip on the other and say why.
WINDOWS_TESTS := test_morse test_render test_band test_files test_text test_encodings test_keying test_manual \
                 test_encoders test_app test_output test_cli test_commands test_config

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deps-deb deps-fuzz deps-windows windows-libs windows-configure windows windows-test windows-screenshot windows-zip build run test screenshot bench fuzz-build fuzz fuzz-ci install deb clean

all: build

# Installs those of the packages $(1) that are missing.
define install-missing
@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES))

deps-deb:
	$(call install-missing,$(PACKAGES) $(DEB_PACKAGES))

deps-fuzz:
	$(call install-missing,$(PACKAGES) $(FUZZ_PACKAGES))

deps-windows:
	$(call install-missing,$(PACKAGES) $(WINDOWS_PACKAGES))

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

# The benchmark compares MP3 and Opus speed with ebook2cw, another converter,
# and the band conditions with sox writing band-passed noise; bench/listen
# decodes the lossy formats with ffmpeg and multimon-ng.
bench: PACKAGES += ebook2cw ffmpeg multimon-ng sox
bench: deps
	cmake -S . -B $(BENCHBUILD) -DCMAKE_BUILD_TYPE=Release -DKELVOX_BENCH=ON -DKELVOX_GUI=OFF -DKELVOX_TESTS=OFF
	cmake --build $(BENCHBUILD) -j $(JOBS)
	bench/run $(BENCHBUILD)

fuzz-build: deps-fuzz
	cmake -S fuzz -B $(FUZZBUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZBUILD) -j $(JOBS)

# Each target in turn for FUZZ_SECONDS; new inputs go to $(FUZZBUILD)/corpus,
# inputs that break a target to $(FUZZBUILD)/findings.
fuzz: fuzz-build
	fuzz/run $(FUZZBUILD) $(FUZZ_SECONDS)

# For CI: every target over its seeds, then a short bounded run.
fuzz-ci: fuzz-build
	fuzz/run $(FUZZBUILD) $(FUZZ_CI_SECONDS)

# Installs kelvox, kelvox-cli, their manual pages, the desktop entry, the
# AppStream metadata and the icons into
# $(DESTDIR)$(PREFIX), through sudo when that is not writable to you.
install: build
	@dir="$(DESTDIR)$(PREFIX)/bin"; while [ ! -d "$$dir" ]; do dir=$$(dirname "$$dir"); done; \
	if [ -w "$$dir" ]; then asroot=; else asroot="$(SUDO)"; fi; \
	echo "Installing into $(DESTDIR)$(PREFIX)"; \
	$$asroot env DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package kelvox_VERSION_ARCH.deb, here in the top folder: a
# Release build for /usr with Debian's hardening flags, no sanitizers and no
# tests; the man pages dated by the changelog, so that a rebuild matches.
deb: deps-deb
	rm -f kelvox_*.deb $(DEBBUILD)/kelvox_*.deb
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all && \
	export SOURCE_DATE_EPOCH=$$(dpkg-parsechangelog -l packaging/changelog -STimestamp) && \
	cmake -S . -B $(DEBBUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DKELVOX_TESTS=OFF -DKELVOX_SANITIZE=OFF -DKELVOX_WERROR=OFF -DKELVOX_BENCH=OFF -DKELVOX_GUI=ON \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" && \
	cmake --build $(DEBBUILD) -j $(JOBS) && \
	cd $(DEBBUILD) && cpack -G DEB
	cp $(DEBBUILD)/kelvox_*.deb .
	@echo "Wrote" kelvox_*.deb

# The audio libraries for Windows, from Debian's sources, once.
windows-libs: deps-windows
	nice windows/deps.sh $(WINDEPS)

windows-configure: windows-libs
	cmake -S . -B $(WINBUILD) -DCMAKE_TOOLCHAIN_FILE=windows/toolchain.cmake \
	  -DKELVOX_WINDOWS_DEPS=$(abspath $(WINDEPS))/prefix -DCMAKE_BUILD_TYPE=Release -DKELVOX_WERROR=ON

# $(WINBUILD)/kelvox-cli.exe and the window $(WINBUILD)/kelvox.exe for 64-bit
# Windows, linked statically.
windows: windows-configure
	cmake --build $(WINBUILD) -j $(JOBS) --target kelvox-cli kelvox

# The unit tests built for Windows, run under wine with a prefix of their own
# in $(WINBUILD)/wine; then the window's: what it does through a fake window,
# and the window itself driven under wine on Xvfb (display $(WINDOW_DISPLAY)).
windows-test: windows-configure
	cmake --build $(WINBUILD) -j $(JOBS) --target $(WINDOWS_TESTS)
	cd $(WINBUILD) && KELVOX_WINEPREFIX=$(abspath $(WINBUILD))/wine \
	  ctest --output-on-failure -R '^($(subst $(eval) ,|,$(strip $(WINDOWS_TESTS))))$$'
	cmake --build $(WINBUILD) -j $(JOBS) --target test_formflow kelvox kelvox-cli kelvox-inspect
	cd $(WINBUILD) && KELVOX_WINEPREFIX=$(abspath $(WINBUILD))/wine KELVOX_TEST_DISPLAY=$(WINDOW_DISPLAY) \
	  ctest --output-on-failure -R '^(test_formflow|win32_window)$$'

# docs/window-windows.png: the Win32 window as wine draws it on Xvfb.
windows-screenshot: windows
	cmake --build $(WINBUILD) -j $(JOBS) --target kelvox-inspect
	KELVOX_TEST_DISPLAY=$(WINDOW_DISPLAY) bash win32/tests/window-test.sh $(WINBUILD)/kelvox.exe \
	  $(WINBUILD)/kelvox-cli.exe $(WINBUILD)/win32/kelvox-inspect.exe $(abspath $(WINBUILD))/wine-window \
	  docs/window-windows.png
	@echo "Wrote docs/window-windows.png"

# The download for Windows: kelvox-cli.exe and the window kelvox.exe (once
# it is built for Windows), the README as text, and the notices of the
# libraries linked into them (the audio libraries', mingw-w64's run time and
# GCC's), gathered by windows/stage.sh.
VERSION := $(shell sed -n 's/^project.kelvox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WINZIP  := kelvox-$(VERSION)-windows-x86_64.zip
windows-zip: windows
	rm -rf $(WINBUILD)/zip $(WINZIP)
	cmake --build $(WINBUILD) -j $(JOBS) --target kelvox_windows_programs
	windows/stage.sh $(WINBUILD)/zip/kelvox $(WINDEPS)/prefix $$(cat $(WINBUILD)/windows/programs.txt)
	cd $(WINBUILD)/zip && find kelvox | LC_ALL=C sort | zip -q -X -@ ../../$(WINZIP).tmp && \
	  mv ../../$(WINZIP).tmp ../../$(WINZIP)
	@echo "Wrote $(WINZIP)"

# The installer kelvox-VERSION-setup.exe: the window and kelvox-cli.exe with
# the same README and notices as the zip, under Program Files, a Start-menu
# shortcut and an uninstall entry (windows/installer.nsi).
WINSETUP := kelvox-$(VERSION)-setup.exe
.PHONY: windows-installer windows-test-packaging
windows-installer: windows-configure
	cmake --build $(WINBUILD) -j $(JOBS) --target kelvox_installer
	cp $(WINBUILD)/$(WINSETUP) $(WINSETUP).tmp && mv $(WINSETUP).tmp $(WINSETUP)
	@echo "Wrote $(WINSETUP)"

# What ships, tested under wine (part of windows-test): the programs'
# resources as Windows reads them, and the installer installed, used and
# uninstalled in a prefix of its own ($(WINBUILD)/wine-installer).
windows-test-packaging: windows-configure
	cmake --build $(WINBUILD) -j $(JOBS) --target kelvox_installer test_resources
	cd $(WINBUILD) && KELVOX_WINEPREFIX=$(abspath $(WINBUILD))/wine \
	  ctest --output-on-failure -R '^windows_(resources|installer)$$'
windows-test: windows-test-packaging

clean:
	rm -rf $(BUILD) $(TESTBUILD) $(BENCHBUILD) $(DEBBUILD) $(FUZZBUILD) $(WINBUILD) kelvox_*.deb kelvox-*-windows-x86_64.zip kelvox-*-setup.exe

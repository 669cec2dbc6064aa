# make            build build/frame2bmp (optimised), installing cmake, g++ and
#                 libsdl2-dev first if missing (without apt: checking for
#                 cmake, a C++20 compiler and SDL2) (make build: only build)
# make run        convert the sample test card, or FRAME=path
# make windows    cross-compile build-windows/frame2bmp.exe
# make bench      build and run the benchmarks; prints figures (PAIRS=300,
#                 BATCH_FILES=1000, BATCH_ROUNDS=7)
# make install    install the programs, the man page and, with the boxes,
#                 the desktop entry and frames' file type (PREFIX=/usr/local,
#                 which needs root; DESTDIR honoured), as make built them
#                 (DIALOG); under sudo, build/ as it is
# make man        show the man page before installing
# make uninstall  remove them again (same PREFIX and DESTDIR)
# make test       install what the tests need, build, run every test: the
#                 suite (with the Windows program, its installer and the Debian
#                 packages), the suite under ASan and UBSan, the fuzzers, and
#                 the suite on aarch64 and s390x; one line a suite, one verdict
# make deb        the Debian packages frame2bmp and frame2bmp-desktop, in build-deb/
# make windows-installer   build-windows/frame2bmp-setup.exe (NSIS)
# make test-cross the program and its tests for aarch64 and s390x, under qemu-user
# make check-format  check the C++ sources against .clang-format (make test
#                 does too)
# make check-shell   check the shell scripts with shellcheck (.shellcheckrc;
#                 make test does too)
# make test-tsan, test-wine, test-desktop   the tests labelled threads (under
#                 ThreadSanitizer), wine or desktop, alone
# make pictures   remake docs/testcard.png and docs/testcard-planes.png
# WERROR=1        treat compiler warnings as errors
# JOBS=N          build with at most N jobs (default: no limit)
# DIALOG=OFF      build without frame2bmp-dialog, so without SDL2: no message
#                 boxes (--gui falls back to standard error)

BUILD_DIR := build
SANITIZE_DIR := build-sanitize
FUZZ_DIR := build-fuzz
WINDOWS_DIR := build-windows
BENCH_DIR := build-bench
PAIRS ?= 300
BATCH_FILES ?= 1000
BATCH_ROUNDS ?= 7
JOBS_FILES ?= 4000
FUZZ_SECONDS ?= 60

PREFIX ?= /usr/local

DIALOG ?= ON
BUILD_PACKAGES := cmake make g++ $(if $(filter ON,$(DIALOG)),libsdl2-dev)
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev libyuv-dev xfsprogs
WINDOWS_PACKAGES := cmake make g++-mingw-w64-x86-64
TEST_PACKAGES := $(BUILD_PACKAGES) libsdl2-dev $(WINDOWS_PACKAGES) libgtest-dev netpbm strace locales \
                 util-linux clang libclang-rt-14-dev wine64 xvfb xdotool xfonts-base \
                 x11-utils imagemagick tesseract-ocr tesseract-ocr-eng man-db desktop-file-utils \
                 libglib2.0-bin shared-mime-info
# Access control lists, attributes, chattr, and FAT through FUSE for the file tests.
TEST_PACKAGES += acl attr e2fsprogs fusefat dosfstools fuse3
# XFS images on loop devices for the power-cut tests.
TEST_PACKAGES += xfsprogs
# The sources' format (.clang-format, scripts/check-format), and the shell
# scripts' check (.shellcheckrc, scripts/check-shell).
TEST_PACKAGES += clang-format shellcheck

# Packaging and other architectures (make deb, windows-installer, test-cross).
DEB_DIR := build-deb
CROSS_DIR := build-cross
CROSS_ARCHES := aarch64 s390x
DEB_PACKAGES := $(BUILD_PACKAGES) dpkg-dev debhelper lintian devscripts
WINDOWS_PACKAGES += librsvg2-bin icoutils nsis
CROSS_PACKAGES := cmake make googletest locales qemu-user $(CROSS_ARCHES:%=g++-%-linux-gnu)
PICTURE_PACKAGES := $(BUILD_PACKAGES) netpbm
TEST_PACKAGES += $(DEB_PACKAGES) $(WINDOWS_PACKAGES) $(CROSS_PACKAGES)
# A Slurm cluster of the tests' own; its nodes see the shared storage through
# mergerfs, a FUSE client whose cache dies with the node.
TEST_PACKAGES += slurm-wlm munge mergerfs iproute2

# Every build is configured from a preset of CMakePresets.json, which holds
# what is fixed for it (build type, tests, sanitizers, toolchain, folder);
# what make's variables choose is added here with -D, and the folder with
# -B. The program alone needs only a compiler; the tests need GoogleTest.
TESTS ?= OFF
CMAKE_OPTIONS := -DFRAME2BMP_DIALOG=$(DIALOG)
ifeq ($(WERROR),1)
CMAKE_OPTIONS += -DFRAME2BMP_WERROR=ON
else
CMAKE_OPTIONS += -DFRAME2BMP_WERROR=OFF
endif
# $(call cmake-configure,PRESET,FOLDER,OPTION...), $(call cmake-build,FOLDER,OPTION...).
# A build is made by its folder: the build presets add nothing to their
# configure presets, and the folder may be another than the preset's
# (BUILD_DIR=...).
cmake-configure = cmake --preset $(1) -B $(2) $(CMAKE_OPTIONS) $(3) >/dev/null
cmake-build = cmake --build $(1) --parallel $(JOBS) $(2)

.PHONY: all build run man bench install install-files uninstall uninstall-files windows windows-build check-format check-shell test test-suite test-sanitize test-tsan test-fuzz test-wine test-desktop clean

all:
	@scripts/install-deps $(BUILD_PACKAGES)
	@$(MAKE) --no-print-directory build

build:
	$(call cmake-configure,release,$(BUILD_DIR),-DBUILD_TESTING=$(TESTS))
	$(call cmake-build,$(BUILD_DIR))

run:
	@scripts/install-deps $(BUILD_PACKAGES)
	@$(MAKE) --no-print-directory build
ifeq ($(FRAME),)
	@cp samples/testcard.dat $(BUILD_DIR)/testcard.dat
	@rm -f $(BUILD_DIR)/testcard.BMP
	$(BUILD_DIR)/frame2bmp $(BUILD_DIR)/testcard.dat
	@echo "wrote $(BUILD_DIR)/testcard.BMP"
else
	$(BUILD_DIR)/frame2bmp "$(FRAME)"
endif

man:
	man -l data/frame2bmp.1

# Figures only: the kernel against libyuv and memcpy, then whole runs
# against the I/O floor (and ffmpeg and ImageMagick where installed).
bench:
	@scripts/install-deps $(BENCH_PACKAGES)
	$(call cmake-configure,bench,$(BENCH_DIR))
	$(call cmake-build,$(BENCH_DIR))
	$(BENCH_DIR)/bench/kernel_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
	$(BENCH_DIR)/bench/whole_run $(BENCH_DIR)/frame2bmp $(BENCH_DIR)/bench/io_floor \
	    $(BENCH_DIR)/bench/io_floor_converting $(BENCH_DIR)/bench/peak_rss samples/testcard.dat $(PAIRS)
	@echo "The same program built without the hardening protections, to see what they cost:"
	$(call cmake-configure,bench-unhardened,$(BENCH_DIR)-unhardened,-DFRAME2BMP_DIALOG=OFF)
	$(call cmake-build,$(BENCH_DIR)-unhardened,--target frame2bmp)
	$(BENCH_DIR)/bench/whole_run $(BENCH_DIR)-unhardened/frame2bmp $(BENCH_DIR)/bench/io_floor \
	    $(BENCH_DIR)/bench/io_floor_converting $(BENCH_DIR)/bench/peak_rss samples/testcard.dat $(PAIRS)
	$(BENCH_DIR)/bench/batch_run $(BENCH_DIR)/frame2bmp $(BENCH_DIR)/bench/io_floor_batch \
	    $(BENCH_DIR)/bench/io_floor_batch_converting samples/testcard.dat $(BATCH_FILES) $(BATCH_ROUNDS)
	$(BENCH_DIR)/bench/jobs_run $(BENCH_DIR)/frame2bmp samples/testcard.dat $(JOBS_FILES) $(BATCH_ROUNDS)
	bench/durable_filesystems.sh $(BENCH_DIR) samples/testcard.dat $(BATCH_FILES) $(BATCH_ROUNDS)
	bench/sync_then_flush.sh $(BENCH_DIR)/frame2bmp samples/testcard.dat $(BATCH_FILES) $(BATCH_ROUNDS) /tmp

# DIALOG as make's command line (or the environment) gives it, else empty:
# make install and uninstall then take the build's own.
DIALOG_GIVEN := $(if $(filter command line environment%,$(origin DIALOG)),$(DIALOG))

# The steps in order, even under make -j.
install:
	@scripts/build-to-install install $(BUILD_DIR) "$(DIALOG_GIVEN)" $(CMAKE_OPTIONS) -DBUILD_TESTING=$(TESTS)
	@$(MAKE) --no-print-directory install-files

# The folders the install makes are listed, deepest first, in a file of
# its own beside the files, so that make uninstall removes them again (each
# only when empty: nothing of anyone else's goes) and leaves the folders
# that were there before. A staged install (DESTDIR) writes no such record:
# the staged tree is what a package ships, and a list of folders such as
# /usr/bin in it would be shipped and installed with the package, whose
# own manager removes what it installed. make uninstall DESTDIR=... then
# removes the files and leaves the stage's folders to whoever made it.
FOLDERS_RECORD = $(PREFIX)/share/frame2bmp/installed-folders
# The shared-mime-info database that frames' file type goes into: updated
# after make install and make uninstall (not in a stage, whose package's
# trigger does it).
MIME_FOLDER = $(PREFIX)/share/mime

# What the install rules put in place, in a new scratch folder $$scratch:
# the rules stay the one list of what is installed.
SCRATCH_INSTALL = scratch=$$(mktemp -d) && \
	DESTDIR="$$scratch" scripts/install-build $(BUILD_DIR) "$(PREFIX)" >/dev/null

ifeq ($(DESTDIR),)
install-files:
	@$(SCRATCH_INSTALL) && \
	new=$$( (cd "$$scratch" && find . -mindepth 1 -type d | sed 's|^\.||'; dirname "$(FOLDERS_RECORD)") | \
	    sort -ru | while read -r folder; do [ -e "$$folder" ] || echo "$$folder"; done); \
	rm -rf "$$scratch"; \
	scripts/install-build $(BUILD_DIR) "$(PREFIX)" && \
	mkdir -p "$$(dirname "$(FOLDERS_RECORD)")" && \
	old=$$(cat "$(FOLDERS_RECORD)" 2>/dev/null); \
	printf '%s\n' $$new $$old | sort -ru >"$(FOLDERS_RECORD)" && \
	scripts/mime-database "$(MIME_FOLDER)"
else
install-files:
	@DESTDIR="$(DESTDIR)" scripts/install-build $(BUILD_DIR) "$(PREFIX)"
endif

# Whatever the install rules put in place, found by installing into a
# scratch folder, so that the rules stay the one list of installed files;
# then the file-type database it made, once no type is left in it, and the
# folders the install made, if they are empty. It names what it removed
# and only that, and each folder it kept because someone else's files are
# in it; what it cannot remove, rm names with the reason, and make
# uninstall fails.
uninstall:
	@scripts/build-to-install uninstall $(BUILD_DIR) "$(DIALOG_GIVEN)" $(CMAKE_OPTIONS) -DBUILD_TESTING=$(TESTS)
	@$(MAKE) --no-print-directory uninstall-files

uninstall-files:
	@$(SCRATCH_INSTALL) && \
	files=$$(cd "$$scratch" && find . ! -type d | sed 's|^\./||'); rm -rf "$$scratch"; \
	status=0; \
	for file in $$files "$(FOLDERS_RECORD)"; do \
	    target="$(DESTDIR)/$${file#/}"; \
	    [ "$$file" != "$(FOLDERS_RECORD)" ] || folders=$$(cat "$$target" 2>/dev/null); \
	    if [ -e "$$target" ] || [ -L "$$target" ]; then \
	        if rm -f "$$target"; then echo "removed $$target"; else status=1; fi; \
	    fi; \
	done; \
	if [ -z "$(DESTDIR)" ]; then \
	    made=$$(printf '%s\n' $$folders | grep -qxF "$(MIME_FOLDER)" && echo made); \
	    scripts/mime-database "$(MIME_FOLDER)" $$made || status=1; \
	fi; \
	for folder in $$folders; do \
	    target="$(DESTDIR)$$folder"; \
	    [ -d "$$target" ] || continue; \
	    if [ -n "$$(ls -A "$$target")" ]; then echo "kept $$target/: not empty"; continue; fi; \
	    if rmdir "$$target"; then echo "removed $$target/"; else status=1; fi; \
	done; \
	[ $$status -eq 0 ] || echo "frame2bmp: make uninstall: what is above could not be removed" >&2; \
	exit $$status

# Statically linked, GUI subsystem; the Wine tests' helpers are built beside it.
windows:
	@scripts/install-deps $(WINDOWS_PACKAGES)
	@$(MAKE) --no-print-directory windows-build

windows-build:
	$(call cmake-configure,windows,$(WINDOWS_DIR))
	$(call cmake-build,$(WINDOWS_DIR))

# Every step in order, even under make -j, each quiet unless it fails:
# the builds the suites test (the Windows program and installer, the Debian
# packages), then the sources' format, the shell scripts' check and every
# suite, which all run whatever happens to one, then one line that sums
# the suites.
TEST_COUNTS = $(abspath $(BUILD_DIR))/test-counts
TEST_SUITES := test-suite test-sanitize test-tsan test-fuzz test-cross-build
# test-cross-build runs one suite for each of CROSS_ARCHES.
SUITE_COUNT = $(words $(filter-out test-cross-build,$(TEST_SUITES)) $(CROSS_ARCHES))

test:
	@scripts/install-deps $(TEST_PACKAGES)
	@scripts/quietly "The Windows build" $(MAKE) --no-print-directory windows-build
	@scripts/quietly "The Windows installer" $(MAKE) --no-print-directory windows-installer-build
	@scripts/quietly "The Debian packages" $(MAKE) --no-print-directory deb-build
	@mkdir -p $(BUILD_DIR) && rm -f $(TEST_COUNTS)
	@status=0; \
	scripts/quietly "The format check (scripts/check-format)" scripts/check-format || status=1; \
	scripts/quietly "The shell scripts' check (scripts/check-shell)" scripts/check-shell || status=1; \
	for suite in $(TEST_SUITES); do \
	    FRAME2BMP_TEST_COUNTS=$(TEST_COUNTS) $(MAKE) --no-print-directory $$suite || status=1; \
	done; \
	scripts/test-verdict $(TEST_COUNTS) $(SUITE_COUNT) || status=1; \
	exit $$status

# The C++ sources against .clang-format; changes nothing.
check-format:
	@scripts/check-format

# Every shell script with shellcheck, as .shellcheckrc says; changes nothing.
check-shell:
	@scripts/check-shell

# The suite: unit tests, the real program, the desktop and install tests,
# and the builds that make test makes first: the Windows program and its
# installer under Wine, and the Debian packages. A missing one fails its
# test, never drops it.
SUITE_OPTIONS = -DFRAME2BMP_WINDOWS_DIR=$(abspath $(WINDOWS_DIR)) -DFRAME2BMP_DEB_DIR=$(abspath $(DEB_DIR))
define build-suite
@$(call cmake-configure,test,$(BUILD_DIR),$(SUITE_OPTIONS))
@scripts/quietly "Building the suite" $(call cmake-build,$(BUILD_DIR))
endef
test-suite:
	$(build-suite)
	@scripts/ctest-quietly "suite" $(BUILD_DIR)

# The same tests, on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@$(call cmake-configure,sanitize,$(SANITIZE_DIR))
	@scripts/quietly "Building the sanitized suite" $(call cmake-build,$(SANITIZE_DIR))
	@scripts/ctest-quietly "suite under ASan and UBSan" $(SANITIZE_DIR)

# Every test of the real program (labelled threads in tests/CMakeLists.txt:
# any run of two frames may start worker threads), on a build with
# ThreadSanitizer: a data race ends the program with its report and another
# exit status.
TSAN_DIR := build-tsan
test-tsan:
	@$(call cmake-configure,tsan,$(TSAN_DIR))
	@scripts/quietly "Building the suite with ThreadSanitizer" $(call cmake-build,$(TSAN_DIR))
	@scripts/ctest-quietly "the program under TSan" $(TSAN_DIR) -L threads

# libFuzzer needs clang; each target runs FUZZ_SECONDS after replaying its corpus.
test-fuzz:
	@$(call cmake-configure,fuzz,$(FUZZ_DIR),-DFRAME2BMP_FUZZ_SECONDS=$(FUZZ_SECONDS))
	@scripts/quietly "Building the fuzzers" $(call cmake-build,$(FUZZ_DIR))
	@scripts/ctest-quietly "fuzzers, $(FUZZ_SECONDS) s each" $(FUZZ_DIR)

# The Windows program and its installer under Wine, and the message boxes
# on a virtual display, alone: the suite's tests labelled wine and desktop.
test-wine: windows-installer-build
	$(build-suite)
	@scripts/ctest-quietly "Windows under Wine" $(BUILD_DIR) -L wine

test-desktop:
	$(build-suite)
	@scripts/ctest-quietly "message boxes" $(BUILD_DIR) -L desktop

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR) $(WINDOWS_DIR) $(BENCH_DIR) $(BENCH_DIR)-unhardened $(DEB_DIR) $(CROSS_DIR)

.PHONY: deb deb-build windows-installer windows-installer-build test-cross test-cross-build pictures

# dpkg-buildpackage -us -uc -b in a clean copy of the sources, then lintian.
deb:
	@scripts/install-deps $(DEB_PACKAGES)
	@$(MAKE) --no-print-directory deb-build

deb-build:
	packaging/build-deb.sh $(DEB_DIR)

windows-installer:
	@scripts/install-deps $(WINDOWS_PACKAGES)
	@$(MAKE) --no-print-directory windows-installer-build

windows-installer-build: windows-build
	cmake --build $(WINDOWS_DIR) --target installer

# Debian's cross compilers; the tests run under qemu-user (no binfmt needed).
test-cross:
	@scripts/install-deps $(CROSS_PACKAGES)
	@$(MAKE) --no-print-directory test-cross-build

test-cross-build:
	@status=0; for arch in $(CROSS_ARCHES); do scripts/test-cross $$arch $(WERROR) || status=1; done; \
	exit $$status

# The pictures in the README: the sample's bitmap, and its planes.
pictures:
	@scripts/install-deps $(PICTURE_PACKAGES)
	@$(MAKE) --no-print-directory build
	scripts/make-pictures $(BUILD_DIR)/frame2bmp samples/testcard.dat docs

# Entry points for people and CI. Both install missing Debian packages first.
#   make demo   builds the native modules and the vfx host, renders built-in pictures into out/demo/
#   make test   builds both builds (native and win32) and runs every test of both
#   make bench  the speed table of both builds: every kernel beside its peers; then vfx, ffmpeg and melt
#   make install  installs vfx and its modules, the frei0r plug-ins and Kdenlive descriptions under PREFIX (and DESTDIR)
#   make package  the release in build/package/ (Windows archive, source archive, Debian packages)
#   make fuzz   builds the fuzz targets (build/fuzz) and runs each for FUZZ_SECONDS

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60

.PHONY: demo test deps native win32 fuzz-build fuzz bench install package clean

deps:
	@scripts/install-deps.sh

# A build folder copied or moved with the tree still names its old source
# folder in its cache, which CMake refuses: such a folder is made afresh.
fresh = @if [ -f build/$(1)/CMakeCache.txt ] && \
	  ! grep -qxF 'CMAKE_HOME_DIRECTORY:INTERNAL=$(CURDIR)' build/$(1)/CMakeCache.txt; then \
	  echo "build/$(1) was configured in another folder: configuring it afresh" >&2; rm -rf build/$(1); fi

native: deps
	$(call fresh,native)
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

win32: deps
	$(call fresh,win32)
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

fuzz-build: deps
	$(call fresh,fuzz)
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Replays the committed regression inputs, then fuzzes every target.
fuzz: fuzz-build
	JOBS=$(JOBS) scripts/run-fuzzers.sh $(FUZZ_SECONDS)

# The native run goes first: the win32 run compares its frames with it. Only a
# win32 test that Wine crashed before its main() runs once more
# (scripts/ctest-win32.sh says how that is recognised); any other failure counts.
# Then the fuzz targets replay their regression inputs and run 10 s each.
test: native win32 fuzz-build
	ctest --preset native -j $(JOBS)
	JOBS=$(JOBS) scripts/ctest-win32.sh
	JOBS=$(JOBS) scripts/run-fuzzers.sh 10

demo: native
	build/native/host/vfx demo --out out/demo

# DESTDIR (from the command line or the environment) is put before PREFIX,
# for staging and packaging.
install: native
	DESTDIR="$(DESTDIR)" cmake --install build/native --prefix $(PREFIX)

# The speed table of both builds: the native run saves its figures, and the
# win32 run under Wine prints its own beside them; a kernel with vector paths is
# timed on each path the processor has. Then what users run: vfx render against
# ffmpeg, the frei0r plug-ins in ffmpeg and melt (bench/host_speed.sh). The
# per-kernel Google Benchmark suites are build/native/bench/vfx_bench.
bench: native win32
	build/native/bench/vfx_speed --save build/native/bench/speed.tsv
	build/win32/wine-run.sh build/win32/bench/vfx_speed.exe --native build/native/bench/speed.tsv
	bench/host_speed.sh build/native

# The archives and Debian packages of a release, each a target of the build it
# comes from, and the checksums of them all.
package: native win32
	rm -rf build/package
	cmake --build --preset native --target source_archive
	cmake --build --preset native --target debian_packages
	cmake --build --preset win32 --target windows_archive
	cd build/package && sha256sum *.zip *.tar.gz *.deb > SHA256SUMS
	@ls -l build/package

clean:
	rm -rf build out

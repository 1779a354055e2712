#!/usr/bin/env bash
# Installs what KIV7 needs and builds the program with warnings as errors; then
# builds everything but the benchmarks with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test there in one pass (the GUI
# half's tests, of graphics, windows, grid, report and the program's windows,
# with their leak suppressions); last it checks that the fuzz targets build
# for libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's wall time, printed together at the end (also when a phase
# fails): where a run's time goes, to compare with build/*/.ninja_log.
timings=""
phase_start=$SECONDS
run_start=$SECONDS
lap() {
  timings+=$(printf '%7s  %s' "$(( SECONDS - phase_start ))s" "$1")$'\n'
  phase_start=$SECONDS
}
trap 'printf "== wall time of each phase\n%s%7s  all\n" "$timings" "$(( SECONDS - run_start ))s"' EXIT

bash scripts/install-deps.sh
lap "install"
jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Compiler cache entries named relative to the tree serve any clone of it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

echo "== includes against the layers (cmake/layers.cmake)"
python3 scripts/check_layers.py
lap "layer check"

# The program, the harnesses, the benchmarks and the tests as they ship,
# every target's units compiled in batches as on a developer's machine (the
# default configuration).
echo "== build (warnings as errors)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV7_WERROR=ON -DKIV7_TESTS=ON >/dev/null
cmake --build build/release -j "$jobs"
lap "release build"

# Every test executable once, its cases in an order of their own, in the
# optimised build: faults that depend on the order of the cases or show only
# at the end of an optimised process (a freed object read inside the GUI
# library) fail here, where the sanitizers cannot see them. The seed is
# printed, so a failing order can be run again.
seed=${KIV7_SHUFFLE_SEED:-$(( $(date +%s) % 100000 + 1 ))}
echo "== every test executable, shuffled with seed $seed, in the optimised build"
find build/release/tests -maxdepth 1 -name 'test_*' -type f -executable -print0 | sort -z |
  xargs -0 -P "$jobs" -I{} sh -c 'out=$("$1" --gtest_shuffle --gtest_random_seed="$2" --gtest_brief=1 2>&1) ||
    { printf "%s\n%s failed (exit %s) with --gtest_shuffle --gtest_random_seed=%s\n" "$out" "$1" "$?" "$2"; exit 255; }' _ {} "$seed"
lap "shuffled run (optimised)"

# The README's harness table against the usage each harness prints.
ctest --test-dir build/release -R '^readme\.usage$' --output-on-failure
lap "readme check"

# One sanitizer build serves both halves, so no library is compiled twice.
# clang: its sanitizers instrument the same checks as gcc's, and it compiles
# the tree in about 60% of gcc's time; the release build above keeps gcc, so
# both compilers' warnings hold.
echo "== sanitizer build (clang)"
CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIV7_WERROR=ON \
  -DKIV7_SANITIZE=ON -DKIV7_BENCH=OFF -DKIV7_TEST_SHARDS=4 >/dev/null
cmake --build build/asan -j "$jobs"
lap "sanitizer build"
# One pass over both halves, the longest tests first, so that no half's last
# test holds the run while the other cores wait. The system's font libraries
# keep caches to the end of the process: in the GUI half's tests, and in them
# alone, their leaks are suppressed (tests/support/lsan_gui.supp, given by
# each test's own environment, cmake/kiv7.cmake).
echo "== tests under the sanitizers"
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 900 -LE '^readme$'
lap "tests (sanitizers)"

# The fuzz targets as the README builds them for open-ended runs: clang with
# libFuzzer. Only compiled and linked here (the sanitizer passes above run
# them); no optimiser, tests or benchmarks keep the step short.
echo "== libFuzzer build of the fuzz targets (clang; built, not run)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O0 \
  -DCMAKE_CXX_FLAGS=-O0 -DKIV7_LIBFUZZER=ON -DKIV7_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
lap "libFuzzer build"

#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds with warnings as errors and runs
# every test; then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# under ThreadSanitizer; then builds and checks the Debian package (scripts/package-deb.sh);
# then the Windows build and its tests under Wine (scripts/test-windows.sh), and the home folder
# left alone by their Wine prefix (scripts/check-wine-home.sh); last the Windows packages, with
# their installer checked under Wine (scripts/package-windows.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
"$root/scripts/check-includes.sh"
jobs="$(nproc)"

# Configures build-NAME with warnings as errors and the CMake options given, builds it and runs
# every test there: run_tests NAME [CMAKE_OPTION...]. Variables set before the call (the
# sanitizers' options) reach the tests.
run_tests() {
    local build="$root/build-$1"
    shift
    cmake -S "$root" -B "$build" -G Ninja -DFLASHER_WERROR=ON "$@"
    cmake --build "$build" -j "$jobs"
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

run_tests test

# The same tests under AddressSanitizer with UndefinedBehaviorSanitizer, leaks included (Qt
# 6.4 on Debian reports none of its own here, so no leak suppressions are needed).
ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_tests asan -DFLASHER_SANITIZE=address

# And under ThreadSanitizer: the worker, the UI link and the shared cells cross threads. Qt
# itself is not instrumented; tests/tsan.supp says which options that needs and why.
TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
    run_tests tsan -DFLASHER_SANITIZE=thread

# The Debian package and the .tar.gz, built as Debian builds them and checked with lintian,
# appstreamcli and desktop-file-validate (results in stage/).
"$root/scripts/package-deb.sh"

# The same sources built for Windows, and their tests under Wine; then the Wine prefix they ran
# in is checked to keep what is installed in it out of the home folder.
"$root/scripts/test-windows.sh"
"$root/scripts/check-wine-home.sh"

# The Windows packages: the .zip and the installer, whose install, reinstall, refusal while the
# program runs and uninstall are checked under Wine (scripts/check-windows-installer.sh).
"$root/scripts/package-windows.sh"

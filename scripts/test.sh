#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the end-to-end suite in
# a virtual X server, and the unit tests again under AddressSanitizer and UBSan.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${build_packages[@]}" "${test_packages[@]}"

configure_and_build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"

configure_and_build "$build_dir-sanitize" -DTURNTABLE_SANITIZE=ON -DTURNTABLE_BENCH=OFF
ctest --test-dir "$build_dir-sanitize" --output-on-failure --parallel "$(nproc)" -L unit

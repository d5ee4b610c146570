#!/usr/bin/env bash
# Installs what is missing, builds the viewer and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${build_packages[@]}"
configure_and_build "$build_dir"
exec "$build_dir/turntable"

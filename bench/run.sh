#!/usr/bin/env bash
# Runs every measurement on a virtual X server and prints medians:
#   1. first paint of the viewer, of a minimal Qt Widgets program and of feh showing the same
#      picture, in alternating runs, without a window manager and again under xfwm4; the ratios
#      of the viewer's median to the others', and the memory of each after start-up;
#   2. picture decoding, and the cost of one tick with its paint;
#   3. ticks per second at a 1 ms interval with a paint on every tick.
# Usage: bash bench/run.sh [RUNS]     (default 10 runs of each)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

runs=${1:-10}
ensure_packages "${build_packages[@]}" xvfb dbus feh libx11-dev xfwm4 x11-utils
configure_and_build "$build_dir"

echo "machine: $(nproc) cores"
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
manager=
trap '[ -n "$manager" ] && kill $manager 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"

# A desktop session has a session bus; without one, Qt starts dbus-launch on the way up.
with_session_bus() { dbus-run-session -- "$@"; }

picture="$repo/assets/frames/frame01.jpg"
# Viewer, minimal program, feh, viewer, ...: each run gives each program its turn.
first_paint() {
    with_session_bus "$build_dir/bench/firstpaint" --runs "$runs" --rss "$picture" -- \
        "$build_dir/turntable" -- "$build_dir/bench/minimal" -- feh "$picture"
}
summary() {
    awk -v where="$1" '
        /^median first paint of/ {median[$5] = $6}
        END {
            printf "first paint %s: viewer %s ms, minimal Qt %s ms, feh %s ms; " \
                   "viewer/minimal %.2f, viewer/feh %.2f\n", where, median["turntable:"],
                   median["minimal:"], median["feh:"], median["turntable:"] / median["minimal:"],
                   median["turntable:"] / median["feh:"]
        }'
}

echo "== first paint, no window manager"
first_paint | tee "$tmp/bare"

echo "== first paint, under xfwm4"
mkdir -p "$tmp/wm/config" "$tmp/wm/cache" "$tmp/wm/runtime"
chmod 700 "$tmp/wm/runtime"
XDG_CONFIG_HOME="$tmp/wm/config" XDG_CACHE_HOME="$tmp/wm/cache" XDG_RUNTIME_DIR="$tmp/wm/runtime" \
    dbus-run-session -- xfwm4 --compositor=off >/dev/null 2>&1 &
manager=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
first_paint | tee "$tmp/managed"
kill $manager
wait $manager 2>/dev/null || true
manager=

summary "without a window manager" <"$tmp/bare"
summary "under xfwm4" <"$tmp/managed"

"$build_dir/bench/bench_pictures" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|Benchmark'

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# At start-up the decoder meets fresh memory: time it once in each of RUNS new processes.
for i in $(seq "$runs"); do
    "$build_dir/bench/bench_pictures" --benchmark_filter=DecodeAllPictures \
        --benchmark_min_time=0.000001 2>/dev/null | awk '/^DecodeAllPictures/ {print $2}'
done | median | xargs printf "decoding all pictures in a new process, median: %s ms\n"

for i in $(seq "$runs"); do
    with_session_bus "$build_dir/bench/tickrate" 10 2>/dev/null
done | tee "$tmp/ticks"
echo "tick rate at 1 ms, median of $runs runs:" \
     "$(awk '/^viewer/ {print $5}' "$tmp/ticks" | median) ticks/s," \
     "$(awk '/^viewer/ {print $7}' "$tmp/ticks" | median) paints/s," \
     "$(awk '/^viewer/ {print $9}' "$tmp/ticks" | median) us CPU per tick"

#!/usr/bin/env bash
# Renders the 24 turntable views of tools/turntable.pov with POV-Ray, codes
# them with tools/jpegenc.cpp and writes assets/frames/frame01..24.jpg plus
# frame00.jpg (the rest view, a copy of frame01.jpg).
#
# Usage: tools/render-frames.sh   (from any directory)
# Needs povray, g++ and the libjpeg development files.

set -euo pipefail

tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$tools_dir/.." && pwd)
frames_dir="$repo_dir/assets/frames"

die() {
    echo "render-frames: $*" >&2
    exit 1
}

command -v povray >/dev/null || die "povray not found (apt-get install povray)"
command -v g++ >/dev/null || die "g++ not found"

work=$(mktemp -d "${TMPDIR:-/tmp}/turntable.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "building jpegenc"
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror "$tools_dir/jpegenc.cpp" -ljpeg \
    -o "$work/jpegenc"

# POV-Ray only writes below permitted paths; render inside the work dir.
cp "$tools_dir/turntable.pov" "$work/turntable.pov"

# One view per process on a single work thread. Antialiasing without jitter
# and no random sampling keep the output identical from run to run.
render_view() {
    local entry=$1 name
    name=$(printf 'view%02d' "$entry")
    if ! povray -D -V -GS -GR +WT1 \
        +Iturntable.pov "+O$name.ppm" +FP -UA +W632 +H480 \
        +A0.02 +AM2 +R3 -J File_Gamma=sRGB \
        "Declare=Entry=$entry" >"$name.log" 2>&1; then
        echo "render-frames: povray failed on view $entry:" >&2
        cat "$name.log" >&2
        return 1
    fi
    ./jpegenc "$name.ppm" "$name.jpg"
}
export -f render_view

jobs=$(nproc 2>/dev/null || echo 4)
echo "rendering 24 views ($jobs at a time)"
start=$SECONDS
(cd "$work" && seq 1 24 | xargs -P "$jobs" -I{} bash -c 'render_view "$1"' _ {}) ||
    die "rendering failed"
echo "rendered in $((SECONDS - start)) s"

mkdir -p "$frames_dir"
for entry in $(seq 1 24); do
    src=$(printf '%s/view%02d.jpg' "$work" "$entry")
    [[ -s $src ]] || die "missing $src"
    cp "$src" "$(printf '%s/frame%02d.jpg' "$frames_dir" "$entry")"
done
cp "$frames_dir/frame01.jpg" "$frames_dir/frame00.jpg"
echo "wrote $frames_dir/frame00.jpg .. frame24.jpg"

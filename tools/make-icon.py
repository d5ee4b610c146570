#!/usr/bin/env python3
"""Draws the window icon: a plain window seen in perspective, with a cyan title bar and a grey
shadow, as 32x32 and 16x16 pictures in 16 colours and a 32x32 one in black and white (XPM)."""

import pathlib
import sys

PALETTE = {".": "None", "k": "#000000", "w": "#FFFFFF", "c": "#00FFFF", "g": "#808080",
           "s": "#C0C0C0", "b": "#000080"}


def lerp(a, b, t):
    return a + (b - a) * t


def draw(size, mono):
    s = size / 32.0
    # The window leans away to the right: its right edge is shorter than its left.
    tl, tr, br, bl = (3 * s, 5 * s), (26 * s, 9 * s), (26 * s, 24 * s), (3 * s, 27 * s)
    off = 3 * s

    def inside(x, y, quad):
        (x0, y0), (x1, y1), (x2, y2), (x3, y3) = quad
        if x < x0 or x > x1:
            return None
        t = (x - x0) / (x1 - x0)
        top, bottom = lerp(y0, y1, t), lerp(y3, y2, t)
        if y < top or y > bottom:
            return None
        return (t, (y - top) / (bottom - top))

    quad = (tl, tr, br, bl)
    shadow = tuple((x + off, y + off) for x, y in quad)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            x, y = px + 0.5, py + 0.5
            hit = inside(x, y, quad)
            ch = "."
            if hit is None:
                if inside(x, y, shadow) is not None:
                    ch = "k" if mono else "g"
            else:
                u, v = hit
                edge = 1.0 / (size * 0.6)
                if u < edge or u > 1 - edge or v < edge * 1.3 or v > 1 - edge * 1.3:
                    ch = "k"
                elif v < 0.2:
                    ch = "k" if mono else "c"
                elif abs(v - 0.2) < edge * 1.3:
                    ch = "k"
                else:
                    ch = "w"
            row.append(ch)
        rows.append("".join(row))
    return rows


def xpm(name, rows):
    used = sorted({ch for row in rows for ch in row})
    lines = [f"/* XPM */", f"static const char *{name}[] = {{",
             f'"{len(rows[0])} {len(rows)} {len(used)} 1",']
    lines += [f'"{ch} c {PALETTE[ch]}",' for ch in used]
    lines += [f'"{row}",' for row in rows]
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                       pathlib.Path(__file__).resolve().parent.parent / "assets" / "icon")
    out.mkdir(parents=True, exist_ok=True)
    (out / "window32.xpm").write_text(xpm("window32", draw(32, False)))
    (out / "window16.xpm").write_text(xpm("window16", draw(16, False)))
    (out / "window32mono.xpm").write_text(xpm("window32mono", draw(32, True)))


if __name__ == "__main__":
    main()

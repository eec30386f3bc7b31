#!/usr/bin/env python3
"""Edge crossings of zepgraph's layered layout against Graphviz dot's on small generated models.

    bench/crossings_vs_dot.py ZEPGRAPH [--sizes 20,50,100,200] [--seeds 1,2,3]

For each size N and seed: `zepgraph generate` makes N nodes and 2N edges; the layered layout's
edge lines (`layout --layered --json`: port to port through the bends) and dot's drawing of the
same model (`render -o .dot`, then `dot -Tplain`: its splines, each cubic piece sampled at eight
points) are cut into segments, and every pair of segments of two edges without a common node
that cross counts once. Prints a Markdown table with the two counts and the times.
"""
import argparse
import json
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def crossings(lines):
    """lines: [(tail, head, [(x, y), ...])]; crossings of segments of edges without a shared node."""
    segments = []
    for index, (tail, head, points) in enumerate(lines):
        for a, b in zip(points, points[1:]):
            if a != b:
                segments.append((index, tail, head, a, b))

    def side(p, q, r):
        cross = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
        return (cross > 1e-9) - (cross < -1e-9)

    count = 0
    for i in range(len(segments)):
        e, t, h, a, b = segments[i]
        for j in range(i + 1, len(segments)):
            f, u, v, c, d = segments[j]
            if e == f or t in (u, v) or h in (u, v):
                continue
            if side(a, b, c) * side(a, b, d) < 0 and side(c, d, a) * side(c, d, b) < 0:
                count += 1
    return count


def bezier(points, steps=8):
    """A piecewise cubic Bezier curve (dot's splines) as a polyline."""
    out = [points[0]]
    for k in range(0, len(points) - 3, 3):
        p0, p1, p2, p3 = points[k:k + 4]
        for s in range(1, steps + 1):
            t = s / steps
            m = 1 - t
            out.append((m * m * m * p0[0] + 3 * m * m * t * p1[0] + 3 * m * t * t * p2[0] + t * t * t * p3[0],
                        m * m * m * p0[1] + 3 * m * m * t * p1[1] + 3 * m * t * t * p2[1] + t * t * t * p3[1]))
    return out


def dot_lines(plain):
    lines = []
    for line in plain.replace("\\\n", "").splitlines():
        fields = shlex.split(line)
        if not fields or fields[0] != "edge":
            continue
        tail, head, n = fields[1], fields[2], int(fields[3])
        coordinates = [float(value) for value in fields[4:4 + 2 * n]]
        style = fields[4 + 2 * n:]
        if "invis" in style:
            continue
        points = list(zip(coordinates[0::2], coordinates[1::2]))
        lines.append((tail.split(":")[-1], head.split(":")[-1], bezier(points)))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zepgraph")
    parser.add_argument("--sizes", default="20,50,100,200")
    parser.add_argument("--seeds", default="1,2,3")
    parser.add_argument("--dot-seconds", type=float, default=300)
    options = parser.parse_args()
    print("| nodes | edges | seed | layered crossings | dot crossings | layered s | dot s |")
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        for size in [int(s) for s in options.sizes.split(",")]:
            for seed in [int(s) for s in options.seeds.split(",")]:
                model = Path(scratch) / f"g{size}-{seed}" / "g.graphml"
                model.parent.mkdir()
                run = [options.zepgraph, "-q"]
                subprocess.run(run + ["generate", "-o", str(model), "--nodes", str(size), "--edges", str(2 * size),
                                      "--seed", str(seed)], check=True, stdout=subprocess.DEVNULL)
                start = time.monotonic()
                laid = json.loads(subprocess.run(run + ["layout", "--layered", "--json", str(model)], check=True,
                                                 capture_output=True, text=True).stdout)
                ours_seconds = time.monotonic() - start
                ours = [(e["source"], e["target"], [tuple(p) for p in e["points"]])
                        for g in laid["graphs"] for e in g["edges"]]
                dot_file = model.with_suffix(".dot")
                subprocess.run(run + ["render", str(model), "-o", str(dot_file)], check=True, stdout=subprocess.DEVNULL)
                start = time.monotonic()
                try:
                    plain = subprocess.run(["dot", "-Tplain", str(dot_file)], check=True, capture_output=True, text=True,
                                           timeout=options.dot_seconds).stdout
                    dot_seconds = f"{time.monotonic() - start:.2f}"
                    theirs = str(crossings(dot_lines(plain)))
                except subprocess.TimeoutExpired:
                    dot_seconds, theirs = f"> {options.dot_seconds:.0f}", "(stopped)"
                print(f"| {size} | {2 * size} | {seed} | {crossings(ours)} | {theirs} | {ours_seconds:.2f} | {dot_seconds} |")
                sys.stdout.flush()


if __name__ == "__main__":
    main()

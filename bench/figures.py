#!/usr/bin/env python3
"""Load, save and sort figures of one run, against pugixml, igraph, networkx and the bare pass.

For each size: generates a model (`zepgraph generate --nodes N --edges 2N --config
examples/config`) and its standard twin (`zepgraph export`) into a scratch directory, then
- whole process, rotated order in each round: `zepgraph -q info` of the model, `pugi_parse` of
  its main and meta document (pugixml's DOM in a process of its own), python-igraph's
  `Read_GraphML` and networkx's `read_graphml` of the twin (only the call is timed; networkx up to
  --networkx-max nodes); wall time and peak resident memory of each process;
- in-process, one `graphml_bench --nodes=N` with --rounds repetitions in random interleaving
  (its own model of the same size and edges per node): BM_Load's model_bytes_per_node, BM_Save
  and BM_SaveAfterLoad against BM_PugiSave;
- one `analysis_bench --nodes=N` per round (the first sort happens once in a process): the first
  SortGraph and the re-sorts after an edit against the bare Boost search and level pass.
Ratios are medians of the rounds' own ratios. Prints one Markdown table per size and writes every
raw figure as JSON. Steps at 1,000,000 nodes or more (about 12 GB) hold the lock
/tmp/zep-bench-1m.lock. Build with -DZEP_BUILD_BENCH=ON (RelWithDebInfo or Release).

  bench/figures.py --build build --sizes 10000,100000,1000000 --rounds 3 --json figures.json
"""
import argparse
import contextlib
import fcntl
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

LOCK = "/tmp/zep-bench-1m.lock"
TIME = "/usr/bin/time"  # Debian package time
LARGE = 1_000_000
MIB = 1024 * 1024
ROOT = Path(__file__).resolve().parent.parent

# Run in the Debian interpreter, which has python3-igraph and python3-networkx.
READERS = {
    "igraph": "import igraph\nread = igraph.Graph.Read_GraphML\ncount = lambda g: (g.vcount(), g.ecount())\n",
    "networkx": "import networkx\nread = networkx.read_graphml\n"
                "count = lambda g: (g.number_of_nodes(), g.number_of_edges())\n",
}
TIMED_READ = """
import json, sys, time
start = time.perf_counter()
graph = read(sys.argv[1])
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "counts": count(graph)}))
"""


@contextlib.contextmanager
def large_step(nodes):
    """Holds the shared lock for the duration of a step at 1M nodes or more."""
    if nodes < LARGE:
        yield
        return
    with open(LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def run(command):
    """Runs a command; returns (wall seconds, peak resident bytes of that process, stdout).

    The peak comes from GNU time: a process started straight from this one inherits this one's
    peak as its own floor.
    """
    with tempfile.NamedTemporaryFile("w+") as peak, tempfile.TemporaryFile("w+") as out, \
            tempfile.TemporaryFile("w+") as err:
        start = time.perf_counter()
        done = subprocess.run([TIME, "-f", "%M", "-o", peak.name, *command], stdout=out, stderr=err)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            err.seek(0)
            sys.exit(f"figures: {' '.join(map(str, command))} exited {done.returncode}:\n{err.read()[-2000:]}")
        out.seek(0)
        return seconds, int(peak.read().split()[-1]) * 1024, out.read()


def generate(args, nodes, directory):
    model = directory / "model.graphml"
    twin = directory / "twin.graphml"
    run([args.zepgraph, "-q", "generate", "-o", model, "--nodes", str(nodes), "--edges", str(2 * nodes),
         "--config", args.config])
    run([args.zepgraph, "-q", "--config", args.config, "export", model, "-o", twin])
    return model, model.with_suffix(".metaxml"), twin


def whole_process_round(args, nodes, files, round_index):
    """One round of the whole-process measurements, in an order rotated by the round."""
    model, meta, twin = files
    steps = {
        "zepgraph_info": lambda: run([args.zepgraph, "-q", "--config", args.config, "info", model])[:2],
        "pugixml_parse": lambda: run([args.pugi_parse, model, meta])[:2],
    }
    for reader in ("igraph", "networkx"):
        if reader == "networkx" and nodes > args.networkx_max:
            continue

        def timed(reader=reader):
            _, peak, text = run([args.python, "-c", READERS[reader] + TIMED_READ, twin])
            figures = json.loads(text)
            if figures["counts"] != [nodes, 2 * nodes]:
                sys.exit(f"figures: {reader} read {figures['counts']} from {twin}")
            return figures["seconds"], peak
        steps[reader] = timed
    names = list(steps)
    shift = round_index % len(names)
    result = {}
    for name in names[shift:] + names[:shift]:
        seconds, peak = steps[name]()
        result[name] = {"seconds": seconds, "peak_bytes": peak}
    return result


def bench_entries(command):
    """The per-repetition entries of a Google Benchmark run, by name without the iterations."""
    entries = {}
    for entry in json.loads(run(command + ["--benchmark_format=json"])[2])["benchmarks"]:
        if entry.get("run_type", "iteration") != "iteration":
            continue
        if "error_message" in entry:
            sys.exit(f"figures: {entry['run_name']}: {entry['error_message']}")
        name = "/".join(part for part in entry["run_name"].split("/") if not part.startswith("iterations:"))
        entries.setdefault(name, []).append(entry)
    return entries


def measure(args, nodes, directory):
    with large_step(nodes):
        files = generate(args, nodes, directory)
    raw = {"nodes": nodes, "documents_bytes": files[0].stat().st_size + files[1].stat().st_size,
           "twin_bytes": files[2].stat().st_size, "whole_process": [], "analysis_bench": []}
    for round_index in range(args.rounds):
        with large_step(nodes):
            raw["whole_process"].append(whole_process_round(args, nodes, files, round_index))
    for path in files:
        path.unlink()
    with large_step(nodes):
        raw["graphml_bench"] = bench_entries([
            args.graphml_bench, f"--nodes={nodes}", f"--benchmark_filter=^BM_(Load|Save|SaveAfterLoad|PugiSave)/{nodes}/",
            f"--benchmark_repetitions={args.rounds}", "--benchmark_enable_random_interleaving=true"])
    for _ in range(args.rounds):
        with large_step(nodes):
            raw["analysis_bench"].append(bench_entries([
                args.analysis_bench, f"--nodes={nodes}", f"--benchmark_filter=^BM_SortGraph(AfterEdit)?/{nodes}/"]))
    return raw


def figure(value):
    """Three significant digits, without an exponent."""
    return f"{value:,.0f}" if value >= 100 else f"{value:.3g}"


def table(raw):
    """The Markdown table of one size: (operation, project, against, ratio), medians of rounds."""
    nodes = raw["nodes"]
    rows = []

    def row(operation, ours, theirs, against, unit, scale=1.0):
        """`ours` and `theirs`: the rounds' paired figures; ratio is ours / theirs."""
        mine = statistics.median(ours) * scale
        other = statistics.median(theirs) * scale
        ratio = statistics.median(a / b for a, b in zip(ours, theirs))
        rows.append((operation, f"{figure(mine)} {unit}", f"{against}: {figure(other)} {unit}", f"{figure(ratio)}x"))

    whole = raw["whole_process"]

    def of(name, figure):
        return [r[name][figure] for r in whole]

    info = of("zepgraph_info", "seconds")
    documents = f"{raw['documents_bytes'] / MIB:.1f} MiB"
    row("Load, whole process (`zepgraph -q info`)", info, of("pugixml_parse", "seconds"),
        f"pugixml DOM parse of both documents ({documents}), own process", "s")
    twin = f"{raw['twin_bytes'] / MIB:.1f} MiB"
    row("Load, whole process", info, of("igraph", "seconds"), f"python-igraph `Read_GraphML` of the twin ({twin})", "s")
    if "networkx" in whole[0]:
        row("Load, whole process", info, of("networkx", "seconds"), "networkx `read_graphml` of the twin", "s")
    row("Load peak (process max RSS)", of("zepgraph_info", "peak_bytes"), of("pugixml_parse", "peak_bytes"),
        "pugixml DOM of both documents", "MiB", 1 / MIB)

    bench = raw["graphml_bench"]

    def times(name):
        return [entry["real_time"] / 1e3 for entry in bench[f"BM_{name}/{nodes}"]]

    for name in ("Save", "SaveAfterLoad"):
        row(f"{name}, in-process (`BM_{name}`)", times(name), times("PugiSave"),
            "pugixml `save_file` of a ready DOM (`BM_PugiSave`)", "s")
    sorts = raw["analysis_bench"]

    def counter(name, figure):
        return [run_[name][0][figure] / 1e3 for run_ in sorts]

    bare = counter(f"BM_SortGraph/{nodes}", "bare_ms")
    row("first `SortGraph`, in-process", counter(f"BM_SortGraph/{nodes}", "first_ms"), bare,
        "bare Boost DFS + level pass", "s")
    for edit, label in (("0", "adding"), ("1", "removing")):
        resorts = [run_[f"BM_SortGraphAfterEdit/{nodes}/{edit}"][0]["real_time"] / 1e3 for run_ in sorts]
        row(f"re-sort after {label} an edge", resorts, bare, "bare Boost DFS + level pass", "s")
    per_node = statistics.median(entry["model_bytes_per_node"] for entry in bench[f"BM_Load/{nodes}"])
    rows.append(("model memory after Load (`BM_Load`)", f"{per_node / 1024:.2f} KB per node", "", ""))

    rounds = len(whole)
    lines = [f"### {nodes:,} nodes, {2 * nodes:,} edges", "",
             f"Ratio: project / against (below 1 the project is faster), the median of {rounds} paired round{'s' if rounds != 1 else ''}.", "",
             "| operation | project | against | ratio |",
             "|---|---|---|---|"]
    lines += [f"| {' | '.join(r)} |" for r in rows]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="10000,100000,1000000", help="node counts, comma-separated")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--build", type=Path, default=ROOT / "build", help="a build with -DZEP_BUILD_BENCH=ON")
    parser.add_argument("--config", type=Path, default=ROOT / "examples" / "config")
    parser.add_argument("--python", default="/usr/bin/python3", help="an interpreter with igraph and networkx")
    parser.add_argument("--networkx-max", type=int, default=100_000, help="largest size networkx reads")
    parser.add_argument("--scratch", type=Path, default=Path("/dev/shm") if Path("/dev/shm").is_dir() else None)
    parser.add_argument("--json", type=Path, default=Path("figures.json"), help="where the raw figures go")
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",")]
    if args.rounds < 1 or any(size < 2 for size in sizes):
        parser.error("--rounds and every size must be positive (sizes at least 2)")
    args.zepgraph = args.build / "tools" / "zepgraph" / "zepgraph"
    args.pugi_parse = args.build / "bench" / "pugi_parse"
    args.graphml_bench = args.build / "bench" / "graphml_bench"
    args.analysis_bench = args.build / "bench" / "analysis_bench"
    for program in (args.zepgraph, args.pugi_parse, args.graphml_bench, args.analysis_bench):
        if not os.access(program, os.X_OK):
            parser.error(f"{program} is missing: build with -DZEP_BUILD_BENCH=ON")

    results = {"started": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), "rounds": args.rounds,
               "cores": os.cpu_count(), "sizes": []}
    with tempfile.TemporaryDirectory(prefix="zep-figures-", dir=args.scratch) as scratch:
        for nodes in sizes:
            raw = measure(args, nodes, Path(scratch))
            results["sizes"].append(raw)
            print(table(raw), flush=True)
            args.json.write_text(json.dumps(results, indent=1, default=str) + "\n")
    print(f"raw figures: {args.json}")


if __name__ == "__main__":
    main()

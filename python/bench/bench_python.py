#!/usr/bin/env python3
"""Speed of the Python package on a large generated model, against the command-line program and
networkx:

  load       zepgraph.load of the model in a fresh interpreter (process wall time, import and exit
             included) against `zepgraph -q info` of it (process wall time), and the load call alone
  iterate    every node of the graph with one property read each
  networkx   Graph.to_networkx() against networkx.read_graphml of the standard twin that
             `zepgraph export` writes; zepgraph.from_networkx() of that networkx graph (written as
             GraphML in C++, then imported) against networkx's own GraphML writer alone
  lock       how often another Python thread ran while the load held no interpreter lock

    PYTHONPATH=<build>/python python3 python/bench/bench_python.py --zepgraph <build>/tools/zepgraph/zepgraph

The models are made once into --work (default: a folder in the temporary directory) and kept.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def wall(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def best(runs, measure):
    times = [measure() for _ in range(runs)]
    return min(times), statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zepgraph", required=True, help="the zepgraph program")
    parser.add_argument("--config", default=os.path.join(SOURCE, "examples", "config"))
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--edges", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "zepgraph-python-bench"))
    args = parser.parse_args()

    import networkx

    import zepgraph

    os.makedirs(args.work, exist_ok=True)
    model_path = os.path.join(args.work, f"model-{args.nodes}.graphml")
    twin_path = os.path.join(args.work, f"twin-{args.nodes}.graphml")
    if not os.path.exists(model_path):
        subprocess.run([args.zepgraph, "-q", "--config", args.config, "generate", "--nodes", str(args.nodes),
                        "--edges", str(args.edges), "-o", model_path], check=True, stdout=subprocess.DEVNULL)
    if not os.path.exists(twin_path):
        subprocess.run([args.zepgraph, "-q", "--config", args.config, "export", model_path, "-o", twin_path],
                       check=True, stdout=subprocess.DEVNULL)

    rows = []
    # The two processes in turns, so that a busy machine slows both alike.
    # The model is kept to the end, as zepgraph keeps it.
    script = "import sys, zepgraph; model = zepgraph.load(sys.argv[1], config=sys.argv[2])"
    pairs = []
    for _ in range(args.runs):
        cli = wall([args.zepgraph, "-q", "--config", args.config, "info", model_path])
        py = wall([sys.executable, "-c", script, model_path, args.config], env=dict(os.environ))
        pairs.append((cli, py))
    info = (min(cli for cli, _ in pairs), statistics.median(cli for cli, _ in pairs))
    python = (min(py for _, py in pairs), statistics.median(py for _, py in pairs))
    rows.append(("zepgraph -q info (process)", info))
    rows.append(("python: import + load + exit (process)", python))
    startup = best(args.runs, lambda: wall([sys.executable, "-c", "import zepgraph"], env=dict(os.environ)))
    rows.append(("python: import alone (process)", startup))

    def load():
        load.model = None
        start = time.perf_counter()
        model = zepgraph.load(model_path, config=args.config)
        took = time.perf_counter() - start
        load.model = model
        return took

    rows.append(("zepgraph.load (call)", best(args.runs, load)))
    model = load.model
    graph = model.graphs[0]

    def iterate():
        start = time.perf_counter()
        total = 0
        for node in graph.nodes:
            total += node["all::node::x_position"]
        return time.perf_counter() - start

    rows.append((f"iterate {graph.node_count} nodes, one property each", best(args.runs, iterate)))
    rows.append(("Graph.to_networkx()", best(args.runs, lambda: timed(graph.to_networkx))))
    rows.append(("networkx.read_graphml(twin)", best(1, lambda: timed(lambda: networkx.read_graphml(twin_path)))))
    nx_graph = graph.to_networkx()

    def from_networkx():
        start = time.perf_counter()
        back = zepgraph.from_networkx(nx_graph, args.config)
        took = time.perf_counter() - start
        from_networkx.kept.append(back.model)  # dropped with the others, after the measure
        return took

    from_networkx.kept = []
    rows.append(("zepgraph.from_networkx(that graph)", best(args.runs, from_networkx)))
    from_networkx.kept.clear()
    rows.append(("networkx.generate_graphml of it (the writer alone)",
                 best(1, lambda: timed(lambda: sum(1 for _ in networkx.generate_graphml(nx_graph))))))

    ticks = [0]
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks[0] += 1

    ticker = threading.Thread(target=tick)
    ticker.start()
    start = time.perf_counter()
    zepgraph.load(model_path, config=args.config)
    during = time.perf_counter() - start
    stop.set()
    ticker.join()

    print(f"model: {args.nodes} nodes, {args.edges} edges ({os.path.getsize(model_path) / 1e6:.0f} MB main document)")
    print(f"{'measure':48} {'best s':>8} {'median s':>9}")
    for name, (low, middle) in rows:
        print(f"{name:48} {low:8.3f} {middle:9.3f}")
    ratios = [py / cli for cli, py in pairs]
    print(f"load through Python / zepgraph -q info (processes in turns): median {statistics.median(ratios):.2f}, "
          f"best {min(ratios):.2f}, of best times {python[0] / info[0]:.2f}")
    print(f"another thread counted {ticks[0]} times during a {during:.2f} s load")


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


if __name__ == "__main__":
    main()

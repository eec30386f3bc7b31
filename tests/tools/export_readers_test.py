#!/usr/bin/env python3
"""zepgraph export read back by networkx or igraph: each node's plugin, type and ports with their
names and data types, each edge's ports, typed values; one graph with --graph, subgraphs nested
or, with --flatten, in their top-level graph with the holder's id as "parent".

    export_readers_test.py ZEPGRAPH SOURCE_DIR networkx|igraph

Exits 77 (skipped) when that library is not installed.
"""
import importlib
import json
import math
import os
import subprocess
import sys
import tempfile
import warnings

from quiet_run import run

SKIP = 77


# What a reader gives, the same for both: a list of graphs, each {"nodes": {id: data},
# "edges": {id: (source, target, data)}}.

def read_networkx(nx, path):
    from networkx.readwrite.graphml import GraphMLReader
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # "GraphML port tag not supported"
        graphs = list(GraphMLReader()(path=path))
    out = []
    for graph in graphs:
        edges = {}
        if graph.is_multigraph():
            for source, target, key, data in graph.edges(keys=True, data=True):
                edges[str(key)] = (source, target, data)
        else:
            for source, target, data in graph.edges(data=True):
                edges[data.get("id")] = (source, target, data)
        out.append({"nodes": dict(graph.nodes(data=True)), "edges": edges})
    return out


def read_igraph(ig, path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # "Attribute target 'port' is not handled"
        graph = ig.Graph.Read_GraphML(path)  # the first graph only
    ids = graph.vs["id"]
    nodes = {v["id"]: v.attributes() for v in graph.vs}
    edges = {e["id"]: (ids[e.source], ids[e.target], e.attributes()) for e in graph.es}
    return [{"nodes": nodes, "edges": edges}]


def missing(value):
    # igraph gives "" for a string and NaN for a number that an element lacks.
    return value is None or value == "" or (isinstance(value, float) and math.isnan(value))


def same(read, expected):
    if isinstance(expected, bool) or isinstance(read, bool):
        return bool(read) == bool(expected) and not isinstance(read, str)
    if isinstance(expected, (int, float)):  # igraph reads every number as a float
        return isinstance(read, (int, float)) and math.isclose(float(read), float(expected), rel_tol=1e-6)
    return read == expected


def expected_of(dump):
    """Per node id: (graph, holder id or None, node); per edge id: (graph, holder, edge, ends)."""
    holder_of = {}  # graph's GraphML id -> id of the node that holds it
    for graph in dump["graphs"]:
        for node in graph["nodes"]:
            if node["subgraph"]:
                holder_of[node["subgraph"]] = node["graphml_id"]
    nodes, edges = {}, {}
    for graph in dump["graphs"]:
        holder = holder_of.get(graph["graphml_id"])
        by_id = {n["graphml_id"]: n for n in graph["nodes"]}
        for node in graph["nodes"]:
            nodes[node["graphml_id"]] = (graph["name"], holder, node)
        for edge in graph["edges"]:
            source = by_id[edge["source"]]["outputs"][edge["source_port"]]
            target = by_id[edge["target"]]["inputs"][edge["target_port"]]
            edges[edge["graphml_id"]] = (graph["name"], holder, edge, source, target)
    return nodes, edges


def check_node(what, data, node, holder, flattened):
    def expect(name, value):
        assert name in data and same(data[name], value), f"{what}: {name} = {data.get(name)!r}, not {value!r}"

    expect("all::node::plugin", node["plugin"])
    expect("all::node::node_type", node["type"])
    for direction in ("input", "output"):
        ports = node[direction + "s"]
        expect(f"{direction}_port_count", len(ports))
        expect(f"{direction}_port_names", json.dumps([p["name"] for p in ports], separators=(",", ":"), ensure_ascii=False))
        expect(f"{direction}_port_types", json.dumps([p["data_type"] for p in ports], separators=(",", ":"), ensure_ascii=False))
    for name, value in node["properties"].items():
        if value is not None and value != "":
            expect(name, value)
    if flattened and holder is not None:
        expect("parent", holder)
    else:
        assert missing(data.get("parent")), f"{what}: parent {data.get('parent')!r}"


def check_edge(what, read, expected, flattened):
    graph, holder, edge, source_port, target_port = expected
    source, target, data = read
    assert (source, target) == (edge["source"], edge["target"]), (what, source, target)

    def expect(name, value):
        assert name in data and same(data[name], value), f"{what}: {name} = {data.get(name)!r}, not {value!r}"

    for end, port in (("source", source_port), ("target", target_port)):
        expect(f"{end}_port_index", port["index"])
        expect(f"{end}_port_name", port["name"])
        expect(f"{end}_port_data_type", port["data_type"])
    for name, value in edge["properties"].items():
        if value is not None and value != "":
            expect(name, value)
    if flattened and holder is not None:
        expect("parent", holder)


def check(reader, program, model, config, out, graph=None, flatten=False):
    """Exports the model (or one graph), reads it back and checks what the reader holds."""
    options = (["--graph", graph] if graph else []) + (["--flatten"] if flatten else [])
    run(program, *config, "export", model, "-o", out, *options)
    dump = json.loads(run(program, *config, "dump", model))
    nodes, edges = expected_of(dump)
    read = reader(out)
    # Each graph's path ("pipeline/subgraph_0") and the graph of the file that holds it.
    holder_graph = {n["subgraph"]: g for g in dump["graphs"] for n in g["nodes"] if n["subgraph"]}
    paths = {}
    for g in dump["graphs"]:
        path, at = g["name"], g
        while at["graphml_id"] in holder_graph:
            at = holder_graph[at["graphml_id"]]
            path = at["name"] + "/" + path
        paths[g["name"]] = path
    top = [graph] if graph else [g["name"] for g in dump["graphs"] if g["subgraph_of"] is None]

    def place(graph_name):  # the number of the file's graph that holds it, or None
        path = paths[graph_name]
        for number, name in enumerate(top):
            if path == name or (path.startswith(name + "/") and (flatten or reader.keeps_nested)):
                return number
        return None

    seen_nodes, seen_edges = {}, {}
    for number, graph_read in enumerate(read):
        for node_id in graph_read["nodes"]:
            assert node_id not in seen_nodes, f"node {node_id} read twice"
            seen_nodes[node_id] = number
        for edge_id in graph_read["edges"]:
            seen_edges[edge_id] = number
    # Every node and edge of the graphs exported, in the top-level graph that holds it; igraph
    # reads the first graph only, and skips nested graphs.
    wanted = {i: place(n[0]) for i, n in nodes.items() if place(n[0]) is not None and place(n[0]) < len(read)}
    wanted_edges = {i: place(e[0]) for i, e in edges.items() if place(e[0]) is not None and place(e[0]) < len(read)}
    assert seen_nodes == wanted, (sorted(seen_nodes.items()), sorted(wanted.items()))
    assert seen_edges == wanted_edges, (sorted(seen_edges.items()), sorted(wanted_edges.items()))
    exported = graph.split("/")[-1] if graph else None
    for node_id, number in seen_nodes.items():
        _, holder, node = nodes[node_id]
        if nodes[node_id][0] == exported:
            holder = None  # the exported graph's own nodes are top-level in the file
        check_node(f"node {node_id}", read[number]["nodes"][node_id], node, holder, flatten)
    for edge_id, number in seen_edges.items():
        expected = edges[edge_id]
        if expected[0] == exported:
            expected = (expected[0], None) + expected[2:]
        check_edge(f"edge {edge_id}", read[number]["edges"][edge_id], expected, flatten)
    return len(seen_nodes), len(seen_edges)


def main():
    program, root, library = sys.argv[1], sys.argv[2], sys.argv[3]
    module = {"networkx": "networkx", "igraph": "igraph"}[library]
    try:
        lib = importlib.import_module(module)
    except ImportError:
        print(f"{module} is not installed (Debian package python3-{module})")
        return SKIP
    def reader(path):
        return read_networkx(lib, path) if library == "networkx" else read_igraph(lib, path)
    # networkx reads the nodes of nested graphs into the top-level graph; igraph skips them.
    reader.keeps_nested = library == "networkx"
    example = ["--config", os.path.join(root, "examples/config")]
    demo = os.path.join(root, "examples/models/demo.graphml")
    small = os.path.join(root, "tests/data/tools/small.graphml")
    cases = [
        ("demo, every graph", demo, example, None, False),
        ("demo, flattened", demo, example, None, True),
        ("demo, the graph that holds a subgraph", demo, example, "pipeline", False),
        ("demo, that graph flattened", demo, example, "pipeline", True),
        ("demo, a subgraph by its path", demo, example, "pipeline/subgraph_0", False),
        ("demo, the second top-level graph", demo, example, "control", False),
        # Without a configuration: the ports are the model's own, unconnected ones too.
        ("small, no configuration", small, [], None, False),
        ("small, its second graph", small, [], "front", False),
    ]
    with tempfile.TemporaryDirectory() as scratch:
        for number, (what, model, config, graph, flatten) in enumerate(cases):
            out = os.path.join(scratch, f"export{number}.graphml")
            try:
                nodes, edges = check(reader, program, model, config, out, graph, flatten)
            except AssertionError as fault:
                raise AssertionError(f"{what}: {fault}") from fault
            print(f"{what}: {nodes} nodes and {edges} edges read back by {library} {lib.__version__}")
        # An unknown graph is a usage error that lists the graphs, and writes nothing.
        out = os.path.join(scratch, "none.graphml")
        done = subprocess.run([program, "-q", "export", small, "-o", out, "--graph", "nope"], capture_output=True, text=True)
        assert done.returncode == 2 and '"nope"' in done.stderr and "back, front" in done.stderr, (done.returncode, done.stderr)
        assert not os.path.exists(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())

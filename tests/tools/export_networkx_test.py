#!/usr/bin/env python3
"""zepgraph export, read back by networkx: the same nodes, edges and values as zepgraph dump.

    export_networkx_test.py ZEPGRAPH SOURCE_DIR

Exits 77 (skipped) when networkx is not installed.
"""
import json
import os
import subprocess
import sys
import tempfile
import warnings
import xml.etree.ElementTree as ET

try:
    import networkx as nx
    from networkx.readwrite.graphml import GraphMLReader
except ImportError:
    print("networkx is not installed (Debian package python3-networkx)")
    sys.exit(77)

NS = "{http://graphml.graphdrawing.org/xmlns}"
STANDARD_TYPES = {"boolean", "int", "long", "float", "double", "string"}


def run(program, *args):
    done = subprocess.run([program, "-q", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited {done.returncode}: {done.stderr}")
    return done.stdout


def typed(text, kind):
    if not isinstance(text, str):  # dump gives booleans and numbers typed already
        return float(text) if kind in ("float", "double") else text
    if kind == "boolean":
        return text.lower() == "true"
    if kind in ("int", "long"):
        return int(text)
    if kind in ("float", "double"):
        return float(text)
    return text


def check(program, model, config, out):
    config_args = ["--config", config] if config else []
    run(program, *config_args, "export", model, "-o", out)
    dump = json.loads(run(program, *config_args, "dump", model))

    # The document itself: namespace, standard key types, one key per property, ports.
    root = ET.parse(out).getroot()
    assert root.tag == NS + "graphml", root.tag
    keys = {key.get("id"): key for key in root.findall(NS + "key")}
    names = [key.get("attr.name") for key in keys.values()]
    assert len(names) == len(set(names)), "a property has several keys"
    for key in keys.values():
        assert key.get("attr.type") in STANDARD_TYPES, key.attrib
    types = {key.get("attr.name"): key.get("attr.type") for key in keys.values()}
    for edge in root.iter(NS + "edge"):
        for end, port in (("source", "sourceport"), ("target", "targetport")):
            node = next(n for n in root.iter(NS + "node") if n.get("id") == edge.get(end))
            ports = {p.get("name") for p in node.findall(NS + "port")}
            assert edge.get(port) in ports, (edge.attrib, ports)

    # What networkx reads: every graph of the model, subgraphs inside their nodes' graphs.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # "GraphML port tag not supported"
        graphs = list(GraphMLReader()(path=out))
    read_nodes, read_edges = {}, {}
    for graph in graphs:
        read_nodes.update(graph.nodes(data=True))
        if graph.is_multigraph():  # parallel edges: the edge ids are the keys
            for source, target, key, data in graph.edges(keys=True, data=True):
                read_edges[str(key)] = (source, target, data)
        else:
            for source, target, data in graph.edges(data=True):
                read_edges[data.get("id")] = (source, target, data)

    expected_nodes, expected_edges = {}, {}
    for graph in dump["graphs"]:
        for node in graph["nodes"]:
            expected_nodes[node["graphml_id"]] = node["properties"]
        for edge in graph["edges"]:
            expected_edges[edge["graphml_id"]] = (edge["source"], edge["target"], edge["properties"])

    assert set(read_nodes) == set(expected_nodes), (sorted(read_nodes), sorted(expected_nodes))
    assert set(read_edges) == set(expected_edges), (sorted(read_edges), sorted(expected_edges))

    def same_values(what, read, properties):
        for name, text in properties.items():
            if text is None or text == "":  # unreadable, or an empty element networkx skips
                continue
            assert name in read, f"{what}: {name} missing"
            assert read[name] == typed(text, types[name]), f"{what}: {name} = {read[name]!r}, not {text!r}"

    for node, properties in expected_nodes.items():
        same_values(f"node {node}", read_nodes[node], properties)
    for edge, (source, target, properties) in expected_edges.items():
        read_source, read_target, data = read_edges[edge]
        assert (read_source, read_target) == (source, target), (edge, read_source, read_target)
        same_values(f"edge {edge}", data, properties)
    # Graph values: networkx keeps those of each top-level graph on the graph it returns.
    top = [g for g in dump["graphs"] if g["subgraph_of"] is None]
    assert len(graphs) == len(top), (len(graphs), len(top))
    for read, graph in zip(graphs, top):
        same_values(f"graph {graph['name']}", read.graph, graph["properties"])
    return len(expected_nodes), len(expected_edges)


def main():
    program, source = sys.argv[1], sys.argv[2]
    cases = [
        (os.path.join(source, "examples/models/demo.graphml"), os.path.join(source, "examples/config")),
        (os.path.join(source, "tests/data/tools/small.graphml"), None),
    ]
    with tempfile.TemporaryDirectory() as scratch:
        for model, config in cases:
            nodes, edges = check(program, model, config, os.path.join(scratch, "export.graphml"))
            print(f"{os.path.basename(model)}: {nodes} nodes and {edges} edges read back by networkx {nx.__version__}")


if __name__ == "__main__":
    main()

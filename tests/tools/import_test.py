#!/usr/bin/env python3
"""zepgraph import on files that real tools write, and its round trip with zepgraph export.

    import_test.py ZEPGRAPH SOURCE_DIR CASE

CASE: roundtrip (the example model, a generated one of 10,000 nodes, one whose graphs share node
ids), networkx (write_graphml
with and without named_key_ids, and a networkx rewrite of an export), igraph (its writer, and an
igraph rewrite of an export), yed (the hand-written yEd-style file), refusals (bad input: exit 3
and a message). Exits 77 (skipped) when the library a case needs is not installed.
"""
import importlib
import json
import os
import subprocess
import sys
import tempfile
import warnings
import xml.etree.ElementTree as ET

SKIP = 77


def run(program, *args, status=0):
    done = subprocess.run([program, *args], capture_output=True, text=True)
    if done.returncode != status:
        raise AssertionError(f"{' '.join(args)} exited {done.returncode}, not {status}: {done.stdout}{done.stderr}")
    return done


def dump(program, model, config):
    return json.loads(run(program, "-q", *config, "dump", model).stdout)


# ---------------------------------------------------------------------------------------------
# A model as it can be compared across an import, which renumbers ids: graphs by name, nodes by
# name, edges by their ends and ports; values that hold GraphML ids are given as node names.

def comparable(model):
    graph_of_id = {}
    names = {}  # (graph name, GraphML id) -> node name; numeric id -> node name
    by_number = {}
    for graph in model["graphs"]:
        graph_of_id[graph["graphml_id"]] = graph["name"]
        for node in graph["nodes"]:
            names[(graph["name"], node["graphml_id"])] = node["name"]
            by_number[node["id"]] = node["name"]

    def values(properties, graph):
        kept = {}
        for name, value in properties.items():
            if name.endswith("::graphml_id"):
                continue
            if name.endswith("::Alias Node"):
                value = names.get((graph, value), value)
            elif name.startswith("all::node::zep::subgraph_node::") and isinstance(value, str) and ":" in value and \
                    not name.endswith("subgraph_reference"):
                inner, port = value.rsplit(":", 1)
                value = (inner, port)  # the inner node's id: its graph is compared below
            kept[name] = value
        return kept

    def ports(node, direction):
        return [(p["index"], p["name"], p["data_type"], p["flags"], by_number.get(p["alias_node_id"]),
                 p["alias_port_index"], p["outer_port_index"], p["edges"], p["connections"])
                for p in node[direction]]

    graphs = {}
    for graph in model["graphs"]:
        g = graph["name"]
        nodes = {}
        for node in graph["nodes"]:
            props = values(node["properties"], g)
            for name, value in list(props.items()):
                if isinstance(value, tuple):  # alias text of a subgraph node: inner id -> name
                    inner_graph = graph_of_id.get(node["subgraph"], node["subgraph"])
                    props[name] = names.get((inner_graph, value[0]), value[0]) + ":" + value[1]
            nodes[node["name"]] = {
                "plugin": node["plugin"], "type": node["type"],
                "subgraph": graph_of_id.get(node["subgraph"]) if node["subgraph"] else None,
                "properties": props, "inputs": ports(node, "inputs"), "outputs": ports(node, "outputs"),
            }
        edges = sorted((names[(g, e["source"])], e["source_port"], names[(g, e["target"])], e["target_port"],
                        json.dumps(values(e["properties"], g), sort_keys=True)) for e in graph["edges"])
        holder = None
        if graph["subgraph_of"] is not None:
            holder = next(names[(o["name"], n["graphml_id"])] for o in model["graphs"] for n in o["nodes"]
                          if n["subgraph"] == graph["graphml_id"])
        graphs[g] = {"holder": holder, "properties": values(graph["properties"], g), "nodes": nodes, "edges": edges}
    return graphs


def assert_same(expected, actual, what):
    if expected == actual:
        return
    for graph in sorted(set(expected) | set(actual)):
        a, b = expected.get(graph), actual.get(graph)
        if a == b:
            continue
        if a is None or b is None:
            raise AssertionError(f"{what}: graph {graph} only on one side")
        for part in ("holder", "properties", "edges"):
            if a[part] != b[part]:
                raise AssertionError(f"{what}: graph {graph} {part}:\n  {a[part]}\n  {b[part]}")
        for node in sorted(set(a["nodes"]) | set(b["nodes"])):
            if a["nodes"].get(node) != b["nodes"].get(node):
                raise AssertionError(f"{what}: graph {graph} node {node}:\n  {a['nodes'].get(node)}\n  {b['nodes'].get(node)}")
    raise AssertionError(f"{what}: models differ")


def import_file(program, source, out, *options, config=()):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    return run(program, *config, "import", source, "-o", out, *options)


# ---------------------------------------------------------------------------------------------

def case_roundtrip(program, root, scratch):
    config = ["--config", os.path.join(root, "examples/config")]
    generated = os.path.join(scratch, "generated", "g.graphml")
    os.makedirs(os.path.dirname(generated))
    run(program, "-q", *config, "generate", "-o", generated, "--nodes", "10000", "--edges", "20000")
    models = (("demo", os.path.join(root, "examples/models/demo.graphml"), config), ("generated", generated, config),
              # two graphs with the same node ids, and ports of one name: export qualifies and renames
              ("shared ids", os.path.join(root, "tests/data/import/shared_ids.graphml"), []))
    for name, model, config in models:
        exported = os.path.join(scratch, name + "-export.graphml")
        run(program, "-q", *config, "export", model, "-o", exported)
        imported = os.path.join(scratch, name, "imported.graphml")
        import_file(program, exported, imported, config=["-q", *config])
        before, after = dump(program, model, config), dump(program, imported, config)
        assert_same(comparable(before), comparable(after), name)
        # The import of the imported model's export changes nothing either.
        again = os.path.join(scratch, name + "-again.graphml")
        run(program, "-q", *config, "export", imported, "-o", again)
        twice = os.path.join(scratch, name + "-twice", "m.graphml")
        import_file(program, again, twice, config=["-q", *config])
        assert_same(comparable(after), comparable(dump(program, twice, config)), name + " twice")
        print(f"{name}: {sum(len(g['nodes']) for g in before['graphs'])} nodes come back the same")


def native_key_types(path):
    root = ET.parse(path).getroot()
    return {f"{k.get('namespace')}::{k.get('attr.name')}": " ".join(filter(None, [k.get("qualifier"), k.get("attr.type")]))
            for k in root.findall("key")}


def edges_by_name(model):
    out = set()
    for graph in model["graphs"]:
        name = {n["graphml_id"]: n for n in graph["nodes"]}
        for e in graph["edges"]:
            s, t = name[e["source"]], name[e["target"]]
            out.add((graph["name"], s["name"], s["outputs"][e["source_port"]]["name"], s["outputs"][e["source_port"]]["data_type"],
                     t["name"], t["inputs"][e["target_port"]]["name"], t["inputs"][e["target_port"]]["data_type"]))
    return out


def library(module, package):
    try:
        return importlib.import_module(module)
    except ImportError:
        print(f"{module} is not installed (Debian package {package})")
        return None


def case_networkx(program, root, scratch):
    nx = library("networkx", "python3-networkx")
    if nx is None:
        return SKIP
    config = ["--config", os.path.join(root, "examples/config")]
    g = nx.DiGraph()
    g.add_node("src", plugin="math", node_type="constant", object_name="gain", weight=2.5, rank=3, big=2 ** 40,
               enabled=True, note="first")
    g.add_node("sum", plugin="math", node_type="add", x_position=100, y_position=40)
    g.add_node("free", note="no type")
    g.add_edge("src", "sum", label="feeds")
    g.add_edge("free", "sum")
    results = []
    for named in (False, True):
        # The same file name for both: an id-less graph is named after its file.
        source = os.path.join(scratch, f"nx-{named}", "flow.graphml")
        os.makedirs(os.path.dirname(source))
        nx.write_graphml(g, source, named_key_ids=named)
        out = os.path.join(scratch, f"nx-{named}", "model", "m.graphml")
        import_file(program, source, out, config=config)
        model = dump(program, out, config)
        results.append(comparable(model))
        graph = model["graphs"][0]
        assert graph["name"] == "flow", graph["name"]
        nodes = {n["name"]: n for n in graph["nodes"]}
        assert set(nodes) == {"gain", "sum", "free"}, sorted(nodes)
        # The configuration's descriptors give typed nodes their ports: add has two inputs.
        assert [p["name"] for p in nodes["sum"]["inputs"]] == ["input_port_0", "input_port_1"], nodes["sum"]["inputs"]
        assert nodes["free"]["plugin"] == "graphml" and nodes["free"]["type"] == "node"
        assert [p["index"] for p in nodes["free"]["outputs"]] == [0], "an edge without ports uses port 0"
        props = nodes["gain"]["properties"]
        assert props["all::node::weight"] == 2.5 and props["all::node::graphml::rank"] == 3, props
        assert props["all::node::graphml::big"] == 2 ** 40 and props["all::node::graphml::enabled"] is True, props
        assert nodes["sum"]["properties"]["all::node::custom_x_position"] == 100
        types = native_key_types(out)
        assert types["all::node::graphml::big"] == "long long", types
        assert types["all::node::graphml::enabled"] == "boolean", types
        assert types["all::node::weight"] == "double", types
    assert results[0] == results[1], "named_key_ids changes nothing"

    # networkx reads an export and writes it again without ports: the edge and node data keep them.
    generated = os.path.join(scratch, "gen", "g.graphml")
    os.makedirs(os.path.dirname(generated))
    run(program, "-q", *config, "generate", "-o", generated, "--nodes", "300", "--edges", "600")
    exported = os.path.join(scratch, "gen-export.graphml")
    run(program, "-q", *config, "export", generated, "-o", exported)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        rewritten = nx.read_graphml(exported)
    # networkx names the graph by nothing; it keeps the graph data.
    source = os.path.join(scratch, "generated.graphml")
    nx.write_graphml(rewritten, source)
    out = os.path.join(scratch, "nx-rewrite", "m.graphml")
    import_file(program, source, out, config=config)
    before, after = dump(program, generated, config), dump(program, out, config)
    assert edges_by_name(before) == edges_by_name(after), "ports of a networkx rewrite"
    counts = lambda m: sorted((n["name"], len(n["inputs"]), len(n["outputs"])) for g in m["graphs"] for n in g["nodes"])
    assert counts(before) == counts(after)
    print(f"networkx {nx.__version__}: both key styles and a rewrite of an export import alike")


def case_igraph(program, root, scratch):
    ig = library("igraph", "python3-igraph")
    if ig is None:
        return SKIP
    config = ["--config", os.path.join(root, "examples/config")]
    g = ig.Graph(directed=True)
    g.add_vertices(3)
    g.vs["name"] = ["reader", "blur", "show"]
    g.vs["plugin"] = ["imaging", "imaging", "imaging"]
    g.vs["node_type"] = ["file_reader", "blur", "display"]
    g.vs["level"] = [1.0, 2.5, 4.0]
    g.vs["on"] = [True, False, True]
    g.add_edges([(0, 1), (1, 2)])
    g.es["cost"] = [0.5, 1.5]
    source = os.path.join(scratch, "igraph.graphml")
    g.write_graphml(source)
    out = os.path.join(scratch, "ig", "m.graphml")
    import_file(program, source, out, config=config)
    model = dump(program, out, config)
    assert [graph["name"] for graph in model["graphs"]] == ["G"], [graph["name"] for graph in model["graphs"]]
    nodes = {n["name"]: n for n in model["graphs"][0]["nodes"]}
    assert set(nodes) == {"reader", "blur", "show"}, sorted(nodes)
    assert nodes["blur"]["type"] == "blur" and nodes["blur"]["properties"]["all::node::graphml::level"] == 2.5
    assert nodes["show"]["properties"]["all::node::graphml::on"] is True
    edges = model["graphs"][0]["edges"]
    assert sorted(e["properties"]["all::edge::graphml::cost"] for e in edges) == [0.5, 1.5]

    # igraph reads the first graph of an export and writes it without ports: the data keep them.
    control = os.path.join(scratch, "control.graphml")
    demo = os.path.join(root, "examples/models/demo.graphml")
    run(program, "-q", *config, "export", demo, "-o", control)
    rewritten = os.path.join(scratch, "control-igraph.graphml")
    ig.Graph.Read_GraphML(control).write_graphml(rewritten)
    out = os.path.join(scratch, "ig-rewrite", "m.graphml")
    import_file(program, rewritten, out, config=config)
    before = {e for e in edges_by_name(dump(program, demo, config)) if e[0] == "control"}
    after = {("control",) + e[1:] for e in edges_by_name(dump(program, out, config))}
    assert before == after, (before, after)
    print(f"igraph {ig.__version__}: its file and a rewrite of an export import with ports")


def case_yed(program, root, scratch):
    source = os.path.join(root, "tests/data/import/yed_ports.graphml")
    out = os.path.join(scratch, "yed", "m.graphml")
    done = import_file(program, source, out, "-v")
    notices = [line for line in done.stderr.splitlines() if "is ignored" in line]
    assert len(notices) == 5 and len(set(notices)) == 5, notices  # one per extension key
    model = dump(program, out, [])
    top = next(g for g in model["graphs"] if g["subgraph_of"] is None)
    nodes = {n["name"]: n for n in top["nodes"]}
    ports = lambda n, d: [p["name"] for p in nodes[n][d]]
    # Directions come from the edges that use a port; an edge without one uses port 0; a port an
    # edge names and no element declares is added.
    assert ports("n0", "outputs") == ["frames"] and ports("n0", "inputs") == ["status"], nodes["n0"]
    assert ports("n1", "inputs") == ["in"] and ports("n1", "outputs") == ["out"]
    assert ports("n2", "inputs") == ["input_port_0", "control"], ports("n2", "inputs")
    assert nodes["n2"]["type"] == "subgraph_node" and nodes["n2"]["subgraph"] is not None
    props = nodes["n0"]["properties"]
    assert props["all::node::description"] == "reads frames" and props["all::node::custom_x_position"] == 120
    assert nodes["n0"]["properties"]["all::node::graphml::gain"] == 1, "the key's default"
    assert nodes["n1"]["properties"]["all::node::graphml::gain"] == 2.5
    inner = next(g for g in model["graphs"] if g["subgraph_of"] is not None)
    assert len(inner["nodes"]) == 2 and len(inner["edges"]) == 1
    print("yEd-style file: ports, group and extension keys as documented")


GRAPHML = '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">{}</graphml>'


def case_refusals(program, root, scratch):
    deep = "".join(f'<graph id="g{i}"><node id="n{i}">' for i in range(70)) + \
        "".join("</node></graph>" for _ in range(70))
    cases = [
        ("hyperedge", GRAPHML.format('<graph id="g"><node id="a"/><node id="b"/><hyperedge><endpoint node="a"/>'
                                     '<endpoint node="b"/></hyperedge></graph>'), "hyperedge"),
        ("undirected", GRAPHML.format('<graph id="g" edgedefault="undirected"><node id="a"/><node id="b"/>'
                                      '<edge source="a" target="b"/></graph>'), "--undirected as-written"),
        ("undirected edge", GRAPHML.format('<graph id="g" edgedefault="directed"><node id="a"/><node id="b"/>'
                                           '<edge source="a" target="b" directed="false"/></graph>'), "is undirected"),
        ("truncated", GRAPHML.format('<graph id="g"><node id="a">')[:-12], "not well-formed XML"),
        ("missing node", GRAPHML.format('<graph id="g"><node id="a"/><edge source="a" target="b"/></graph>'),
         'target "b" is no node'),
        ("across graphs", GRAPHML.format('<graph id="g"><node id="a"><graph id="in"><node id="b"/></graph></node>'
                                         '<edge source="a" target="b"/></graph>'), "inside one graph"),
        ("huge port", GRAPHML.format('<key id="i" for="port" attr.name="port_index" attr.type="int"/><graph id="g">'
                                     '<node id="a"><port name="p"><data key="i">4000000000</data></port></node></graph>'),
         "more than 4096"),
        ("bad value", GRAPHML.format('<key id="k" for="node" attr.name="n" attr.type="int"/><graph id="g">'
                                     '<node id="a"><data key="k">twelve</data></node></graph>'), '"twelve"'),
        ("deep", GRAPHML.format(deep), "nest deeper than 64"),
        ("duplicate id", GRAPHML.format('<graph id="g"><node id="a"/><node id="a"/></graph>'), "used twice"),
        ("no graph", GRAPHML.format(""), "no graph"),
        ("native", open(os.path.join(root, "examples/models/demo.graphml")).read(), "native dialect"),
    ]
    os.makedirs(os.path.join(scratch, "refused"))
    for name, text, words in cases:
        source = os.path.join(scratch, name.replace(" ", "_") + ".graphml")
        with open(source, "w") as f:
            f.write(text)
        out = os.path.join(scratch, "refused", "m.graphml")
        done = run(program, "import", source, "-o", out, status=3)
        assert words in done.stderr, f"{name}: {done.stderr}"
        assert not os.path.exists(out), f"{name}: a refused import wrote {out}"
    # An output directory that does not exist is said before the file is read.
    done = run(program, "import", os.path.join(scratch, "hyperedge.graphml"), "-o", os.path.join(scratch, "none", "m.graphml"),
               status=3)
    assert "does not exist" in done.stderr and "hyperedge" not in done.stderr, done.stderr
    # The same undirected file with an orientation imports.
    source = os.path.join(scratch, "undirected.graphml")
    import_file(program, source, os.path.join(scratch, "oriented", "m.graphml"), "--undirected", "as-written")
    # A native command given a standard file says what it is and what to do.
    exported = os.path.join(scratch, "exported.graphml")
    run(program, "-q", "--config", os.path.join(root, "examples/config"), "export",
        os.path.join(root, "examples/models/demo.graphml"), "-o", exported)
    done = run(program, "info", exported, status=3)
    assert "standard GraphML" in done.stderr and "zepgraph import" in done.stderr, done.stderr
    print(f"{len(cases)} bad inputs refused with exit 3 and a message")


def main():
    program, root, case = sys.argv[1], sys.argv[2], sys.argv[3]
    cases = {"roundtrip": case_roundtrip, "networkx": case_networkx, "igraph": case_igraph, "yed": case_yed,
             "refusals": case_refusals}
    with tempfile.TemporaryDirectory() as scratch:
        sys.exit(cases[case](program, root, scratch) or 0)


if __name__ == "__main__":
    main()

"""networkx out and back in, and standard GraphML in: to_networkx names its attributes as zepgraph
export names its keys, and from_networkx and import_graphml share the import's mapping."""
import json
import os
import re
import runpy
import warnings

import networkx
import pytest

import zepgraph
from conftest import CONFIG, SOURCE, signature

PORT_ENDS = ("source_port_index", "source_port_name", "source_port_data_type",
             "target_port_index", "target_port_name", "target_port_data_type")
PORT_LISTS = ("input_port_names", "output_port_names", "input_port_types", "output_port_types")


def _port_lists(node):
    # As zepgraph export writes them: compact JSON arrays, non-ASCII as it is.
    def text(items):
        return json.dumps(items, ensure_ascii=False, separators=(",", ":"))
    return tuple(text([getattr(port, field) for port in ports])
                 for field in ("name", "data_type") for ports in (node.inputs, node.outputs))


def test_to_networkx_carries_what_export_writes(demo):
    pipeline = demo.graphs["pipeline"]
    graph = pipeline.to_networkx()
    assert isinstance(graph, networkx.MultiDiGraph) and graph.graph["name"] == "pipeline"
    assert sorted(graph.nodes) == sorted(node.graphml_id for node in pipeline.nodes)
    for node in pipeline.nodes:
        attributes = dict(graph.nodes[node.graphml_id])
        assert (attributes.pop("input_port_count"), attributes.pop("output_port_count")) == (len(node.inputs), len(node.outputs))
        assert tuple(attributes.pop(name) for name in PORT_LISTS) == _port_lists(node)
        assert attributes == node.properties()
        assert (attributes["all::node::plugin"], attributes["all::node::node_type"]) == (node.plugin, node.node_type)
    assert graph.number_of_edges() == pipeline.edge_count
    for edge in pipeline.edges:
        attributes = graph.edges[edge.source.graphml_id, edge.target.graphml_id, edge.graphml_id]
        ends = (edge.source_index, edge.source_port.name, edge.source_port.data_type,
                edge.target_index, edge.target_port.name, edge.target_port.data_type)
        assert tuple(attributes[name] for name in PORT_ENDS) == ends


def test_a_graph_comes_back_from_networkx_equal(demo, tmp_path):
    control = demo.graphs["control"]
    back = zepgraph.from_networkx(control.to_networkx(), CONFIG)
    assert back.name == "control"
    expected = signature(demo, by_name=True)["control"]
    assert signature(back.model, by_name=True)["control"] == expected
    saved = back.model.save(str(tmp_path / "back.graphml"))
    assert signature(zepgraph.load(saved[-1], config=CONFIG), by_name=True)["control"] == expected
    # What networkx writes of it imports as the same graph (named after the file).
    networkx.write_graphml(control.to_networkx(), str(tmp_path / "control.graphml"))
    assert signature(zepgraph.import_graphml(tmp_path / "control.graphml", CONFIG), by_name=True)["control"] == expected


def test_ports_that_a_node_type_lacks_come_back_from_the_counts_and_edge_ends():
    # A node whose ports are more than its type gives (as zepgraph generate makes them).
    text = """<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
      <key id="p" for="node" attr.name="plugin" attr.type="string"/>
      <key id="t" for="node" attr.name="node_type" attr.type="string"/>
      <key id="o" for="node" attr.name="output_port_count" attr.type="int"/>
      <graph id="g" edgedefault="directed">
        <node id="show"><data key="p">imaging</data><data key="t">display</data><data key="o">2</data></node>
        <node id="sum"><data key="p">math</data><data key="t">add</data></node>
        <edge source="show" target="sum" sourceport="output_port_1" targetport="input_port_1"/>
      </graph></graphml>"""
    graph = zepgraph.import_graphml(text, CONFIG).graphs["g"]
    back = zepgraph.from_networkx(graph.to_networkx(), CONFIG)
    assert signature(back.model, by_name=True)["g"] == signature(graph.model, by_name=True)["g"]
    show = next(node for node in back.nodes if node.name == "show")
    assert [port.name for port in show.outputs] == ["output_port_0", "output_port_1"]
    assert [(edge.source_index, edge.target_index) for edge in back.edges] == [(1, 1)]


def test_unconnected_ports_keep_their_names_and_types_through_networkx(tmp_path):
    # Port 2 of the sum is unconnected, of another type than the node type's, and its name needs
    # JSON's escapes; port 1 exists only for the index of port 2.
    text = """<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
      <key id="p" for="node" attr.name="plugin" attr.type="string"/>
      <key id="t" for="node" attr.name="node_type" attr.type="string"/>
      <key id="pd" for="port" attr.name="port_direction" attr.type="string"/>
      <key id="pi" for="port" attr.name="port_index" attr.type="int"/>
      <key id="pt" for="port" attr.name="port_data_type" attr.type="string"/>
      <graph id="g" edgedefault="directed">
        <node id="sum"><data key="p">math</data><data key="t">add</data>
          <port name="gain &quot;x&quot;\\\u00fc"><data key="pd">input</data><data key="pi">2</data>
            <data key="pt">vision$unsigned short</data></port></node>
        <node id="c"><data key="p">math</data><data key="t">constant</data></node>
        <edge source="c" target="sum"/>
      </graph></graphml>"""
    graph = zepgraph.import_graphml(text, CONFIG).graphs["g"]
    total = next(node for node in graph.nodes if node.name == "sum")
    inputs = [(port.name, port.data_type) for port in total.inputs]
    assert inputs[2] == ('gain "x"\\\u00fc', "vision$unsigned short") and inputs[1][1] != inputs[2][1]
    nx_graph = graph.to_networkx()
    assert nx_graph.nodes[total.graphml_id]["input_port_types"] == '["double","double","vision$unsigned short"]'
    expected = signature(graph.model, by_name=True)["g"]
    back = zepgraph.from_networkx(nx_graph, CONFIG)
    networkx.write_graphml(nx_graph, str(tmp_path / "g.graphml"))
    written = zepgraph.import_graphml(tmp_path / "g.graphml", CONFIG).graphs["g"]
    for again in (back, written):
        assert signature(again.model, by_name=True)["g"] == expected
        node = next(node for node in again.nodes if node.name == "sum")
        assert [(port.name, port.data_type) for port in node.inputs] == inputs


def _mapping_case(none=True):
    graph = networkx.MultiDiGraph(name="made", owner="analysis")
    # Bare names: a property of all::node (weight) is set; any other goes to all::node::graphml.
    graph.add_node("a", plugin="math", node_type="constant", weight=1.5, rank=3, name="alpha", label="A")
    # Name keys in their order: object_name, then name, then label, then the id.
    graph.add_node("b", plugin="math", node_type="add", label="sum", note="", **({"gone": None} if none else {}))
    graph.add_node("c", mixed=1, flag=True)                 # no type data: graphml::node
    graph.add_node("d", mixed=2.5, object_name="delta", name="dd")
    graph.add_edge("a", "b", target_port_index=1, capacity=3)
    graph.add_edge("c", "b", source_port=1)                 # no key of the import: a property
    return graph


def _described(graph):
    nodes = {node.name: (node.plugin, node.node_type, len(node.inputs), len(node.outputs),
                         {name: value for name, value in node.properties().items() if name != "all::node::graphml_id"})
             for node in graph.nodes}
    edges = sorted((e.source.name, e.source_index, e.target.name, e.target_index, e.properties()) for e in graph.edges)
    return nodes, edges


def test_from_networkx_maps_as_the_import_does(tmp_path):
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        made = zepgraph.from_networkx(_mapping_case(), CONFIG)
    assert any("descriptor not available" in str(warning.message) for warning in said)
    nodes, edges = _described(made)
    assert made.name == "made" and made["all::graph::graphml::owner"] == "analysis"
    alpha, total, c, delta = (nodes[name] for name in ("alpha", "sum", "c", "delta"))
    assert alpha[4]["all::node::weight"] == 1.5 and alpha[4]["all::node::graphml::rank"] == 3
    assert alpha[4]["all::node::graphml::label"] == "A" and "all::node::weight" not in c[4]
    assert delta[4]["all::node::graphml::name"] == "dd"
    assert "all::node::graphml::note" not in total[4] and "all::node::graphml::gone" not in total[4]
    assert c[:2] == delta[:2] == ("graphml", "node")
    # Undeclared properties take the type of their values; a name with int and float values, double.
    assert c[4]["all::node::graphml::mixed"] == 1.0 and isinstance(c[4]["all::node::graphml::mixed"], float)
    assert c[4]["all::node::graphml::flag"] is True
    assert edges == [("alpha", 0, "sum", 1, {"all::edge::graphml::capacity": 3}),
                     ("c", 0, "sum", 0, {"all::edge::graphml::source_port": 1})]

    # zepgraph import of the file that networkx writes of the same graph agrees (networkx writes no None).
    path = tmp_path / "made.graphml"
    networkx.write_graphml(_mapping_case(none=False), str(path), infer_numeric_types=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        imported = zepgraph.import_graphml(str(path), CONFIG)
    assert imported.graphs.names() == ["made"]
    file_nodes, file_edges = _described(imported.graphs["made"])
    # The file can carry the graph's name only as a datum.
    assert (file_nodes, file_edges) == (nodes, edges)
    assert imported.graphs["made"]["all::graph::graphml::name"] == "made"


@pytest.mark.parametrize("make, options, error, match", [
    (lambda: networkx.Graph([(1, 2)]), {}, zepgraph.ZepError, "is undirected"),
    (lambda: networkx.DiGraph([(1, 2)]), {"undirected": "sideways"}, ValueError, "refuse"),
    (lambda: networkx.DiGraph([(1, 2)]), {"colour": "red"}, TypeError, "unknown import option"),
    (lambda: networkx.DiGraph([("a", "b", {"tags": ["x"]})]), {}, TypeError, "the edge from a to b: .*tags.* list"),
    (lambda: networkx.DiGraph({"a": {}}, **{"all::graph::no_of_nodes": "many"}), {}, zepgraph.ZepError, "does not fit"),
    (lambda: networkx.DiGraph([(1, "1")]), {}, zepgraph.ZepError, "used twice"),
])
def test_from_networkx_refuses_and_leaves_the_model_as_it_was(demo, make, options, error, match):
    before = demo.graphs.names()
    with pytest.raises(error, match=match):
        zepgraph.from_networkx(make(), model=demo, name="new", **options)
    assert demo.graphs.names() == before


def test_undirected_graphs_and_older_option_names():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        graph = zepgraph.from_networkx(networkx.Graph([(1, 2)]), CONFIG, undirected="as-written",
                                       plugin="math", node_type="round")
    assert [(node.name, node.node_type) for node in graph.nodes] == [("1", "round"), ("2", "round")]
    assert [(e.source.name, e.target.name) for e in graph.edges] == [("1", "2")]


def test_import_graphml_from_a_path_a_text_and_bytes(tmp_path):
    text = """<?xml version="1.0"?>
    <graphml xmlns="http://graphml.graphdrawing.org/xmlns">
      <key id="k" for="node" attr.name="kind" attr.type="string"/>
      <key id="y" for="node" attr.name="d_y" attr.type="string" yfiles.type="nodegraphics"/>
      <graph edgedefault="directed">
        <node id="src"><data key="k">math/constant</data></node>
        <node id="sum"><data key="k">math/add</data></node>
        <edge source="src" target="sum" targetport="input_port_1"/>
      </graph></graphml>"""
    (tmp_path / "flow.graphml").write_text(text)
    model = zepgraph.Model(CONFIG)
    with pytest.warns(UserWarning, match="yEd"):
        imported = model.import_graphml(tmp_path / "flow.graphml", namespace="extra")
    assert isinstance(imported, zepgraph.Imported)
    assert ([g.name for g in imported.graphs], imported.nodes, imported.edges, imported.ignored_keys) == (["flow"], 2, 1, 1)
    assert imported.graphs[0].node("n0")["all::node::extra::kind"] == "math/constant"
    # A text names its graph "graph", or graph_name; the same file from bytes.
    for source, options, name in [(text, {}, "graph"), (text.encode(), {"graph_name": "again"}, "again")]:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            assert [g.name for g in model.import_graphml(source, **options).graphs] == [name]
    with pytest.raises(zepgraph.ZepError, match="already has a graph named \"flow\"") as failed:
        model.import_graphml(str(tmp_path / "flow.graphml"))
    assert failed.value.code == zepgraph.ZEP_E_INVALID_DATA and any("GraphmlImport" in line for line in failed.value.messages)
    assert sorted(model.graphs.names()) == ["again", "flow", "graph"]
    for bad, match in [("<graphml><graph/></graphml>", "lacks the GraphML namespace"),
                       (str(tmp_path / "missing.graphml"), "no such file")]:
        with pytest.raises(zepgraph.ZepError, match=match):
            model.import_graphml(bad)


def test_the_manuals_worked_example_runs(tmp_path):
    # docs/python.md's example, run as a reader would: from a directory that holds the examples.
    with open(os.path.join(SOURCE, "docs", "python.md"), encoding="utf-8") as manual:
        text = manual.read()
    example = re.search(r"## A worked example\s+```python\n(.*?)```", text, re.S).group(1)
    (tmp_path / "examples").symlink_to(os.path.join(SOURCE, "examples"))
    (tmp_path / "example.py").write_text(example)
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        runpy.run_path("example.py", run_name="__main__")
    finally:
        os.chdir(here)
    assert (tmp_path / "out" / "demo.graphml").is_file() and (tmp_path / "out" / "back.graphml").is_file()

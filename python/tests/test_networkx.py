"""networkx out and back in: the attributes of to_networkx, and from_networkx's mapping."""
import os
import re
import runpy

import networkx
import pytest

import zepgraph
from conftest import CONFIG, SOURCE, signature


def test_to_networkx_carries_ports_types_and_properties(demo):
    pipeline = demo.graphs["pipeline"]
    graph = pipeline.to_networkx()
    assert isinstance(graph, networkx.MultiDiGraph) and graph.graph["name"] == "pipeline"
    assert sorted(graph.nodes) == sorted(node.graphml_id for node in pipeline.nodes)
    for node in pipeline.nodes:
        attributes = graph.nodes[node.graphml_id]
        assert (attributes["plugin"], attributes["node_type"], attributes["name"]) == (node.plugin, node.node_type, node.name)
        assert attributes["inputs"] == [(port.name, port.data_type) for port in node.inputs]
        assert attributes["outputs"] == [(port.name, port.data_type) for port in node.outputs]
        assert {k: v for k, v in attributes.items() if "::" in k} == node.properties()
    assert graph.nodes["n21"]["subgraph"] == "subgraph_0"
    assert graph.number_of_edges() == pipeline.edge_count
    for edge in pipeline.edges:
        attributes = graph.edges[edge.source.graphml_id, edge.target.graphml_id, edge.graphml_id]
        assert (attributes["source_port"], attributes["target_port"]) == (edge.source_index, edge.target_index)


def test_a_graph_comes_back_from_networkx_equal(demo, tmp_path):
    control = demo.graphs["control"]
    back = zepgraph.from_networkx(control.to_networkx(), CONFIG)
    assert back.name == "control"
    expected = signature(demo, by_name=True)["control"]
    assert signature(back.model, by_name=True)["control"] == expected
    saved = back.model.save(str(tmp_path / "back.graphml"))
    assert signature(zepgraph.load(saved[-1], config=CONFIG), by_name=True)["control"] == expected


def test_from_networkx_maps_plain_attributes():
    graph = networkx.DiGraph(name="made", owner="analysis")
    graph.add_node("a", plugin="math", node_type="constant", weight=1.5, **{"all::node::math::constant::value": 2.0})
    graph.add_node("b", plugin="math", node_type="add", label="sum", tags=["x", "y"])
    graph.add_node("c")
    graph.add_edge("a", "b", target_port=1, capacity=3)
    graph.add_edge("c", "b", flag=True)
    made = zepgraph.from_networkx(graph, CONFIG, plugin="math", node_type="round")
    a, b, c = sorted(made.nodes, key=lambda node: node.name)
    assert (a.name, a.node_type, c.node_type) == ("a", "constant", "round")
    assert a["all::node::weight"] == 1.5 and a["all::node::math::constant::value"] == 2.0
    assert b["all::node::label"] == "sum" and b["all::node::tags"] == "['x', 'y']"
    assert made["all::graph::owner"] == "analysis"
    edges = {(e.source.name, e.target_index): e for e in made.edges}
    assert edges["a", 1]["all::edge::capacity"] == 3 and edges["c", 0]["all::edge::flag"] is True

    with pytest.raises(ValueError, match="plugin and node_type"):
        zepgraph.from_networkx(networkx.Graph([(1, 2)]), CONFIG)
    with pytest.raises(zepgraph.ZepError, match="no node type"):
        zepgraph.from_networkx(networkx.Graph([(1, 2)]), CONFIG, plugin="math", node_type="divide")


def test_from_networkx_refuses_what_it_cannot_make_and_leaves_the_model_as_it_was(demo):
    # The pipeline holds a subgraph node, whose held graph networkx does not carry.
    with pytest.raises(ValueError, match="'n21' is a subgraph node"):
        zepgraph.from_networkx(demo.graphs["pipeline"].to_networkx(), model=demo, name="copy")
    assert "copy" not in demo.graphs.names()
    # A failure halfway (an edge to a port the node does not have) takes the half-made graph away.
    broken = networkx.MultiDiGraph()
    broken.add_node("a", plugin="math", node_type="constant")
    broken.add_node("b", plugin="math", node_type="add")
    broken.add_edge("a", "b", target_port=7)
    with pytest.raises(IndexError):
        zepgraph.from_networkx(broken, model=demo, name="broken")
    assert demo.graphs.names() == ["control", "pipeline", "subgraph_0"]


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

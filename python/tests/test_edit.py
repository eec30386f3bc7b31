"""Building graphs from Python, the rule check, the sort, collapsing and expanding, copy and paste,
and saving that loses nothing."""
import os
import warnings

import pytest

import zepgraph
from conftest import CONFIG, DEMO, signature


@pytest.fixture
def chain():
    """constant -> add -> multiply -> round, with a loop multiply -> add:1."""
    model = zepgraph.Model(CONFIG)
    graph = model.add_graph("chain")
    constant = graph.add_node("math", "constant", "gain")
    add = graph.add_node("math", "add", "sum")
    multiply = graph.add_node("math", "multiply", "scale")
    rounding = graph.add_node("math", "round", "quantize")
    graph.connect(constant, add)
    graph.connect(add.outputs[0], multiply.inputs[0])
    graph.connect(multiply, add, target_port=1)
    graph.connect(multiply, rounding)
    return graph


def test_a_built_graph_is_checked_sorted_collapsed_expanded_and_saved(chain, tmp_path):
    model = chain.model
    gain, total, scale, quantize = chain.nodes
    assert [port.name for port in total.inputs] == ["input_port_0", "input_port_1"]
    gain["all::node::math::constant::value"] = 0.25

    findings = model.check()
    by_rule = {(finding.rule, finding.object) for finding in findings}
    assert ("Cycle Detected", total) in by_rule
    assert ("Input port has no predecessors", scale) in by_rule  # multiply's second input
    assert ("Output port has no successors", quantize) in by_rule
    assert all(finding.reports == ["chain"] and finding.level in (1, 2) for finding in findings)

    levels, roots = chain.sort()
    assert levels == [[gain], [total], [scale], [quantize]] and roots == [total]
    assert scale["all::node::hierarchy"] == 2

    holder = chain.collapse([total, scale])
    assert holder.node_type == "subgraph_node" and holder.subgraph.node_count == 2
    assert total.graph == holder.subgraph and holder.graph == chain
    assert sorted(node.name for node in chain.nodes) == sorted(["gain", "quantize", holder.name])
    collapsed = signature(model)

    saved = model.save(str(tmp_path / "chain.graphml"))
    assert saved[-1] == str(tmp_path / "chain.graphml") and len(saved) >= 2
    reloaded = zepgraph.load(saved[-1], config=CONFIG)
    assert signature(reloaded) == collapsed

    nodes, edges = holder.expand()
    assert sorted(node.name for node in nodes) == ["scale", "sum"] and edges
    assert sorted(node.name for node in chain.nodes) == ["gain", "quantize", "scale", "sum"]
    assert chain.sort().cycle_roots == [total]


def test_building_refuses_what_the_configuration_does_not_offer(chain):
    model = chain.model
    with pytest.raises(zepgraph.ZepError, match="types: .*add") as raised:
        chain.add_node("math", "divide")
    assert raised.value.code_name.startswith("ZEP_E_NOT_FOUND")
    with pytest.raises(zepgraph.ZepError, match="plugins: .*imaging"):
        chain.add_node("audio", "mixer")
    with pytest.raises(zepgraph.ZepError, match='name the node "gain": the name or identifier is taken'):
        chain.add_node("math", "add", "gain")  # the name is taken
    assert chain.node_count == 4

    gain, total = chain.nodes[:2]
    with pytest.raises(IndexError, match="no input port 5"):
        chain.connect(gain, total, target_port=5)
    with pytest.raises(ValueError, match="not an output"):
        chain.connect(total.inputs[0], gain)
    other = zepgraph.Model(CONFIG).add_graph("other")
    with pytest.raises(ValueError, match="another model"):
        chain.connect(other.add_node("math", "constant"), total)
    assert chain.edge_count == 4

    chain.remove(chain.edges[0])
    assert chain.edge_count == 3 and total.inputs[0].edges == []
    chain.remove(total)
    assert chain.node_count == 3 and total.graph is None
    with pytest.raises(ValueError, match="not in graph"):
        chain.remove(total)
    with pytest.raises(zepgraph.ZepError):
        model.add_graph("chain")


def test_copied_nodes_paste_with_the_edges_among_them(demo):
    control = demo.graphs["control"]
    total, scale = control.node("n12"), control.node("n13")
    text = control.copy([total, scale])
    assert text.startswith("<selection>") and text.count("<selection>") == 2

    pasted = control.paste(text)
    nodes = [item for item in pasted if isinstance(item, zepgraph.Node)]
    edges = [item for item in pasted if isinstance(item, zepgraph.Edge)]
    assert len(nodes) == 2 and control.node_count == 6
    assert sorted(node.node_type for node in nodes) == ["add", "multiply"]
    assert {(edge.source.node_type, edge.target.node_type) for edge in edges} == {("add", "multiply"), ("multiply", "add")}
    assert all(edge.source in nodes and edge.target in nodes for edge in edges)

    with pytest.raises(zepgraph.ZepError):
        control.paste("<selection></selection>")
    with pytest.raises(zepgraph.ZepError):
        control.paste("not a selection at all")


def test_a_whole_graph_pastes_into_another_model(demo):
    text = demo.graphs["control"].copy()
    into = zepgraph.Model(CONFIG).add_graph("empty")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        pasted = into.paste(text)
    assert into.node_count == 4
    # An edge the library refuses is named in a warning, never dropped in silence.
    edges = [item for item in pasted if isinstance(item, zepgraph.Edge)]
    assert len(edges) + len(caught) == 4 and into.edge_count == len(edges)


def test_a_failed_save_replaces_nothing(demo, tmp_path):
    target = tmp_path / "demo.graphml"
    demo.save(str(target))
    before = {name: (tmp_path / name).read_bytes() for name in os.listdir(tmp_path)}
    demo.graphs["pipeline"].node("n1")["all::node::object_name"] = "renamed"
    blocker = tmp_path / "demo.metaxml"
    blocker.unlink()
    blocker.mkdir()  # the meta document cannot be replaced
    with pytest.raises(IsADirectoryError):
        demo.save(str(target))
    assert target.read_bytes() == before["demo.graphml"]
    assert sorted(os.listdir(tmp_path)) == sorted(before)  # no staging directory is left behind
    with pytest.raises(ValueError, match=".graphml"):
        demo.save(str(tmp_path / "demo.xml"))
    with pytest.raises(FileNotFoundError):
        demo.save(str(tmp_path / "missing" / "demo.graphml"))


def test_saved_and_reloaded_example_is_equal(demo, tmp_path):
    saved = demo.save(str(tmp_path / "demo.graphml"))
    assert signature(zepgraph.load(saved[-1], config=CONFIG)) == signature(demo)

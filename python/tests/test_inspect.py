"""Loading and inspecting the example model, property values with Python types, errors and lifetimes."""
import os
import threading

import pytest

import zepgraph
from conftest import CONFIG, DEMO, SOURCE


def test_the_example_model_is_inspected(demo):
    assert demo.graphs.names() == ["control", "pipeline", "subgraph_0"]
    assert [graph.name for graph in demo.top_graphs] == ["control", "pipeline"]
    pipeline = demo.graphs["pipeline"]
    assert pipeline is not None and demo.graph("pipeline") == pipeline
    assert (pipeline.node_count, pipeline.edge_count) == (len(pipeline.nodes), len(pipeline.edges)) == (5, 4)

    camera = pipeline.node("n1")
    assert (camera.plugin, camera.node_type, camera.name, camera.graph) == ("imaging", "camera", "camera", pipeline)
    assert camera.inputs == [] and [port.direction for port in camera.outputs] == ["output"]

    # Every edge sits on the ports it names, and the nodes list it on the right side.
    for edge in pipeline.edges:
        assert edge.graph == pipeline
        assert edge in edge.source_port.edges and edge in edge.target_port.edges
        assert edge.source_port.node == edge.source and edge.source_port.index == edge.source_index
        assert edge.target_port.direction == "input" and edge.target_port.index == edge.target_index
        assert edge in edge.source.out_edges and edge in edge.target.in_edges
        assert edge.source in edge.target.predecessors

    holder = pipeline.node("n21")
    inner = demo.graphs["subgraph_0"]
    assert holder.subgraph == inner and inner.is_subgraph and inner.parent_node == holder
    assert pipeline.parent_node is None and not pipeline.is_subgraph
    assert ("imaging", "blur") in demo.node_types


def test_properties_are_a_mapping_with_python_types(demo):
    blur = demo.graphs["subgraph_0"].node("n3")
    assert blur["all::node::object_name"] == "denoise"
    assert blur.get("object_name", namespace="all::node") == "denoise"
    assert isinstance(blur["all::node::imaging::blur::radius"], int)
    assert isinstance(blur["all::node::performance_metrics::node_avg_time"], float)
    threshold = demo.graphs["pipeline"].node("n4")
    assert threshold["all::node::imaging::threshold::invert"] is False
    assert threshold["all::node::imaging::threshold::level"] == 200  # user-defined, stored as text

    assert "all::node::imaging::blur::radius" in blur and "all::node::nope" not in blur and "radius" not in blur
    assert list(blur) == blur.keys() and len(blur) == len(blur.keys())
    assert set(blur.properties("all::node::imaging")) == {k for k in blur.keys() if k.startswith("all::node::imaging::")}
    assert blur.get("all::node::nope", 7) == 7
    with pytest.raises(KeyError):
        blur["all::node::nope"]
    with pytest.raises(KeyError):
        blur["no_namespace"]

    del blur["all::node::imaging::blur::radius"]
    assert "all::node::imaging::blur::radius" not in blur
    assert blur.remove("all::node::imaging::blur::radius") is False


# (property, value, what reads back or the exception raised)
SETTINGS = [
    ("all::node::imaging::blur::radius", 12, 12),
    ("all::node::imaging::blur::radius", " -4 ", -4),
    ("all::node::imaging::blur::radius", 2**31, zepgraph.ZepError),
    ("all::node::imaging::blur::radius", "12abc", zepgraph.ZepError),
    ("all::node::imaging::blur::radius", 1.5, TypeError),
    ("all::node::imaging::blur::radius", True, TypeError),
    ("all::node::imaging::blur::kernel", "box", "box"),
    ("all::node::imaging::blur::kernel", "Gaussian", "gauss"),  # a display text stands for its value
    ("all::node::imaging::blur::kernel", "sharp", zepgraph.ZepError),
    ("all::node::imaging::blur::kernel", "   ", zepgraph.ZepError),
    ("all::node::performance_metrics::node_avg_time", 2, 2.0),
    ("all::node::performance_metrics::node_avg_time", "2.5e3", 2500.0),
    ("all::node::performance_metrics::node_avg_time", float("nan"), zepgraph.ZepError),
    ("all::node::x_position", -17, -17),
]


@pytest.mark.parametrize("name, value, expected", SETTINGS)
def test_values_are_set_through_their_text_forms_and_ranges(demo, name, value, expected):
    blur = demo.graphs["subgraph_0"].node("n3")
    before = blur.get(name)
    if isinstance(expected, type) and issubclass(expected, Exception):
        with pytest.raises(expected) as raised:
            blur[name] = value
        assert blur.get(name) == before  # a refused value changes nothing
        if expected is zepgraph.ZepError:
            assert raised.value.code < 0 and name in str(raised.value)
    else:
        blur[name] = value
        assert blur[name] == expected and type(blur[name]) is type(expected)


def test_what_an_object_keeps_itself_is_not_set_behind_its_back(demo):
    pipeline = demo.graphs["pipeline"]
    camera, overlay = pipeline.node("n1"), pipeline.node("n2")
    camera["all::node::object_name"] = "eye"  # a rename, through the node
    assert camera.name == "eye" and camera["all::node::object_name"] == "eye"
    with pytest.raises(zepgraph.ZepError) as raised:
        overlay["all::node::object_name"] = "eye"
    assert raised.value.code == zepgraph.ZEP_E_ALREADY_EXISTS and overlay.name == "overlay"
    assert "the name or identifier is taken" in str(raised.value) and "document" not in str(raised.value)
    for item, name in ((camera, "all::node::graphml_id"), (camera, "all::node::node_type"), (camera, "all::node::object_name"),
                       (pipeline, "all::graph::no_of_nodes"), (pipeline.edges[0], "all::edge::graphml_id")):
        before = item.get(name)
        with pytest.raises(zepgraph.ZepError, match="kept by the object"):
            del item[name]
        if name != "all::node::object_name":
            with pytest.raises(zepgraph.ZepError, match="kept by the object"):
                item[name] = "x"
        assert item.get(name) == before


def test_ranges_of_user_defined_and_unsigned_types(demo):
    threshold = demo.graphs["pipeline"].node("n4")
    threshold["all::node::imaging::threshold::level"] = 65535
    with pytest.raises(zepgraph.ZepError, match="0 to 65535"):
        threshold["all::node::imaging::threshold::level"] = 65536
    camera = demo.graphs["pipeline"].node("n1")
    with pytest.raises(zepgraph.ZepError):
        camera["all::node::imaging::camera::device"] = -1
    assert threshold["all::node::imaging::threshold::level"] == 65535


@pytest.mark.parametrize("path, config, code, text", [
    ("no/such/model.graphml", None, zepgraph.ZEP_E_NOT_FOUND, "no such file"),
    (".", None, zepgraph.E_INVALIDARG, "directory"),
    (DEMO, "no/such/config", zepgraph.ZEP_E_NO_DIRECTORY, "no such directory"),
])
def test_bad_input_raises_with_the_code(path, config, code, text):
    with pytest.raises(zepgraph.ZepError, match=text) as raised:
        zepgraph.load(path, config=config)
    assert raised.value.code == code and raised.value.code_name == zepgraph.result_name(code)


def test_a_malformed_document_raises_with_the_librarys_message(tmp_path):
    broken = tmp_path / "broken.graphml"
    broken.write_text('<?xml version="1.0"?>\n<graphml><graph id="g"></graphml>\n')
    with pytest.raises(zepgraph.ZepError) as raised:
        zepgraph.load(str(broken))
    error = raised.value
    assert error.code < 0 and error.messages
    assert any("byte offset" in message for message in error.messages)
    assert error.messages[0] in str(error)


def test_a_closed_model_raises_instead_of_crashing():
    model = zepgraph.load(DEMO, config=CONFIG)
    graph = model.graphs["pipeline"]
    node, edge, port = graph.nodes[0], graph.edges[0], graph.nodes[0].outputs[0]
    model.close()
    assert model.closed
    for use in (lambda: node.name, lambda: node["all::node::object_name"], lambda: edge.source, lambda: port.edges,
                lambda: graph.nodes, lambda: model.graphs, lambda: graph.sort(), lambda: model.check()):
        with pytest.raises(zepgraph.ZepError, match="closed"):
            use()
    assert "closed" in repr(node)
    del model
    with pytest.raises(zepgraph.ZepError):
        graph.add_node("math", "add")


def test_objects_keep_their_model_alive():
    node = zepgraph.load(DEMO, config=CONFIG).graphs["pipeline"].node("n1")
    assert node.graph.model.graphs.names()[0] == "control"
    assert node.name == "camera"


def test_use_from_another_thread_during_a_long_call_raises_busy_or_works():
    # Long calls release the interpreter lock; another thread's use of the model meanwhile must be
    # refused, never run into the model at the same time.
    model = zepgraph.load(DEMO, config=CONFIG)
    graph = model.graphs["control"]
    node = graph.nodes[0]
    outcomes = set()

    def use():
        for _ in range(300):
            try:
                outcomes.add(node.name)
            except zepgraph.ZepError as error:
                assert "busy" in str(error)
                outcomes.add("busy")

    other = threading.Thread(target=use)
    other.start()
    for _ in range(300):
        model.check()
        graph.sort()
    other.join()
    assert outcomes <= {"gain", "busy"} and outcomes


def test_what_the_library_says_while_loading_is_a_warning():
    chain = os.path.join(SOURCE, "tests", "data", "tools", "chain.graphml")  # no meta document, unknown types
    with pytest.warns(UserWarning) as caught:
        model = zepgraph.load(chain)
    texts = [str(warning.message) for warning in caught]
    assert any("meta document" in text for text in texts)
    assert any("descriptor not available" in text for text in texts)
    assert model.messages and all(message.startswith("[") for message in model.messages)

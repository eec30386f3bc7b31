import os

import pytest

import zepgraph

SOURCE = os.environ.get("ZEP_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO = os.path.join(SOURCE, "examples", "models", "demo.graphml")
CONFIG = os.path.join(SOURCE, "examples", "config")


@pytest.fixture
def demo():
    with zepgraph.load(DEMO, config=CONFIG) as model:
        yield model


def _kept(values, drop=()):
    # The sort's cycle-root marks and the copy buffer's values live in "internal" namespaces that
    # documents do not keep.
    return {name: value for name, value in values.items() if "::internal::" not in name and name not in drop}


def signature(model, by_name=False):
    """What two equal models share: every graph with its nodes (type, name, ports, values) and edges.
    By name, the GraphML ids (which a model made anew assigns itself) are left out."""
    key = (lambda node: node.name) if by_name else (lambda node: node.graphml_id)
    drop = ("all::node::graphml_id",) if by_name else ()
    out = {}
    for graph in model.graphs:
        nodes = {key(node): (node.plugin, node.node_type, node.name,
                             tuple((p.name, p.data_type) for p in node.inputs),
                             tuple((p.name, p.data_type) for p in node.outputs),
                             _kept(node.properties(), drop))
                 for node in graph.nodes}
        edges = sorted((key(e.source), e.source_index, key(e.target), e.target_index) for e in graph.edges)
        out[graph.name] = (nodes, edges)
    return out

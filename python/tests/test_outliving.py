"""Python objects that outlive what held them in the model: the node that held a subgraph, the
graph of a node, the end of an edge. Each use answers (None, an empty list) or raises; none may
reach freed memory (this file also runs under valgrind)."""
import gc
import os
import threading

import pytest

import zepgraph
from conftest import CONFIG, SOURCE


@pytest.fixture
def graph():
    model = zepgraph.Model(CONFIG)
    graph = model.add_graph("g")
    a, b, c = (graph.add_node("math", kind, name) for kind, name in (("add", "a"), ("multiply", "b"), ("round", "c")))
    graph.connect(a, b)
    graph.connect(b, c)
    return graph


def test_a_subgraph_outlives_the_node_that_held_it(graph):
    a, b, _ = graph.nodes
    holder = graph.collapse([a, b])
    held, holder_id = holder.subgraph, holder.graphml_id
    del holder
    gc.collect()
    graph.remove(graph.node(holder_id))
    gc.collect()
    assert held.parent_node is None
    assert held.nodes == [a, b] and a.graph == held and a.out_edges[0].target == b


def test_an_expanded_holder_holds_nothing(graph):
    c = graph.nodes[2]
    holder = graph.collapse([c])
    held = holder.subgraph
    holder.expand()
    assert (holder.subgraph, holder.graph, held.parent_node, held.nodes) == (None, None, None, [])
    del holder
    gc.collect()
    assert held.parent_node is None and c.graph == graph


def test_nodes_edges_and_ports_outlive_their_graph():
    model = zepgraph.Model(CONFIG)
    graph = model.add_graph("gone")
    x, y = graph.add_node("math", "constant", "x"), graph.add_node("math", "round", "y")
    edge, port = graph.connect(x, y), x.outputs[0]
    model.remove_graph(graph)
    assert x.graph == graph and graph.nodes == [x, y]  # the graph lives on while it is held
    del graph
    gc.collect()
    assert (x.graph, edge.graph, edge.source, edge.source_port) == (None, None, None, None)
    assert port.edges == [] and x.out_edges == [] and y.in_edges == []
    assert x["all::node::object_name"] == "x"


def test_an_edge_outlives_its_source(graph):
    a, b, _ = graph.nodes
    edge = a.out_edges[0]
    graph.remove(a)
    assert (edge.source, edge.graph, edge.source_port) == (None, None, None) and b.in_edges == []
    assert graph._add_edge_object(edge) < 0  # without ends it cannot come back


def test_objects_of_a_closed_and_dropped_model_raise(graph):
    model = zepgraph.load(os.path.join(SOURCE, "examples", "models", "demo.graphml"), config=CONFIG)
    node, other = model.graphs[0].nodes[0], model.graphs[1]
    pasted = model._paste_objects(model.graphs[0].copy())  # never added anywhere
    model.close()
    del model
    gc.collect()
    for use in (lambda: node.name, lambda: other.nodes, lambda: pasted[0].properties()):
        with pytest.raises(zepgraph.ZepError, match="closed"):
            use()


def test_references_dropped_by_another_thread_during_long_calls(graph):
    # Dropping the last reference to a removed node frees it; while a long call runs on the model
    # that waits until the call is over.
    model = graph.model
    detached = []
    for _ in range(100):
        node = graph.add_node("math", "constant")
        graph.remove(node)
        detached.append(node)
    del node

    def drop():
        while detached:
            detached.pop()

    dropper = threading.Thread(target=drop)
    dropper.start()
    while dropper.is_alive():
        model.check()
        graph.sort()
    dropper.join()
    assert graph.node_count == 3

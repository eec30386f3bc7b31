"""Models built, used, dropped and loaded again in a loop leave nothing behind: no model or host
stays alive, Python's own memory does not grow and neither does the process."""
import gc
import tracemalloc

import zepgraph
from conftest import CONFIG, DEMO

ROUNDS = 25


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def one_round(tmp_path):
    model = zepgraph.load(DEMO, config=CONFIG)
    for graph in model.graphs:
        for node in graph.nodes:
            node.properties()
            node.inputs, node.outputs, node.in_edges
        graph.edges
    model.check()
    control = model.graphs["control"]
    control.sort()
    kept = control.nodes[1]  # outlives its model's other references below
    built = zepgraph.Model(CONFIG).add_graph("built")
    a, b = built.add_node("math", "constant"), built.add_node("math", "round")
    built.connect(a, b)
    built.collapse([a, b]).expand()
    control.paste(control.copy([kept]))
    graph = control.to_networkx()
    zepgraph.from_networkx(graph, CONFIG)
    model.save(str(tmp_path / "round.graphml"))
    model.close()
    return kept


def test_models_dropped_in_a_loop_leave_nothing_behind(tmp_path):
    one_round(tmp_path)
    gc.collect()
    assert zepgraph._zepgraph._live_models() == 0
    tracemalloc.start()
    try:
        one_round(tmp_path)
        gc.collect()
        python_before = tracemalloc.get_traced_memory()[0]
        process_before = resident_bytes()
        for _ in range(ROUNDS):
            kept = one_round(tmp_path)
            assert zepgraph._zepgraph._live_models() == 1  # the node still holds its model
            del kept
            gc.collect()
            assert zepgraph._zepgraph._live_models() == 0
        python_growth = tracemalloc.get_traced_memory()[0] - python_before
        process_growth = resident_bytes() - process_before
    finally:
        tracemalloc.stop()
    # A leak of one model per round would be hundreds of kilobytes each.
    assert python_growth < 64 * 1024, python_growth
    assert process_growth < 4 * 1024 * 1024, process_growth

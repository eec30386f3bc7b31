"""networkx in and out.

to_networkx: a networkx.MultiDiGraph whose nodes are keyed by GraphML id and whose edges are keyed by
their GraphML ids. Node attributes: every property value by its full name (as the standard GraphML
export names its keys), and "plugin", "node_type", "name", "inputs" and "outputs" (lists of
(port name, data type)), "subgraph" (the name of a held graph). Edge attributes: every property by full
name, and "source_port" and "target_port" (port indexes). Graph attributes: the graph's properties and
"name".

from_networkx maps the other way: the node attributes "plugin" and "node_type" (or their full names
"all::node::plugin" and "all::node::node_type", or the arguments) choose the node's descriptor, "name" (or
"all::node::object_name", or the node key) names it, "source_port" and "target_port" choose an edge's
ports (0 by default), and every other attribute becomes a property: a full name as it is, a bare name in
"all::node", "all::edge" or "all::graph". A property that no configuration declares is defined with the
data type of its Python value (bool, long long, double, string). Subgraph nodes are refused: their
ports mirror the graph they hold, which networkx does not carry.
"""

import contextlib
import gc

from ._zepgraph import Model

_NODE_TAKEN = {"plugin", "node_type", "name", "inputs", "outputs", "subgraph", "all::node::plugin",
               "all::node::node_type", "all::node::object_name", "all::node::graphml_id", "all::node::id"}
_EDGE_TAKEN = {"source_port", "target_port", "all::edge::graphml_id", "all::edge::id"}
_SUBGRAPH_NODE = ("zep", "subgraph_node")
_GRAPH_TAKEN = {"name", "all::graph::graphml_id", "all::graph::id", "all::graph::no_of_nodes", "all::graph::no_of_edges"}


@contextlib.contextmanager
def _no_collection():
    # Hundreds of thousands of new dicts and tuples, none in a cycle: the cyclic collector would
    # walk them all again and again (it took more than half of the time).
    enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if enabled:
            gc.enable()


def to_networkx(self):
    """The graph as a networkx.MultiDiGraph with port, type and property attributes (see zepgraph._networkx)."""
    import networkx

    with _no_collection():
        nodes, edges = self._records()
        result = networkx.MultiDiGraph(**self.properties())
        result.graph["name"] = self.name
        result.add_nodes_from(nodes)
        result.add_edges_from(edges)
    return result


def _type_name(value):
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, int):
        return "long long"
    if isinstance(value, float):
        return "double"
    return "string"


def _set(model, item, namespace, key, value):
    if value is None:
        return
    full = key if "::" in key else f"{namespace}::{key}"
    if not isinstance(value, (bool, int, float, str)):
        value = str(value)
    try:
        item[full] = value
    except KeyError:
        model.define_property(full, _type_name(value))
        item[full] = value


def _first(attributes, names, default):
    for name in names:
        if attributes.get(name) is not None:
            return attributes[name]
    return default


def from_networkx(nx_graph, config=None, *, model=None, name=None, plugin=None, node_type=None):
    """A new graph made from a networkx graph (directed or not, multi or not), in `model` or in a new model
    with the plugins directory `config`; returns the Graph (its `model` saves it). `plugin` and `node_type`
    type the nodes that carry no such attributes."""
    types = {}
    for key, attributes in nx_graph.nodes(data=True):
        chosen_plugin = _first(attributes, ("plugin", "all::node::plugin"), plugin)
        chosen_type = _first(attributes, ("node_type", "all::node::node_type"), node_type)
        if chosen_plugin is None or chosen_type is None:
            raise ValueError(f"node {key!r} has no plugin and node_type attributes (and from_networkx got no defaults)")
        if (str(chosen_plugin), str(chosen_type)) == _SUBGRAPH_NODE:
            # Its ports mirror the graph it holds, which a networkx graph does not carry.
            raise ValueError(f"node {key!r} is a subgraph node: a networkx graph does not carry the graph it holds "
                             "(make the nodes, then Graph.collapse them)")
        types[key] = (str(chosen_plugin), str(chosen_type))
    model = Model(config) if model is None else model
    graph = model.add_graph(name or nx_graph.graph.get("name") or "graph")
    try:
        _fill(model, graph, nx_graph, types)
    except BaseException:
        # A graph that could not be made whole does not stay in the model.
        model.remove_graph(graph)
        raise
    return graph


def _fill(model, graph, nx_graph, types):
    nodes = {}
    for key, attributes in nx_graph.nodes(data=True):
        node = graph.add_node(*types[key], str(_first(attributes, ("name", "all::node::object_name"), key)))
        for attribute, value in attributes.items():
            if attribute not in _NODE_TAKEN:
                _set(model, node, "all::node", attribute, value)
        nodes[key] = node
    for source, target, attributes in nx_graph.edges(data=True):
        edge = graph.connect(nodes[source], nodes[target], int(attributes.get("source_port", 0)),
                             int(attributes.get("target_port", 0)))
        for attribute, value in attributes.items():
            if attribute not in _EDGE_TAKEN:
                _set(model, edge, "all::edge", attribute, value)
    for attribute, value in nx_graph.graph.items():
        if attribute not in _GRAPH_TAKEN:
            _set(model, graph, "all::graph", attribute, value)


from ._zepgraph import Graph  # noqa: E402

Graph.to_networkx = to_networkx

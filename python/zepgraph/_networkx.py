"""networkx in and out, with the mapping of the standard GraphML import.

to_networkx gives what networkx reads of the file that `zepgraph export` writes of the graph: nodes
keyed by GraphML id and edges by their GraphML ids; every property value by its full name
("all::node::plugin", "all::node::node_type", "all::node::object_name", ...); "input_port_count",
"output_port_count" and the JSON arrays "input_port_names", "output_port_names", "input_port_types" and
"output_port_types" on nodes; "source_port_index", "source_port_name", "source_port_data_type" and the
three "target_port_..." on edges. The graph's attributes are its property values and "name".

from_networkx writes the networkx graph as networkx's GraphML writer does and imports that through the
reference host's importer (Model.import_graphml), so that its rules hold: those of `zepgraph import`.
"""

import contextlib
import gc

from ._zepgraph import Model

# Older spellings of the importer's options.
_RENAMED = {"plugin": "default_plugin", "node_type": "default_type"}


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
    """The graph as a networkx.MultiDiGraph with the attributes that `zepgraph export` writes (see zepgraph._networkx)."""
    import networkx

    with _no_collection():
        nodes, edges = self._records()
        result = networkx.MultiDiGraph(**self.properties())
        result.graph["name"] = self.name
        result.add_nodes_from(nodes)
        result.add_edges_from(edges)
    return result


def _graphml_parts(nx_graph, name):
    edges = nx_graph.edges(keys=True, data=True) if nx_graph.is_multigraph() else nx_graph.edges(data=True)
    if name is None:
        name = nx_graph.graph.get("id", nx_graph.graph.get("name"))
    return (nx_graph.nodes(data=True), edges, nx_graph.graph, nx_graph.is_directed(), nx_graph.is_multigraph(),
            None if name is None or name == "" else str(name))


def from_networkx(nx_graph, config=None, *, model=None, name=None, **options):
    """A new graph made from a networkx graph, in `model` or in a new model with the plugins directory
    `config`; returns the Graph (its `model` saves it).

    The graph is imported as `zepgraph import` imports the GraphML file that networkx writes of it (node
    ids are str(node), values as str() writes them, None is no value), with the importer's options
    (Model.import_graphml: plugin_key, type_key, name_key, default_plugin, default_type, namespace,
    undirected). The graph is named `name`, else by its attribute "id" or "name". An undirected graph
    is refused unless undirected="as-written". A failure raises ZepError and leaves the model as it was."""
    for old, new in _RENAMED.items():
        if old in options:
            options.setdefault(new, options.pop(old))
    model = Model(config) if model is None else model
    with _no_collection():
        imported = model._import_networkx(*_graphml_parts(nx_graph, name), **options)
    return imported[0][0]


def _networkx_graphml(nx_graph, name=None):
    """The GraphML text (bytes) that from_networkx imports."""
    return Model._networkx_graphml(*_graphml_parts(nx_graph, name))


from ._zepgraph import Graph  # noqa: E402

Graph.to_networkx = to_networkx

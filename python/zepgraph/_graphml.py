"""Standard GraphML (what networkx, igraph, yEd, Gephi and `zepgraph export` write) into a model,
through the reference host's importer: the rules of `zepgraph import` (docs/cli.md) hold as they are.

The options are the importer's: plugin_key ("plugin"), type_key ("node_type"), name_key
("object_name"), default_plugin and default_type ("graphml", "node": the type of a node without
type data), namespace ("graphml": where keys that are no property of the model go), graph_name
(the name of a graph without id) and undirected ("refuse", or "as-written").
"""

import collections

from ._zepgraph import Model

Imported = collections.namedtuple("Imported", "graphs nodes edges ports ignored_keys")
Imported.__doc__ = """What an import added: the new top-level graphs (Graph objects), the numbers of nodes and edges
built, of ports added beyond those the node types give, and of keys ignored (each with a notice in
Model.messages)."""


def _import_graphml(self, source, **options):
    """Imports standard GraphML into this model: `source` is a path, or the text itself (bytes, or a str
    that starts with "<"). Each top-level graph of the file becomes a new top-level graph (named by its
    id, else by `graph_name`, else by the file's name); a failed import raises ZepError with the
    importer's message and leaves the model as it was. Returns an Imported."""
    return Imported(*self._import_graphml(source, **options))


def import_graphml(source, config=None, **options):
    """A new Model with the base configuration and, when given, the plugins directory `config`, holding
    the graphs of a standard GraphML file or text (see Model.import_graphml for `source` and the options)."""
    model = Model(config)
    model.import_graphml(source, **options)
    return model


Model.import_graphml = _import_graphml

"""What the package adds in Python to the library's classes: graph lists by name, findings and
sort results as named tuples, saving that replaces nothing unless it succeeded, copy and paste."""

import collections
import os
import shutil
import tempfile
import warnings

from ._zepgraph import E_FAIL, E_INVALIDARG, Edge, Graph, Model, Node, ZepError, result_name

Finding = collections.namedtuple("Finding", "rule level object text kind rule_id reports")
Finding.__doc__ = """One finding of the rule check: the rule's title, its level (1 a warning, 2 an error), the node or
edge it is about (None when it is neither), the rule's description, the finding's kind, the rule's id and
the names of the reports it was filed in (the checked graph first, then the subgraphs entered)."""

Sorted = collections.namedtuple("Sorted", "levels cycle_roots")
Sorted.__doc__ = """The hierarchical sort of a graph: a list of levels (each a list of nodes in placement order)
and the nodes at which cycles close."""


def _error(code, text):
    error = ZepError(text)
    error.code, error.code_name, error.messages = code, result_name(code), []
    return error


class Graphs(list):
    """The graphs of a model: a list that is also looked up by name (graphs["pipeline"])."""

    def __getitem__(self, key):
        if isinstance(key, str):
            for graph in self:
                if graph.name == key:
                    return graph
            raise KeyError(key)
        return super().__getitem__(key)

    def __contains__(self, key):
        if isinstance(key, str):
            return any(graph.name == key for graph in self)
        return super().__contains__(key)

    def names(self):
        return [graph.name for graph in self]


def _graphs(self):
    """Every graph of the model, top-level graphs first, then the graphs that subgraph nodes hold."""
    return Graphs(self._graph_list())


def _top_graphs(self):
    """The top-level graphs."""
    return Graphs(self._top_graph_list())


def _check(self):
    """Runs the semantic rule check over every top-level graph (and the subgraphs they hold); a list of Finding."""
    return [Finding(*finding) for finding in self._check()]


def _sort(self):
    """Sorts the graph into levels (sources first, sinks last) and finds its cycle roots; a Sorted."""
    levels, cycle_roots = self._sort()
    return Sorted(levels, cycle_roots)


def _save(self, path):
    """Saves the model as `path` (a .graphml file) with its meta and subgraph documents.

    Everything is written beside the target first and moved into place only once the whole save has
    succeeded, the main document last: a failed save leaves the previous files as they were. Returns
    the paths written, the main document last."""
    path = os.fspath(path)
    if not path.endswith(".graphml"):
        raise ValueError(f"the output {path!r} must end in .graphml")
    target = os.path.abspath(path)
    directory = os.path.dirname(target)
    if not os.path.isdir(directory):
        raise FileNotFoundError(f"cannot save {path!r}: the directory {directory} does not exist")
    name = os.path.basename(target)
    staging = tempfile.mkdtemp(prefix=".zepgraph-save-", dir=directory)
    try:
        self._save_to(os.path.join(staging, name))
        staged = []
        for root, _, files in os.walk(staging):
            staged += [os.path.relpath(os.path.join(root, file), staging) for file in files]
        if name not in staged:
            raise _error(E_FAIL, f"cannot save {path!r}: the main document was not written")
        staged.sort(key=lambda file: file == name)
        for file in staged:
            if os.path.isdir(os.path.join(directory, file)):
                raise IsADirectoryError(f"cannot save {path!r}: {os.path.join(directory, file)} is a directory")
        written = []
        for file in staged:
            source, destination = os.path.join(staging, file), os.path.join(directory, file)
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            if os.path.exists(destination):
                shutil.copymode(destination, source)
            os.replace(source, destination)
            written.append(os.path.join(os.path.dirname(path), file))
        return written
    finally:
        shutil.rmtree(staging, ignore_errors=True)


def _copy(self, nodes=None, edges=None):
    """The copy-and-paste text of nodes and edges of this graph: the whole graph by default; with `nodes`
    alone, those nodes and the edges among them. Nodes embed the graphs they hold, so that the text also
    pastes into another model."""
    if nodes is None and edges is None:
        nodes, edges = self.nodes, self.edges
    else:
        nodes = list(dict.fromkeys(nodes or []))
        if edges is None:
            chosen = set(nodes)
            edges = [edge for edge in self.edges if edge.source in chosen and edge.target in chosen]
        edges = list(dict.fromkeys(edges))
    for item in list(nodes) + list(edges):
        if item.graph != self:
            raise ValueError(f"{item!r} is not in graph {self.name}")
    if not nodes and not edges:
        raise ValueError(f"graph {self.name} holds nothing to copy")
    groups = []
    for items in (nodes, edges):
        if items:
            groups.append("<selection>" + ";".join(item._text() for item in items) + "</selection>")
    return ";".join(groups)


_NODE_COPY = "all::node::internal::copy_paste::"
_EDGE_COPY = "all::edge::internal::copy_paste::"


def _integer(value):
    try:
        return int(value) if value is not None and not isinstance(value, bool) else None
    except ValueError:
        return None


def _paste(self, text):
    """Pastes a copy-and-paste text into this graph (a whole graph becomes a graph of the model of its
    own); returns what was pasted. Edges whose ends are neither pasted nor in this graph are skipped with a
    warning; ZepError when nothing could be pasted."""
    objects = self.model._paste_objects(text)
    if not objects:
        raise _error(E_INVALIDARG, "the text holds nothing to paste (one selection, node, edge or graph element)")
    pasted = []
    for graph in (item for item in objects if isinstance(item, Graph)):
        self.model._adopt_graph(graph)
        pasted.append(graph)
    # Nodes first: an edge of a selection names its ends by their old ids, which the pasted nodes kept
    # or, when those were taken, keep as their buffer id.
    by_old_id = {}
    for node in (item for item in objects if isinstance(item, Node)):
        old_id = _integer(node.get(_NODE_COPY + "buffer_id"))
        old_id = node.id if old_id is None else old_id
        added = self._add_node_object(node)
        if added < 0:
            warnings.warn(f"node {node.graphml_id} cannot be added: {result_name(added)}")
            continue
        by_old_id[old_id] = node
        pasted.append(node)
    for edge in (item for item in objects if isinstance(item, Edge)):
        if edge.source is None or edge.target is None:
            ends = []
            for id_name, port_name in (("source_id", "source_port"), ("target_id", "target_port")):
                old_id = _integer(edge.get(_EDGE_COPY + id_name))
                port = _integer(edge.get(_EDGE_COPY + port_name))
                node = by_old_id.get(old_id)
                if node is None and old_id is not None and 0 <= old_id < 2**31:
                    node = self._node_by_id(old_id)
                ends.append((node, port) if node is not None and port is not None and 0 <= port < 2**32 else None)
            if None in ends:
                warnings.warn(f"edge {edge.graphml_id} is skipped: one of its ends is neither pasted nor in graph {self.name}")
                continue
            connected = edge._set_ends(ends[0][0], ends[0][1], ends[1][0], ends[1][1])
            if connected < 0:
                self._detach_edge(edge)
                warnings.warn(f"edge {edge.graphml_id} cannot be connected: {result_name(connected)}")
                continue
        elif edge.source.graph != self or edge.target.graph != self:
            self._detach_edge(edge)
            warnings.warn(f"edge {edge.graphml_id} is skipped: its ends are not in graph {self.name}")
            continue
        added = self._add_edge_object(edge)
        if added < 0:
            warnings.warn(f"edge {edge.graphml_id} cannot be added: {result_name(added)}")
            continue
        pasted.append(edge)
    if not pasted:
        raise _error(E_FAIL, f"nothing could be pasted into graph {self.name}")
    return pasted


Model.graphs = property(_graphs)
Model.top_graphs = property(_top_graphs)
Model.check = _check
Model.save = _save
Graph.sort = _sort
Graph.copy = _copy
Graph.paste = _paste

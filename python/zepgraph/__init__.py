"""Models of data-flow graphs: load, inspect, check, sort, edit and save them from Python.

    import zepgraph
    model = zepgraph.load("examples/models/demo.graphml", config="examples/config")
    graph = model.graphs["pipeline"]
    for node in graph.nodes:
        print(node.graphml_id, node.node_type, node.get("all::node::x_position"))
    for finding in model.check():
        print(finding.level, finding.rule, finding.object)
    model.save("out/demo.graphml")

Failures of the library raise ZepError, which carries the result code (`code`, `code_name`) and
what the library said during the call (`messages`). See docs/python.md.
"""

import atexit as _atexit
import os as _os

from . import _zepgraph
from ._zepgraph import Edge, Graph, Model, Node, Port, ZepError, load, result_name
from ._zepgraph import (E_FAIL, E_INVALIDARG, E_NOINTERFACE, E_OUTOFMEMORY, E_POINTER, E_UNEXPECTED,  # noqa: F401
                        ZEP_E_ALREADY_EXISTS, ZEP_E_INCOMPLETE, ZEP_E_INVALID_DATA, ZEP_E_NO_DIRECTORY,
                        ZEP_E_NOT_FOUND, ZEP_E_NOT_SUBGRAPH_NODE, ZEP_E_PORT_MISMATCH, ZEP_E_TYPE_MISMATCH)

_zepgraph._set_base_configuration(_os.path.join(_os.path.dirname(__file__), "base-config", "zep.xml"))
_atexit.register(_zepgraph._exiting)

from ._editing import Finding, Graphs, Sorted  # noqa: E402  (the module above comes first)
from ._graphml import Imported, import_graphml  # noqa: E402
from ._networkx import from_networkx  # noqa: E402

__all__ = ["Edge", "Finding", "Graph", "Graphs", "Imported", "Model", "Node", "Port", "Sorted", "ZepError", "from_networkx",
           "import_graphml", "load", "result_name"]

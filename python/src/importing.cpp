// Standard GraphML into a model through the reference host's importer, which holds the mapping
// rules (keys to properties, names, types, ports, undirected edges) for zepgraph import and for
// Python alike. A networkx graph is written as the GraphML that networkx's own writer makes of
// it, here in C++ (networkx's writer takes seven times as long as the import itself), and then
// imported.
#include <pybind11/stl.h>

#include <charconv>
#include <set>
#include <unordered_map>

#include "binding.h"
#include "zephost/graphml_import.h"

namespace zeppy {

namespace {

// The importer's options from keyword arguments; TypeError names an unknown one.
zephost::GraphmlImportOptions OptionsFrom(const py::kwargs& given) {
  zephost::GraphmlImportOptions options;
  const std::pair<const char*, std::string*> texts[] = {
      {"plugin_key", &options.pluginKey},         {"type_key", &options.typeKey},         {"name_key", &options.nameKey},
      {"default_plugin", &options.defaultPlugin}, {"default_type", &options.defaultType}, {"namespace", &options.nameSpace},
      {"graph_name", &options.graphName},
  };
  for (const auto& [name, value] : given) {
    const std::string key = py::str(name);
    if (key == "undirected") {
      const std::string word = py::str(value);
      if (word != "refuse" && word != "as-written") throw py::value_error("undirected must be \"refuse\" or \"as-written\", not \"" + word + "\"");
      options.undirected = word == "as-written" ? zephost::UndirectedEdges::AsWritten : zephost::UndirectedEdges::Refuse;
      continue;
    }
    std::string* target = nullptr;
    for (const auto& [option, field] : texts) {
      if (key == option) target = field;
    }
    if (target == nullptr) {
      throw py::type_error("unknown import option \"" + key +
                           "\" (plugin_key, type_key, name_key, default_plugin, default_type, namespace, graph_name, undirected)");
    }
    if (!value.is_none()) *target = py::str(value);
  }
  return options;
}

// Runs an import into the session's model: (new top-level graphs, nodes, edges, ports added,
// keys ignored). `import(model, messages)` runs without the interpreter lock.
template <class Import>
py::tuple Run(const SessionPtr& session, const std::string& what, Import&& import) {
  Session& s = *session;
  std::set<IZEPGraph*> before;
  for (const ZEPPtr<IZEPGraph>& graph : GraphsOf(s, false)) before.insert(graph.Get());
  IZEPGraphModel* model = s.Model();
  // The notices of ignored keys and the failure go where the library's other messages go.
  const ZEPPtr<IZEPDebugMessage> messages = zephost::QueryService<IZEPDebugMessage>(s.Context(), GUID_48846183);
  s.BeginOperation();
  zephost::GraphmlImportResult result;
  {
    LongCall call(s);
    result = import(model, messages.Get());
  }
  if (ZEPFailed(result.code)) s.Fail(result.code, "cannot import " + what + ": " + result.message + " [" + zephost::ResultName(result.code) + "]");
  py::list graphs;
  for (const ZEPPtr<IZEPGraph>& graph : GraphsOf(s, false)) {
    if (before.count(graph.Get()) == 0) graphs.append(GraphRef{session, graph});
  }
  s.WarnWhatWasSaid("importing " + what);
  return py::make_tuple(graphs, result.nodes, result.edges, result.ports, result.ignoredKeys);
}

// `source` is a path, or the text itself (bytes, or a str whose first non-blank character is "<").
py::tuple ImportSource(const SessionPtr& session, py::handle source, const py::kwargs& given) {
  const zephost::GraphmlImportOptions options = OptionsFrom(given);
  session->Model();
  std::string_view text;
  bool isText = false;
  if (PyBytes_Check(source.ptr())) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(source.ptr(), &data, &size) != 0) throw py::error_already_set();
    text = std::string_view(data, static_cast<std::size_t>(size));
    isText = true;
  } else if (PyUnicode_Check(source.ptr())) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(source.ptr(), &size);
    if (data == nullptr) throw py::error_already_set();
    text = std::string_view(data, static_cast<std::size_t>(size));
    const std::size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    isText = first != std::string_view::npos && text[first] == '<';
  }
  if (isText) {
    return Run(session, "the text", [&](IZEPGraphModel* model, IZEPDebugMessage* messages) {
      return zephost::ImportGraphml(model, text, options, messages);
    });
  }
  const std::string path = py::str(py::module_::import("os").attr("fspath")(source));
  return Run(session, "\"" + path + "\"", [&](IZEPGraphModel* model, IZEPDebugMessage* messages) {
    return zephost::ImportGraphmlFile(model, path.c_str(), options, messages);
  });
}

// ---------------------------------------------------------------------------------------------
// A networkx graph as networkx's writer puts it: a key per attribute name and kind of element
// with the GraphML type of its Python values, the values as str() gives them, node ids as
// str(node), a multigraph's edge keys as edge ids, the node_default and edge_default of the
// graph's attributes as key defaults. Where one name holds values of several types, its key
// takes the widest (networkx's infer_numeric_types): string over double over long over
// boolean. None is no value, as an empty datum is.

enum Kind : std::uint8_t { kBoolean, kLong, kDouble, kString };
constexpr const char* kKindName[] = {"boolean", "long", "double", "string"};
enum Scope : std::uint8_t { kGraph, kNode, kEdge, kScopes };
constexpr const char* kScopeName[] = {"graph", "node", "edge"};

struct Datum {
  std::uint32_t key;
  Kind kind;
  bool truth;  // a boolean's value: its text depends on the key's type
  std::size_t at, size;
};

struct Item {
  std::size_t at, size;              // id (nodes, multigraph edges)
  std::size_t source, sourceSize;    // edges
  std::size_t target, targetSize;
  std::size_t first, count;          // data
  bool hasId;
};

struct KeyInfo {
  std::string name;
  Scope scope;
  Kind kind;
  std::optional<Datum> fallback;  // the key's default
};

class Writer {
 public:
  std::string Write(py::handle nodes, py::handle edges, py::handle attributes, bool directed, bool multigraph,
                    const std::optional<std::string>& name) {
    py::dict graphData;
    py::object nodeDefaults, edgeDefaults;
    for (const auto& [key, value] : attributes.cast<py::dict>()) {
      const std::string word = PyUnicode_Check(key.ptr()) ? key.cast<std::string>() : std::string();
      if (word == "node_default") nodeDefaults = py::reinterpret_borrow<py::object>(value);
      else if (word == "edge_default") edgeDefaults = py::reinterpret_borrow<py::object>(value);
      // They name the graph (networkx writes "id" as the graph's id), as a file's graph id does.
      else if (word != "id" && word != "name") graphData[key] = value;
    }
    Item graph{};
    graph.first = data_.size();
    Collect(graphData, kGraph, graph);
    for (py::handle entry : nodes) {
      const py::tuple pair = entry.cast<py::tuple>();
      Item& node = nodes_.emplace_back();
      node.hasId = true;
      Text(pair[0], node.at, node.size);
      node.first = data_.size();
      Collect(pair[1], kNode, node);
    }
    for (py::handle entry : edges) {
      const py::tuple row = entry.cast<py::tuple>();
      Item& edge = edges_.emplace_back();
      Text(row[0], edge.source, edge.sourceSize);
      Text(row[1], edge.target, edge.targetSize);
      edge.hasId = multigraph;
      if (multigraph) Text(row[2], edge.at, edge.size);
      edge.first = data_.size();
      Collect(row[multigraph ? 3 : 2], kEdge, edge);
    }
    Defaults(nodeDefaults, kNode);
    Defaults(edgeDefaults, kEdge);

    std::string out;
    out.reserve(arena_.size() + data_.size() * 24 + (nodes_.size() + edges_.size()) * 48 + 4096);
    out += "<?xml version='1.0' encoding='utf-8'?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      const KeyInfo& key = keys_[k];
      out += "<key id=\"d" + std::to_string(k) + "\" for=\"" + kScopeName[key.scope] + "\" attr.name=\"";
      Escape(out, key.name);
      out += "\" attr.type=\"";
      out += kKindName[key.kind];
      out += '"';
      if (key.fallback) {
        out += "><default>";
        Value(out, *key.fallback);
        out += "</default></key>\n";
      } else {
        out += "/>\n";
      }
    }
    out += "<graph edgedefault=\"";
    out += directed ? "directed" : "undirected";
    out += '"';
    if (name) {
      out += " id=\"";
      Escape(out, *name);
      out += '"';
    }
    out += ">\n";
    Data(out, graph);
    for (const Item& node : nodes_) {
      out += "<node id=\"";
      Escape(out, Span(node.at, node.size));
      out += "\">";
      Data(out, node);
      out += "</node>\n";
    }
    for (const Item& edge : edges_) {
      out += "<edge source=\"";
      Escape(out, Span(edge.source, edge.sourceSize));
      out += "\" target=\"";
      Escape(out, Span(edge.target, edge.targetSize));
      if (edge.hasId) {
        out += "\" id=\"";
        Escape(out, Span(edge.at, edge.size));
      }
      out += "\">";
      Data(out, edge);
      out += "</edge>\n";
    }
    out += "</graph>\n</graphml>\n";
    return out;
  }

 private:
  std::string_view Span(std::size_t at, std::size_t size) const { return std::string_view(arena_).substr(at, size); }

  // str(object) into the arena.
  void Text(py::handle object, std::size_t& at, std::size_t& size) {
    py::str text = PyUnicode_Check(object.ptr()) ? py::reinterpret_borrow<py::str>(object) : py::str(object);
    Utf8(text, at, size);
  }
  void Utf8(py::handle text, std::size_t& at, std::size_t& size) {
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &length);
    if (utf8 == nullptr) throw py::error_already_set();
    at = arena_.size();
    size = static_cast<std::size_t>(length);
    arena_.append(utf8, size);
  }

  std::uint32_t KeyOf(py::handle name, Scope scope) {
    const auto cached = byObject_[scope].find(name.ptr());
    if (cached != byObject_[scope].end()) return cached->second;
    const std::string text = py::str(name);
    auto [entry, fresh] = byName_[scope].emplace(text, static_cast<std::uint32_t>(keys_.size()));
    if (fresh) keys_.push_back(KeyInfo{text, scope, kBoolean, std::nullopt});
    // The data dicts, which hold their keys, live as long as the writer: the pointer stays theirs.
    byObject_[scope].emplace(name.ptr(), entry->second);
    return entry->second;
  }

  // The datum of one value, or nothing for None. `owner` names the element for a refusal.
  std::optional<Datum> Convert(py::handle value, std::uint32_t key, const Item& owner, Scope scope) {
    PyObject* v = value.ptr();
    if (v == Py_None) return std::nullopt;
    Datum datum{key, kString, false, arena_.size(), 0};
    if (PyBool_Check(v)) {
      datum.kind = kBoolean;
      datum.truth = v == Py_True;
      return datum;
    }
    if (PyUnicode_Check(v)) {
      Utf8(value, datum.at, datum.size);
      return datum;
    }
    if (PyFloat_Check(v)) {
      datum.kind = kDouble;
      char* text = PyOS_double_to_string(PyFloat_AS_DOUBLE(v), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
      if (text == nullptr) throw py::error_already_set();
      arena_ += text;
      PyMem_Free(text);
      datum.size = arena_.size() - datum.at;
      return datum;
    }
    if (PyLong_Check(v) || PyIndex_Check(v)) {
      datum.kind = kLong;
      py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(v));
      if (!number) throw py::error_already_set();
      int overflow = 0;
      const long long whole = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
      if (overflow == 0) {
        char text[24];
        const auto done = std::to_chars(text, text + sizeof text, whole);
        arena_.append(text, done.ptr);
        datum.size = arena_.size() - datum.at;
      } else {
        Text(number, datum.at, datum.size);  // the importer says that it does not fit
      }
      return datum;
    }
    if (Py_TYPE(v)->tp_as_number != nullptr && Py_TYPE(v)->tp_as_number->nb_float != nullptr) {
      py::object number = py::reinterpret_steal<py::object>(PyNumber_Float(v));
      if (!number) throw py::error_already_set();
      return Convert(number, key, owner, scope);
    }
    const std::string what = scope == kGraph ? std::string("the graph")
                             : scope == kNode ? "node " + std::string(Span(owner.at, owner.size))
                                              : "the edge from " + std::string(Span(owner.source, owner.sourceSize)) + " to " +
                                                    std::string(Span(owner.target, owner.targetSize));
    throw py::type_error(what + ": the attribute \"" + keys_[key].name + "\" holds a " + Py_TYPE(v)->tp_name +
                         ", which GraphML cannot carry (None, bool, int, float or str)");
  }

  void Widen(std::uint32_t key, Kind kind) {
    Kind& held = keys_[key].kind;
    if (kind > held) held = kind;
  }

  void Collect(py::handle mapping, Scope scope, Item& item) {
    if (!PyDict_Check(mapping.ptr())) throw py::type_error(std::string("the attributes of a ") + kScopeName[scope] + " are no dict");
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(mapping.ptr(), &position, &name, &value)) {
      const std::uint32_t key = KeyOf(name, scope);
      const std::optional<Datum> datum = Convert(value, key, item, scope);
      if (!datum) continue;
      Widen(key, datum->kind);
      data_.push_back(*datum);
    }
    item.count = data_.size() - item.first;
    held_.push_back(py::reinterpret_borrow<py::object>(mapping));
  }

  // The defaults of keys that some element uses, as networkx writes them.
  void Defaults(py::handle defaults, Scope scope) {
    if (!defaults || !PyDict_Check(defaults.ptr())) return;
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(defaults)) {
      const auto found = byName_[scope].find(py::str(name));
      if (found == byName_[scope].end()) continue;
      const std::optional<Datum> datum = Convert(value, found->second, Item{}, scope);
      if (!datum) continue;
      Widen(found->second, datum->kind);
      keys_[found->second].fallback = datum;
    }
  }

  // The text of a value in its key's type: a boolean is "True"/"False" as str() writes it, 1/0
  // in a key that other values made numeric.
  void Value(std::string& out, const Datum& datum) const {
    if (datum.kind == kBoolean) {
      const Kind kind = keys_[datum.key].kind;
      out += kind == kBoolean ? (datum.truth ? "true" : "false") : kind == kString ? (datum.truth ? "True" : "False") : (datum.truth ? "1" : "0");
      return;
    }
    Escape(out, Span(datum.at, datum.size));
  }

  void Data(std::string& out, const Item& item) const {
    for (std::size_t i = item.first; i < item.first + item.count; ++i) {
      out += "<data key=\"d";
      char text[12];
      const auto done = std::to_chars(text, text + sizeof text, data_[i].key);
      out.append(text, done.ptr);
      out += "\">";
      Value(out, data_[i]);
      out += "</data>";
    }
  }

  static void Escape(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char* entity = nullptr;
      switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\t': entity = "&#9;"; break;
        case '\n': entity = "&#10;"; break;
        case '\r': entity = "&#13;"; break;
        default: continue;
      }
      out.append(text.data() + plain, i - plain);
      out += entity;
      plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
  }

  std::string arena_;
  std::vector<Datum> data_;
  std::vector<Item> nodes_, edges_;
  std::vector<KeyInfo> keys_;
  std::unordered_map<std::string, std::uint32_t> byName_[kScopes];
  std::unordered_map<PyObject*, std::uint32_t> byObject_[kScopes];
  std::vector<py::object> held_;  // the data dicts, whose keys byObject_ points at
};

py::tuple ImportNetworkx(const SessionPtr& session, py::handle nodes, py::handle edges, py::handle attributes, bool directed,
                         bool multigraph, const std::optional<std::string>& name, const py::kwargs& given) {
  const zephost::GraphmlImportOptions options = OptionsFrom(given);
  session->Model();
  const std::string text = Writer().Write(nodes, edges, attributes, directed, multigraph, name);
  return Run(session, "the networkx graph", [&](IZEPGraphModel* model, IZEPDebugMessage* messages) {
    return zephost::ImportGraphml(model, text, options, messages);
  });
}

}  // namespace

void BindImport(py::class_<Session, SessionPtr>& model) {
  model.def("_import_graphml", &ImportSource, py::arg("source"))
      .def("_import_networkx", &ImportNetworkx, py::arg("nodes"), py::arg("edges"), py::arg("attributes"), py::arg("directed"),
           py::arg("multigraph"), py::arg("name"))
      .def_static("_networkx_graphml", [](py::handle nodes, py::handle edges, py::handle attributes, bool directed, bool multigraph,
                                          const std::optional<std::string>& name) {
        const std::string text = Writer().Write(nodes, edges, attributes, directed, multigraph, name);
        return py::bytes(text);
      });
}

}  // namespace zeppy

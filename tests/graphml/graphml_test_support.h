// Shared pieces of the GraphML tests: a reference host with a configured model, a listener, a
// temporary directory, builders of small models and a text rendering of a whole model that
// round trips compare.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/reference.h"
#include "zep/graphml.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/notification.h"
#include "zep/property.h"
#include "zep/ptr.h"
#include "zephost/host.h"

namespace graphmltest {

inline std::string DataPath(const std::string& name) { return std::string(ZEP_GRAPHML_DATA_DIR) + "/" + name; }

// Keeps a null pointer apart from an empty text in comparisons, and keeps null away from the
// std::string constructor.
inline std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, not a failure.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Takes its argument by value, so the caller's path keeps its slashes.
inline std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The error_code overload does not throw; a path that cannot be examined counts as absent.
inline bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zep-graphml-test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer with a
    // terminating zero. If it fails, path_ stays empty.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  // A copy would remove the directory while the original still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // An empty path means that no directory was created. The error_code overload reports trouble
    // through its argument, since an exception must not leave a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The names in the directory, sorted, hidden ones included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    std::error_code ignored;
    // The iterator leaves out "." and ".." and has no defined order, hence the sort below. A
    // directory that cannot be opened gives an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// A listener that records the backward-compatibility event and the structural events, and
// answers the compatibility event with `compatibilityAnswer`.
class Listener final : public zep::ZEPObject<IMURModelNotification> {
 public:
  std::vector<std::string> compatibility;  // "current/document"
  int structural = 0;                      // graph, node and edge additions and removals
  ZEPResult compatibilityAnswer = S_OK;

  const char* GetName() override { return "graphml test listener"; }
  ZEPResult Event4(void*) override { return S_OK; }
  ZEPResult Event5(void*) override { return S_OK; }
  ZEPResult Event6(void*) override { return S_OK; }
  ZEPResult Event7(void*) override { return S_OK; }
  ZEPResult SubgraphCreated(IZEPNode*) override { return S_OK; }
  ZEPResult SubgraphExpanding(IZEPGraph*) override { return S_OK; }
  void GraphAdded(IZEPGraph*) override { ++structural; }
  void EdgeAdded(IZEPEdge*) override { ++structural; }
  void Event12(void*, std::uint32_t, std::uint64_t) override {}
  void NodeAdded(IZEPNode*) override { ++structural; }
  void GraphRemoved(IZEPGraph*) override { ++structural; }
  void EdgeRemoving(IZEPEdge*) override { ++structural; }
  void Event16(void*, std::uint32_t, std::uint64_t) override {}
  void NodeRemoving(IZEPNode*) override { ++structural; }
  // Clearing and renaming are answered but not counted, so structural stays 0 when these events
  // are all that arrives.
  ZEPResult ModelCleared(IZEPGraphModel*) override { return S_OK; }
  ZEPResult GraphCleared(IZEPGraph*) override { return S_OK; }
  ZEPResult GraphRenamed(IZEPGraph*, const char*, const char*) override { return S_OK; }
  ZEPResult Event21(void*, const char*, const char*) override { return S_OK; }
  ZEPResult Event22(void*, const char*, const char*) override { return S_OK; }
  ZEPResult Event23(void*, void*, void*) override { return S_OK; }
  ZEPResult GraphPropertyChanging(IZEPGraph*, const char*, const char*, const char*) override { return S_OK; }
  ZEPResult EdgePropertyChanging(IZEPEdge*, const char*, const char*, const char*) override { return S_OK; }
  ZEPResult NodePropertyChanging(IZEPNode*, const char*, const char*, const char*) override { return S_OK; }
  void EdgePropertyRemoved(IZEPEdge*, const char*, const char*) override {}
  void NodePropertyRemoved(IZEPNode*, const char*, const char*) override {}
  void GraphPropertyRemoved(IZEPGraph*, const char*, const char*) override {}
  ZEPResult Event30(void*, std::uint32_t, std::uint64_t, void*) override { return S_OK; }
  ZEPResult BackwardCompatibility(IZEPXMLElement* root, std::uint32_t current, std::uint32_t document) override {
    // For example, current 20000 and document 17779 are recorded as "20000/17779", with " no root"
    // appended when the root element is null.
    compatibility.push_back(std::to_string(current) + "/" + std::to_string(document) + (root != nullptr ? "" : " no root"));
    return compatibilityAnswer;
  }
  // The listener keeps no suppression state; tests read and set it on the model's broadcaster.
  void SetSuppressed(bool) override {}
  bool IsSuppressed() override { return false; }
};

// A reference host that records messages and progress texts, with a model that knows the
// "zep" and "test" node kinds.
class Host {
 public:
  // Builds the context first, since the model is created in it, then loads the two configurations
  // and fetches the property manager. The recorders are cleared last, so that tests see only the
  // messages and progress texts of their own actions.
  Host() {
    zephost::ReferenceContextOptions options;
    options.messages = zephost::MessageSinkKind::Recording;
    options.progress = zephost::ProgressSinkKind::Recording;
    host = zephost::CreateReferenceContext(options);
    EXPECT_EQ(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()), S_OK);
    // EXPECT_EQ does not stop the constructor, so a missing model has to end it here before the
    // calls below use the pointer.
    if (!model) return;
    EXPECT_TRUE(ZEPSucceeded(model->LoadConfiguration(ZEP_HOST_CONFIG_DIR)));
    EXPECT_TRUE(ZEPSucceeded(model->LoadConfiguration((DataPath("config")).c_str())));
    model->QueryObject(&GUID_A37D412B, manager.PutVoid());
    host.messages->Clear();
    host.progress->Clear();
  }

  // Borrowed: the pointer is good only while the context is held, which this Host does for its
  // lifetime.
  IZEPContext* Context() const { return host.context.Get(); }

  // Asked of the model and not of the context, so that the reader belongs to this Host's model
  // even when the context holds a second one.
  ZEPPtr<IZEPFileReader> Reader() {
    ZEPPtr<IZEPFileReader> reader;
    EXPECT_EQ(model->QueryObject(&GUID_0590C57D, reader.PutVoid()), S_OK);
    return reader;
  }
  ZEPPtr<IZEPFileWriter> Writer() {
    ZEPPtr<IZEPFileWriter> writer;
    EXPECT_EQ(model->QueryObject(&GUID_B5F9C56F, writer.PutVoid()), S_OK);
    return writer;
  }
  ZEPPtr<IMURModelNotification> Broadcaster() {
    ZEPPtr<IMURModelNotification> broadcaster;
    EXPECT_EQ(model->QueryObject(&GUID_DD3EF7C7, broadcaster.PutVoid()), S_OK);
    return broadcaster;
  }

  // Registers a listener with the host's plug-in registry, as a host component would.
  ZEPPtr<Listener> Listen() {
    // Adopt takes over the creator's reference. The listener is registered under the same GUID by
    // which Broadcaster asks the model for its own notification object.
    auto listener = ZEPPtr<Listener>::Adopt(new Listener);
    EXPECT_EQ(host.registry->Register("listeners", &GUID_DD3EF7C7, static_cast<IMURModelNotification*>(listener.Get())),
              S_OK);
    return listener;
  }

  // Every message as "[entry level] text".
  std::vector<std::string> Messages() const {
    std::vector<std::string> lines;
    for (const zephost::RecordedMessage& message : host.messages->Messages()) {
      lines.push_back(zephost::FormatMessageLine(message.entry, message.level, message.text));
    }
    return lines;
  }
  bool Said(const std::string& text) const { return host.messages->Contains(text); }
  std::string AllMessages() const {
    std::string all;
    for (const std::string& line : Messages()) all += line + "\n";
    return all;
  }

  // --- builders

  ZEPPtr<IZEPGraph> NewGraph(const char* name) {
    ZEPPtr<IZEPGraph> graph;
    EXPECT_EQ(model->CreateInstance(&GUID_B6F8548B, graph.PutVoid()), S_OK);
    if (graph && name != nullptr) {
      EXPECT_EQ(graph->SetName(name), S_OK);
    }
    return graph;
  }

  // A node of the kind plugin/type, named when `name` is given, added to `graph`.
  ZEPPtr<IZEPNode> AddNode(IZEPGraph* graph, const char* name, const char* plugin = "test", const char* type = "op") {
    ZEPPtr<IZEPNode> node;
    EXPECT_EQ(model->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), S_OK);
    if (!node) return node;
    EXPECT_EQ(node->SetType(plugin, type), S_OK);
    if (name != nullptr) {
      EXPECT_EQ(node->SetName(name), S_OK);
    }
    // The node gets its kind and name before it joins the graph. Any success code is accepted
    // here, while Connect insists on exactly S_OK from AddEdge.
    EXPECT_TRUE(ZEPSucceeded(graph->AddNode(node.Get())));
    return node;
  }

  // Both ends are set before the edge is added, so the graph receives a complete edge. The ports
  // are given by index, and a refused one shows up as a failed expectation.
  ZEPPtr<IZEPEdge> Connect(IZEPGraph* graph, IZEPNode* source, std::uint32_t sourcePort, IZEPNode* target,
                           std::uint32_t targetPort) {
    ZEPPtr<IZEPEdge> edge;
    EXPECT_EQ(model->CreateInstance(&GUID_E6C86024, edge.PutVoid()), S_OK);
    if (!edge) return edge;
    EXPECT_EQ(edge->SetSource(source, sourcePort), S_OK);
    EXPECT_EQ(edge->SetTarget(target, targetPort), S_OK);
    EXPECT_EQ(graph->AddEdge(edge.Get()), S_OK);
    return edge;
  }

  // Any success code passes, ZEP_S_EXISTS included, so a property that is already declared is no
  // failure.
  IZEPProperty* Property(const char* nameSpace, const char* name) {
    IZEPProperty* property = nullptr;
    EXPECT_TRUE(ZEPSucceeded(manager->CreateProperty(nameSpace, name, &property)));
    return property;
  }

  // A failed search is not reported here; the caller has to check the returned pointer.
  ZEPPtr<IZEPGraph> Graph(const char* name) {
    ZEPPtr<IZEPGraph> graph;
    model->FindGraphByName(name, graph.GetAddressOf());
    return graph;
  }

  // Declared before the model and the manager on purpose: members are destroyed in reverse order,
  // so both pointers are released before the context goes.
  zephost::ReferenceContext host;
  ZEPPtr<IZEPGraphModel> model;
  ZEPPtr<IZEPPropertyManager> manager;
};

// "(none)" means there is no owner or the lookup failed, while "(null)" from Text means the lookup
// succeeded with a null text.
inline std::string Value(IZEPPropertyModel* owner, const char* nameSpace, const char* name) {
  const char* text = nullptr;
  if (owner == nullptr || ZEPFailed(owner->GetPropertyValueText(nameSpace, name, &text))) return "(none)";
  return Text(text);
}

inline ZEPPtr<IZEPNode> NodeOf(IZEPGraph* graph, const char* graphmlId) {
  ZEPPtr<IZEPNode> node;
  if (graph != nullptr) graph->GetNodeByGraphmlId(graphmlId, node.GetAddressOf());
  return node;
}

// The pointers are raw and the function takes no references for them, so they may be used only
// while the model keeps the graphs. If the enumeration cannot be created, the list is empty.
inline std::vector<IZEPGraph*> Graphs(IZEPGraphModel* model) {
  std::vector<IZEPGraph*> graphs;
  ZEPPtr<IZEPGraphEnum> all;
  if (ZEPFailed(model->EnumGraphs(&GUID_BA947A57, all.GetAddressOf()))) return graphs;
  IZEPGraph* graph = nullptr;
  // Only S_OK continues the loop. S_FALSE is a success code too, so testing with ZEPSucceeded
  // would not stop at the end of the list.
  for (ZEPResult r = all->GetFirst(&graph); r == S_OK; r = all->GetNext(&graph)) graphs.push_back(graph);
  return graphs;
}

// The property values of an object as "namespace::name=value" lines in name order (property ids
// depend on the order in which a session registered its properties). GraphML identifiers are
// compared through their getters: a graph gets its name as identifier when it is read, and only
// a read edge stores its identifier as a value.
inline void DescribeValues(std::ostringstream& out, IZEPPropertyModel* owner, const std::string& indent) {
  ZEPPtr<IZEPPropertyEnum> properties;
  if (ZEPFailed(owner->EnumProperties(properties.GetAddressOf()))) return;
  std::vector<std::string> lines;
  IZEPProperty* property = nullptr;
  for (ZEPResult r = properties->GetFirst(&property); r == S_OK; r = properties->GetNext(&property)) {
    if (Text(property->GetName()) == "graphml_id") continue;
    lines.push_back(Text(property->GetFullName()) + "=" + Value(owner, property->GetNamespace(), property->GetName()));
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) out << indent << line << "\n";
}

// Declared ahead because DescribeNode and DescribeGraph call each other: a node may hold a
// subgraph, whose nodes may hold further ones.
inline void DescribeGraph(std::ostringstream& out, IZEPGraph* graph, const std::string& indent);

inline void DescribeNode(std::ostringstream& out, IZEPNode* node, const std::string& indent) {
  out << indent << "node " << node->GetId() << " " << Text(node->GetGraphmlId()) << " " << Text(node->GetName()) << " "
      << Text(node->GetPlugin()) << "/" << Text(node->GetType()) << "\n";
  DescribeValues(out, node, indent + "  ");
  for (std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
    const bool input = direction == ZEP_PORT_INPUT;
    const std::uint32_t count = input ? node->GetInputPortCount() : node->GetOutputPortCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      IZEPPort* port = input ? node->GetInputPort(static_cast<std::int32_t>(i)) : node->GetOutputPort(static_cast<std::int32_t>(i));
      // A missing port gets no line. As each line prints the port's own index, a gap still shows
      // in the comparison.
      if (port == nullptr) continue;
      out << indent << "  port " << (input ? "in " : "out ") << port->GetIndex() << " " << Text(port->GetName()) << " "
          << Text(port->GetDataType()) << " alias " << port->GetAliasNodeId() << ":" << port->GetAliasPortIndex()
          << " outer " << port->GetOuterPortIndex() << " flags " << port->GetFlags() << "\n";
    }
  }
  // Each level indents by two more spaces: a top graph starts at 0, its nodes at 2, a subgraph of
  // such a node at 4 and the nodes in it at 6.
  if (IZEPGraph* subgraph = node->GetSubgraph()) DescribeGraph(out, subgraph, indent + "  ");
}

// Writes the graph's own values first, then its nodes and then its edges, each in the order of its
// enumerator. A changed order therefore counts as a difference, unlike the order of property
// values, which are sorted.
inline void DescribeGraph(std::ostringstream& out, IZEPGraph* graph, const std::string& indent) {
  out << indent << "graph " << graph->GetId() << " " << Text(graph->GetName()) << (graph->IsSubgraph() ? " (subgraph)" : "")
      << "\n";
  DescribeValues(out, graph, indent + "  ");
  ZEPPtr<IZEPNodeEnum> nodes;
  graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  IZEPNode* node = nullptr;
  // Without an enumerator the loop starts at S_FALSE and ends at once, so GetNext is never called
  // on a null pointer.
  for (ZEPResult r = nodes ? nodes->GetFirst(&node) : S_FALSE; r == S_OK; r = nodes->GetNext(&node)) {
    DescribeNode(out, node, indent + "  ");
  }
  ZEPPtr<IZEPEdgeEnum> edges;
  graph->CreateInstance(&GUID_F380EC33, edges.PutVoid());
  IZEPEdge* edge = nullptr;
  for (ZEPResult r = edges ? edges->GetFirst(&edge) : S_FALSE; r == S_OK; r = edges->GetNext(&edge)) {
    // Ends are named by the GraphML ids of their nodes, so an edge reads like "n0:0 -> n1:2" after
    // its own ids. An end without a node prints "(null)".
    out << indent << "  edge " << edge->GetId() << " " << Text(edge->GetGraphmlId()) << " "
        << Text(edge->GetSourceNode() ? edge->GetSourceNode()->GetGraphmlId() : nullptr) << ":" << edge->GetSourcePortIndex()
        << " -> " << Text(edge->GetTargetNode() ? edge->GetTargetNode()->GetGraphmlId() : nullptr) << ":"
        << edge->GetTargetPortIndex() << "\n";
    DescribeValues(out, edge, indent + "    ");
  }
}

// Everything a document set keeps of a model: the top-level graphs in order, each with its
// values, nodes (ids, GraphML ids, names, kinds, values, ports, subgraphs) and edges.
inline std::string Describe(IZEPGraphModel* model) {
  std::ostringstream out;
  ZEPPtr<IZEPGraphEnum> graphs;
  model->CreateInstance(&GUID_BA947A57, graphs.PutVoid());
  IZEPGraph* graph = nullptr;
  for (ZEPResult r = graphs ? graphs->GetFirst(&graph) : S_FALSE; r == S_OK; r = graphs->GetNext(&graph)) {
    DescribeGraph(out, graph, "");
  }
  return out.str();
}

}  // namespace graphmltest

// Shared pieces of the model tests: a reference host with a model, a listener that records every
// event it hears, and small builders for graphs, nodes and edges.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/reference.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/notification.h"
#include "zep/property.h"
#include "zep/ptr.h"
#include "zephost/host.h"

namespace modeltest {

// Null text becomes the visible marker "(null)", because building a std::string from a null
// pointer is undefined. An empty string stays empty, so a test can tell the two apart.
inline std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

// In these overloads a null object and an object whose name is null both read "(null)", so a
// recorded event doesn't show which of the two it was.
inline std::string NameOf(IZEPGraph* graph) { return graph != nullptr ? Text(graph->GetName()) : "(null)"; }
inline std::string NameOf(IZEPNode* node) { return node != nullptr ? Text(node->GetName()) : "(null)"; }
inline std::string NameOf(IZEPEdge* edge) { return edge != nullptr ? Text(edge->GetName()) : "(null)"; }

// Records every event as "Event subject[ detail]" and answers the events that have a result
// with what `answers` holds for their name (S_OK otherwise).
class RecordingListener final : public zep::ZEPObject<IMURModelNotification> {
 public:
  // Kept in the order of arrival and never emptied by the listener itself; a test that cares only
  // about later events clears it first.
  std::vector<std::string> events;
  // Keys are bare event names without the detail, such as "GraphCleared". An entry holds for every
  // later event of that name, whatever its subject, until the test changes it.
  std::map<std::string, ZEPResult> answers;

  const char* GetName() override { return "recorder"; }
  ZEPResult Event4(void*) override { return Answer("Event4", ""); }
  ZEPResult Event5(void*) override { return Answer("Event5", ""); }
  ZEPResult Event6(void*) override { return Answer("Event6", ""); }
  ZEPResult Event7(void*) override { return Answer("Event7", ""); }
  ZEPResult SubgraphCreated(IZEPNode* node) override { return Answer("SubgraphCreated", NameOf(node)); }
  ZEPResult SubgraphExpanding(IZEPGraph* graph) override { return Answer("SubgraphExpanding", NameOf(graph)); }
  // Events declared void go through Answer just to be recorded. Its result is dropped, so an entry
  // in `answers` for such a name changes nothing.
  void GraphAdded(IZEPGraph* graph) override { Answer("GraphAdded", NameOf(graph)); }
  void EdgeAdded(IZEPEdge* edge) override { Answer("EdgeAdded", NameOf(edge)); }
  void Event12(void*, std::uint32_t, std::uint64_t) override { Answer("Event12", ""); }
  void NodeAdded(IZEPNode* node) override { Answer("NodeAdded", NameOf(node)); }
  void GraphRemoved(IZEPGraph* graph) override { Answer("GraphRemoved", NameOf(graph)); }
  void EdgeRemoving(IZEPEdge* edge) override { Answer("EdgeRemoving", NameOf(edge)); }
  void Event16(void*, std::uint32_t, std::uint64_t) override { Answer("Event16", ""); }
  void NodeRemoving(IZEPNode* node) override { Answer("NodeRemoving", NameOf(node)); }
  ZEPResult ModelCleared(IZEPGraphModel*) override { return Answer("ModelCleared", ""); }
  ZEPResult GraphCleared(IZEPGraph* graph) override { return Answer("GraphCleared", NameOf(graph)); }
  // The detail holds just the two names, as in "GraphRenamed a->b"; the graph itself is not named.
  ZEPResult GraphRenamed(IZEPGraph*, const char* oldName, const char* newName) override {
    return Answer("GraphRenamed", Text(oldName) + "->" + Text(newName));
  }
  ZEPResult Event21(void*, const char*, const char*) override { return Answer("Event21", ""); }
  ZEPResult Event22(void*, const char*, const char*) override { return Answer("Event22", ""); }
  ZEPResult Event23(void*, void*, void*) override { return Answer("Event23", ""); }
  // A change of property "p" in namespace "n" to "1" on graph "g" is recorded as
  // "GraphPropertyChanging g n::p=1". A null value reads "(null)". The edge and node versions use
  // the same layout.
  ZEPResult GraphPropertyChanging(IZEPGraph* graph, const char* ns, const char* name, const char* value) override {
    return Answer("GraphPropertyChanging", NameOf(graph) + " " + Text(ns) + "::" + Text(name) + "=" + Text(value));
  }
  ZEPResult EdgePropertyChanging(IZEPEdge* edge, const char* ns, const char* name, const char* value) override {
    return Answer("EdgePropertyChanging", NameOf(edge) + " " + Text(ns) + "::" + Text(name) + "=" + Text(value));
  }
  ZEPResult NodePropertyChanging(IZEPNode* node, const char* ns, const char* name, const char* value) override {
    return Answer("NodePropertyChanging", NameOf(node) + " " + Text(ns) + "::" + Text(name) + "=" + Text(value));
  }
  void EdgePropertyRemoved(IZEPEdge* edge, const char* ns, const char* name) override {
    Answer("EdgePropertyRemoved", NameOf(edge) + " " + Text(ns) + "::" + Text(name));
  }
  void NodePropertyRemoved(IZEPNode* node, const char* ns, const char* name) override {
    Answer("NodePropertyRemoved", NameOf(node) + " " + Text(ns) + "::" + Text(name));
  }
  void GraphPropertyRemoved(IZEPGraph* graph, const char* ns, const char* name) override {
    Answer("GraphPropertyRemoved", NameOf(graph) + " " + Text(ns) + "::" + Text(name));
  }
  ZEPResult Event30(void*, std::uint32_t, std::uint64_t, void*) override { return Answer("Event30", ""); }
  // The detail is current version first, then the document's: 3 and 2 give "3/2". The element is
  // not recorded.
  ZEPResult BackwardCompatibility(IZEPXMLElement*, std::uint32_t current, std::uint32_t document) override {
    return Answer("BackwardCompatibility", std::to_string(current) + "/" + std::to_string(document));
  }
  // The request is ignored and IsSuppressed stays false, so the listener never reports itself as
  // suppressed.
  void SetSuppressed(bool) override {}
  bool IsSuppressed() override { return false; }

  // The events whose name starts with `prefix`.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& event : events) {
      // Searching backwards from position 0 can match only at the very start. The prefix is not a
      // whole name: "Event1" finds both Event12 and Event16. Arrival order is kept.
      if (event.rfind(prefix, 0) == 0) found.push_back(event);
    }
    return found;
  }

 private:
  // Records first and looks up the result afterwards, so an event that the test answers with a
  // failure still appears in `events`.
  ZEPResult Answer(const std::string& event, const std::string& detail) {
    // Without a detail the entry is the event name alone, with no trailing space, so tests can
    // compare it exactly.
    events.push_back(detail.empty() ? event : event + " " + detail);
    // Lookup uses the event name without its detail, and find leaves the map unchanged where
    // operator[] would insert an entry.
    const auto answer = answers.find(event);
    return answer != answers.end() ? answer->second : S_OK;
  }
};

// A reference host with a recording message sink, a model made by the module's factory, the
// property the node construction looks for, and the two count properties of graphs.
class ModelHost {
 public:
  // The order matters: the model is made from the context, the manager is queried from the model,
  // and Declare works through the manager. The checks are EXPECT ones because gtest's fatal ASSERT
  // macros can't be used in a constructor.
  ModelHost() {
    zephost::ReferenceContextOptions options;
    options.messages = zephost::MessageSinkKind::Recording;
    options.progress = zephost::ProgressSinkKind::None;
    host_ = zephost::CreateReferenceContext(options);
    EXPECT_EQ(ZEPCreateGraphModel(host_.context.Get(), &GUID_D9C963FC, model_.GetAddressOf()), S_OK);
    manager_ = Query<IZEPPropertyManager>(GUID_A37D412B);
    Declare("all::node::zep::subgraph_node", "subgraph_reference", ZEP_DATA_TYPE_STRING);
    Declare("all::graph", "no_of_nodes", ZEP_DATA_TYPE_INT);
    Declare("all::graph", "no_of_edges", ZEP_DATA_TYPE_INT);
  }

  // `I` must be the interface that `iid` identifies. PutVoid passes an untyped pointer, so the
  // compiler can't catch a mismatch.
  template <class I>
  ZEPPtr<I> Query(const GUID& iid) {
    ZEPPtr<I> object;
    EXPECT_EQ(model_->QueryObject(&iid, object.PutVoid()), S_OK);
    return object;
  }

  // Accepts any success code, not just S_OK. The data type is set only if a property came back;
  // otherwise the caller gets null.
  IZEPProperty* Declare(const char* nameSpace, const char* name, std::int32_t dataType) {
    IZEPProperty* property = nullptr;
    EXPECT_TRUE(ZEPSucceeded(manager_->CreateProperty(nameSpace, name, &property)));
    if (property != nullptr) property->SetDataType(dataType);
    return property;
  }

  // Registers a listener with the host's plug-in registry, as a host component would.
  ZEPPtr<RecordingListener> Listen() {
    auto listener = ZEPPtr<RecordingListener>::Adopt(new RecordingListener);
    EXPECT_EQ(host_.registry->Register("listeners", &GUID_DD3EF7C7,
                                       static_cast<IMURModelNotification*>(listener.Get())),
              S_OK);
    return listener;
  }

  // The graph comes from the model but is not added to it, which suits a graph meant to become a
  // node's subgraph.
  ZEPPtr<IZEPGraph> NewGraph() {
    ZEPPtr<IZEPGraph> graph;
    EXPECT_EQ(model_->CreateInstance(&GUID_B6F8548B, graph.PutVoid()), S_OK);
    return graph;
  }

  ZEPPtr<IZEPGraph> AddedGraph() {
    ZEPPtr<IZEPGraph> graph = NewGraph();
    EXPECT_EQ(model_->AddGraph(graph.Get()), S_OK);
    return graph;
  }

  // Port counts of NewNode that leave the ports as the node's descriptor made them.
  static constexpr std::int32_t kDescriptorPorts = -2;

  // A typed node with the given port counts, not yet in a graph.
  ZEPPtr<IZEPNode> NewNode(std::int32_t inputs = 2, std::int32_t outputs = 2, const char* type = "op") {
    ZEPPtr<IZEPNode> node;
    EXPECT_EQ(model_->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), S_OK);
    // The failed expectation above is already recorded; returning the null pointer here avoids
    // calling through it below.
    if (!node) return node;
    // The type is set before the counts, so explicit counts are applied after it and
    // kDescriptorPorts can leave the ports untouched.
    EXPECT_EQ(node->SetType("test", type), S_OK);
    // Inputs and outputs are decided separately, so one side can keep its ports while the other
    // gets a count. Only -2 is held back; 0 and -1 reach the setter.
    if (inputs != kDescriptorPorts) {
      EXPECT_TRUE(ZEPSucceeded(node->SetInputPortCount(inputs)));
    }
    if (outputs != kDescriptorPorts) {
      EXPECT_TRUE(ZEPSucceeded(node->SetOutputPortCount(outputs)));
    }
    return node;
  }

  ZEPPtr<IZEPNode> AddedNode(IZEPGraph* graph, std::int32_t inputs = 2, std::int32_t outputs = 2) {
    ZEPPtr<IZEPNode> node = NewNode(inputs, outputs);
    EXPECT_EQ(graph->AddNode(node.Get()), S_OK);
    return node;
  }

  ZEPPtr<IZEPEdge> NewEdge() {
    ZEPPtr<IZEPEdge> edge;
    EXPECT_EQ(model_->CreateInstance(&GUID_E6C86024, edge.PutVoid()), S_OK);
    return edge;
  }

  // An edge from output `sourcePort` of `source` to input `targetPort` of `target`, added to
  // `graph` when one is given; `added` receives AddEdge's result.
  ZEPPtr<IZEPEdge> Connect(IZEPGraph* graph, IZEPNode* source, std::uint32_t sourcePort, IZEPNode* target,
                           std::uint32_t targetPort, ZEPResult* added = nullptr) {
    // Both ends are set before AddEdge, so the graph receives a complete edge. The nodes need not
    // belong to `graph`, which lets tests build edges across graphs. With the default two ports,
    // the port indexes are 0 and 1.
    ZEPPtr<IZEPEdge> edge = NewEdge();
    EXPECT_EQ(edge->SetSource(source, sourcePort), S_OK);
    EXPECT_EQ(edge->SetTarget(target, targetPort), S_OK);
    if (graph != nullptr) {
      const ZEPResult result = graph->AddEdge(edge.Get());
      // Passing `added` turns off the S_OK expectation, so a test can provoke a refusal and check
      // the code itself. The edge is returned either way. Without a graph, `added` is left
      // untouched.
      if (added != nullptr) {
        *added = result;
      } else {
        EXPECT_EQ(result, S_OK);
      }
    }
    return edge;
  }

  static std::string Value(IZEPPropertyModel* owner, const char* nameSpace, const char* name) {
    const char* text = nullptr;
    // "(none)" means the lookup failed, while "(null)" from Text means it succeeded but gave no
    // text.
    if (ZEPFailed(owner->GetPropertyValueText(nameSpace, name, &text))) return "(none)";
    return Text(text);
  }

  // Members are released in reverse order: the model before the host that holds it too.
  zephost::ReferenceContext host_;
  ZEPPtr<IZEPGraphModel> model_;
  // Declared last, so it is released first, before the model it was queried from.
  ZEPPtr<IZEPPropertyManager> manager_;
};

// gtest builds a new fixture for each test, so every TEST_F starts with its own host and model.
// Tests that must end the host within their body create a ModelHost themselves.
class ModelTest : public ::testing::Test, public ModelHost {};

// The objects of a graph's enumerator of `kind`, borrowed.
template <class IEnum, class IItem>
inline std::vector<IItem*> Listed(IZEPGraph* graph, const GUID& kind) {
  std::vector<IItem*> items;
  ZEPPtr<IEnum> list;
  // A failure to make the enumerator also gives an empty vector, so an empty result alone doesn't
  // prove that the graph is empty.
  if (ZEPFailed(graph->CreateInstance(&kind, list.PutVoid()))) return items;
  IItem* item = nullptr;
  // The walk ends at the first result other than S_OK, whether that is the end or an error. The
  // enumerator goes away on return, so something else, such as the graph, must keep the objects
  // alive while the vector is used.
  for (ZEPResult walk = list->GetFirst(&item); walk == S_OK; walk = list->GetNext(&item)) items.push_back(item);
  return items;
}

// Ties the enumerator and item types to the matching GUID, a pairing that Listed can't check for
// itself.
inline std::vector<IZEPNode*> Nodes(IZEPGraph* graph) { return Listed<IZEPNodeEnum, IZEPNode>(graph, GUID_A5BC1201); }
inline std::vector<IZEPEdge*> Edges(IZEPGraph* graph) { return Listed<IZEPEdgeEnum, IZEPEdge>(graph, GUID_F380EC33); }

}  // namespace modeltest

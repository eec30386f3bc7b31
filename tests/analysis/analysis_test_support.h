// Shared pieces of the analysis and layout tests: a reference host with a model and the two
// analysis services, and builders for named graphs, nodes, edges and subgraph nodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zep/analysis.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/property.h"
#include "zep/ptr.h"
#include "zephost/host.h"

namespace analysistest {

inline std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

// The names of an enumerator's nodes, joined by spaces; "-" for none.
inline std::string Names(IZEPNodeEnum* nodes) {
  std::string names;
  IZEPNode* node = nullptr;
  for (ZEPResult step = nodes->GetFirst(&node); step == S_OK; step = nodes->GetNext(&node)) {
    if (!names.empty()) names += ' ';
    names += Text(node->GetName());
  }
  return names.empty() ? "-" : names;
}

inline std::string Value(IZEPPropertyModel* owner, const char* nameSpace, const char* name) {
  const char* text = nullptr;
  if (ZEPFailed(owner->GetPropertyValueText(nameSpace, name, &text))) return "(none)";
  return Text(text);
}

struct HostOptions {
  zephost::MessageSinkKind messages = zephost::MessageSinkKind::Recording;
  zephost::ProgressSinkKind progress = zephost::ProgressSinkKind::None;
};

class AnalysisHost {
 public:
  explicit AnalysisHost(HostOptions choice = {}) {
    zephost::ReferenceContextOptions options;
    options.messages = choice.messages;
    options.progress = choice.progress;
    host_ = zephost::CreateReferenceContext(options);
    EXPECT_EQ(ZEPCreateGraphModel(host_.context.Get(), &GUID_D9C963FC, model_.GetAddressOf()), S_OK);
    EXPECT_EQ(model_->QueryObject(&GUID_A37D412B, manager_.PutVoid()), S_OK);
    // Node construction looks this property up.
    IZEPProperty* reference = nullptr;
    EXPECT_TRUE(ZEPSucceeded(manager_->CreateProperty("all::node::zep::subgraph_node", "subgraph_reference", &reference)));
    if (reference != nullptr) reference->SetDataType(ZEP_DATA_TYPE_STRING);
    sort_ = zephost::QueryService<IZEPHierarchicalSort>(host_.context.Get(), GUID_89C9E2A4);
    check_ = zephost::QueryService<IZEPSemanticRuleCheck>(host_.context.Get(), GUID_394D3585);
    EXPECT_TRUE(sort_ && check_);
  }

  // A graph named `name`, not yet in the model.
  ZEPPtr<IZEPGraph> NewGraph(const char* name) {
    ZEPPtr<IZEPGraph> graph;
    EXPECT_EQ(model_->CreateInstance(&GUID_B6F8548B, graph.PutVoid()), S_OK);
    if (graph && name != nullptr) {
      EXPECT_EQ(graph->SetName(name), S_OK);
    }
    return graph;
  }

  // A top-level graph of the model.
  ZEPPtr<IZEPGraph> AddedGraph(const char* name) {
    ZEPPtr<IZEPGraph> graph = NewGraph(name);
    EXPECT_EQ(model_->AddGraph(graph.Get()), S_OK);
    return graph;
  }

  // A node named `name` of plugin `plugin` with the given port counts, added to `graph` when
  // one is given.
  ZEPPtr<IZEPNode> Node(IZEPGraph* graph, const char* name, std::int32_t inputs = 3, std::int32_t outputs = 3,
                        const char* plugin = "test", const char* type = "op") {
    ZEPPtr<IZEPNode> node;
    EXPECT_EQ(model_->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), S_OK);
    if (!node) return node;
    EXPECT_EQ(node->SetType(plugin, type), S_OK);
    EXPECT_TRUE(ZEPSucceeded(node->SetInputPortCount(inputs)));
    EXPECT_TRUE(ZEPSucceeded(node->SetOutputPortCount(outputs)));
    EXPECT_EQ(node->SetName(name), S_OK);
    if (graph != nullptr) {
      EXPECT_EQ(graph->AddNode(node.Get()), S_OK);
    }
    return node;
  }

  // An edge from output `sourcePort` of `source` to input `targetPort` of `target` in `graph`.
  ZEPPtr<IZEPEdge> Connect(IZEPGraph* graph, IZEPNode* source, std::uint32_t sourcePort, IZEPNode* target,
                           std::uint32_t targetPort) {
    ZEPPtr<IZEPEdge> edge;
    EXPECT_EQ(model_->CreateInstance(&GUID_E6C86024, edge.PutVoid()), S_OK);
    EXPECT_EQ(edge->SetSource(source, sourcePort), S_OK);
    EXPECT_EQ(edge->SetTarget(target, targetPort), S_OK);
    EXPECT_EQ(graph->AddEdge(edge.Get()), S_OK);
    return edge;
  }

  // A node of type "subgraph_node" in `outer` that holds `inner` (which takes the node's name).
  ZEPPtr<IZEPNode> SubgraphNode(IZEPGraph* outer, const char* name, IZEPGraph* inner) {
    ZEPPtr<IZEPNode> node = Node(outer, name, 0, 0, "zep", "subgraph_node");
    if (node) {
      EXPECT_EQ(node->SetSubgraph(inner), S_OK);
    }
    return node;
  }

  IZEPProperty* Property(const char* nameSpace, const char* name) {
    IZEPProperty* property = nullptr;
    EXPECT_TRUE(ZEPSucceeded(manager_->FindProperty(nameSpace, name, &property)));
    return property;
  }

  // Members are released in reverse order: the services and the model before the host.
  zephost::ReferenceContext host_;
  ZEPPtr<IZEPGraphModel> model_;
  ZEPPtr<IZEPPropertyManager> manager_;
  ZEPPtr<IZEPHierarchicalSort> sort_;
  ZEPPtr<IZEPSemanticRuleCheck> check_;
};

}  // namespace analysistest

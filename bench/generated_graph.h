// The generated graph of the analysis and layout benchmarks: one host with a model holding one
// graph of two edges per node, built through the graph model, made once per size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "zep/analysis.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/property.h"
#include "zep/ptr.h"
#include "zephost/host.h"

namespace {

struct Arc {
  std::uint32_t from;
  std::uint32_t to;
  std::uint32_t fromPort;
  std::uint32_t toPort;
};

// Two edges leave every node, each from its own output port: most go a short way forward, one
// in a thousand goes back (a cycle), and those that would run past the last node go back too.
std::vector<Arc> GenerateArcs(std::uint32_t nodes) {
  std::mt19937_64 random(20240611);
  std::vector<Arc> arcs;
  arcs.reserve(2 * static_cast<std::size_t>(nodes));
  for (std::uint32_t u = 0; u < nodes; ++u) {
    for (std::uint32_t port = 0; port < 2; ++port) {
      const auto step = static_cast<std::uint32_t>(1 + random() % 64);
      std::uint32_t v = u + step;
      if (random() % 1000 == 0 || v >= nodes) v = u >= step ? u - step : static_cast<std::uint32_t>(random() % nodes);
      arcs.push_back({u, v, port, static_cast<std::uint32_t>(random() % 2)});
    }
  }
  return arcs;
}

// One host with a model holding one generated graph.
struct Fixture {
  explicit Fixture(std::uint32_t nodeCount) : nodes(nodeCount), arcs(GenerateArcs(nodeCount)) {
    zephost::ReferenceContextOptions options;
    options.messages = zephost::MessageSinkKind::Recording;
    options.progress = zephost::ProgressSinkKind::None;
    host = zephost::CreateReferenceContext(options);
    if (ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()) != S_OK) {
      throw std::runtime_error("no graph model");
    }
    ZEPPtr<IZEPPropertyManager> manager;
    model->QueryObject(&GUID_A37D412B, manager.PutVoid());
    IZEPProperty* property = nullptr;
    manager->CreateProperty("all::node::zep::subgraph_node", "subgraph_reference", &property);
    sort = zephost::QueryService<IZEPHierarchicalSort>(host.context.Get(), GUID_89C9E2A4);
    check = zephost::QueryService<IZEPSemanticRuleCheck>(host.context.Get(), GUID_394D3585);

    model->CreateInstance(&GUID_B6F8548B, graph.PutVoid());
    model->AddGraph(graph.Get());
    std::vector<ZEPPtr<IZEPNode>> made(nodeCount);
    for (ZEPPtr<IZEPNode>& node : made) {
      model->CreateInstance(&GUID_0E8D4F0A, node.PutVoid());
      node->SetType("bench", "op");
      node->SetInputPortCount(2);
      node->SetOutputPortCount(2);
      graph->AddNode(node.Get());
    }
    for (const Arc& arc : arcs) {
      ZEPPtr<IZEPEdge> edge;
      model->CreateInstance(&GUID_E6C86024, edge.PutVoid());
      edge->SetSource(made[arc.from].Get(), arc.fromPort);
      edge->SetTarget(made[arc.to].Get(), arc.toPort);
      if (ZEPFailed(graph->AddEdge(edge.Get()))) throw std::runtime_error("edge refused");
    }
    if (graph->GetNodeCount() != nodeCount || graph->GetEdgeCount() != arcs.size()) {
      throw std::runtime_error("graph incomplete");
    }
  }

  std::uint64_t Elements() const { return nodes + arcs.size(); }

  std::uint32_t nodes;
  std::vector<Arc> arcs;
  zephost::ReferenceContext host;
  ZEPPtr<IZEPGraphModel> model;
  ZEPPtr<IZEPHierarchicalSort> sort;
  ZEPPtr<IZEPSemanticRuleCheck> check;
  ZEPPtr<IZEPGraph> graph;
};

Fixture& FixtureOf(std::uint32_t nodes) {
  static std::map<std::uint32_t, std::unique_ptr<Fixture>> fixtures;
  std::unique_ptr<Fixture>& fixture = fixtures[nodes];
  if (!fixture) fixture = std::make_unique<Fixture>(nodes);
  return *fixture;
}

}  // namespace

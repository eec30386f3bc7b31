// The hierarchical sort's cache of a graph's outline, followed through the graph's edits.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "../model/model_test_support.h"
#include "analysis/outline_cache.h"

namespace modeltest {
namespace {

using OutlineCacheTest = ModelTest;

// The outline that a graph's cache keeps in step with its edits (for re-sorts) must equal the one
// it would build afresh, whatever edits led there: appended and removed edges, the last edge taken
// back, nodes added and removed, loose edges, re-pointed ends, clears; whether the cache was asked
// for before the first edge or the graph made it with that edge.
TEST_F(OutlineCacheTest, KeptOutlineAgreesWithAFreshOneAfterAnyEdits) {
  for (const bool askedFirst : {true, false}) {
    SCOPED_TRACE(askedFirst ? "asked for first" : "made with the first edge");
    ZEPPtr<IZEPGraph> graph = AddedGraph();
    if (!askedFirst) {
      ZEPPtr<IZEPEdge> first = NewEdge();
      first->SetSource(AddedNode(graph.Get(), 3, 3).Get(), 0);
      first->SetTarget(AddedNode(graph.Get(), 3, 3).Get(), 0);
      ASSERT_EQ(graph->AddEdge(first.Get()), S_OK);
    }
    zep::OutlineCache* cache = zep::OutlineCache::Of(graph.Get());
    ASSERT_NE(cache, nullptr);
    struct Copy {
      bool present = false;
      std::vector<IZEPNode*> nodes;
      std::vector<std::uint32_t> outgoingCounts;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> edgeEnds;
      bool operator==(const Copy&) const = default;
    };
    const auto copyOf = [](const std::shared_ptr<const zep::GraphOutline>& outline) {
      if (!outline) return Copy{};
      return Copy{true, outline->nodes, outline->outgoingCounts, outline->edgeEnds};
    };
    const auto connect = [&](IZEPNode* source, IZEPNode* target, IZEPGraph* into, std::uint32_t port) {
      ZEPPtr<IZEPEdge> edge = NewEdge();
      edge->SetSource(source, port % 3);
      edge->SetTarget(target, (port / 3) % 3);
      if (into != nullptr) into->AddEdge(edge.Get());
      return edge;
    };

    std::vector<ZEPPtr<IZEPEdge>> loose, removed;
    ZEPPtr<IZEPNode> outsider = NewNode(3, 3);
    std::mt19937 random(20261222);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int compared = 0;
    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE(step);
      const std::vector<IZEPNode*> nodes = Nodes(graph.Get());
      const std::vector<IZEPEdge*> edges = Edges(graph.Get());
      const auto anyNode = [&] { return nodes[pick(nodes.size())]; };
      const std::size_t kind = pick(20);
      if (nodes.size() < 2 || (kind < 2 && nodes.size() < 14)) {
        AddedNode(graph.Get(), 3, 3);
      } else if (kind < 9) {
        connect(anyNode(), anyNode(), graph.Get(), static_cast<std::uint32_t>(pick(9)));
      } else if (kind < 12 && !edges.empty()) {
        removed.push_back(ZEPPtr<IZEPEdge>::Share(edges[pick(edges.size())]));
        graph->RemoveEdge(removed.back().Get());
      } else if (kind < 14 && !edges.empty()) {
        graph->RemoveEdge(edges.back());  // the newest edge: an add taken back
      } else if (kind == 14) {
        graph->RemoveNode(anyNode());
      } else if (kind == 15) {
        IZEPNode* target = pick(2) == 0 ? anyNode() : outsider.Get();
        loose.push_back(connect(anyNode(), target, nullptr, static_cast<std::uint32_t>(pick(9))));
      } else if (kind == 16 && !loose.empty()) {
        const std::size_t at = pick(loose.size());
        graph->RemoveEdge(loose[at].Get());
        loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (kind == 17 && !edges.empty()) {
        IZEPNode* source = pick(8) == 0 ? outsider.Get() : anyNode();
        edges[pick(edges.size())]->SetSource(source, static_cast<std::uint32_t>(pick(3)));
      } else if (kind == 18 && pick(10) == 0) {
        graph->Clear();
      } else if (kind == 19 && !edges.empty() && pick(2) == 0) {
        // A removal taken back: the same edge between the same ports.
        IZEPEdge* edge = edges[pick(edges.size())];
        const ZEPPtr<IZEPNode> source = ZEPPtr<IZEPNode>::Share(edge->GetSourceNode());
        const ZEPPtr<IZEPNode> target = ZEPPtr<IZEPNode>::Share(edge->GetTargetNode());
        const std::uint32_t sourcePort = edge->GetSourcePortIndex(), targetPort = edge->GetTargetPortIndex();
        const ZEPPtr<IZEPEdge> held = ZEPPtr<IZEPEdge>::Share(edge);
        graph->RemoveEdge(edge);
        if (source && target) {
          edge->SetSource(source.Get(), sourcePort);
          edge->SetTarget(target.Get(), targetPort);
          graph->AddEdge(edge);
        }
      } else if (kind == 19 && !removed.empty()) {
        // A removed edge keeps its id, which may lie before those of the edges now in the graph.
        const std::size_t at = pick(removed.size());
        removed[at]->SetSource(anyNode(), 0);
        removed[at]->SetTarget(anyNode(), 1);
        graph->AddEdge(removed[at].Get());
        removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(at));
      }
      // Read now and then, as sorts do, and compare now and then with a fresh build.
      const std::size_t read = pick(4);
      if (read == 0) {
        const Copy kept = copyOf(cache->Outline());
        cache->Forget();
        const Copy fresh = copyOf(cache->Outline());
        ASSERT_TRUE(kept == fresh) << "kept " << kept.edgeEnds.size() << " edges, fresh " << fresh.edgeEnds.size();
        compared += fresh.present ? 1 : 0;
      } else if (read == 1) {
        cache->Outline();
      }
    }
    EXPECT_GT(compared, 100);  // the walk spent most of its time in graphs with an outline
  }
}

}  // namespace
}  // namespace modeltest

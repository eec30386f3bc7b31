/*
 * Carries out whole read, write and import calls on a graph model, making the readers or writers
 * for one call and dropping them before it returns. The two reads run with the model's broadcaster
 * suppressed; the file read goes through LoadDocument, then LoadGraphs, then a pass that marks
 * user placement. The write hands each graph to a main and a meta writer that share one staging
 * area, and clears the modified marks once both documents are committed. The import wraps graphs
 * that were read apart from the model in new nodes of a target graph.
 */
#include "graphml/graphml_front_end.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "graphml/graphml_reader.h"
#include "graphml/graphml_writer.h"
#include "foundation/xml_seam.h"
#include "zep/guids.h"
#include "zep/notification.h"
#include "zep/ptr.h"

namespace zep::graphml {

namespace {

// The result of the query is not looked at: Messages is built from whatever pointer came back, so
// a context without a sink does not stop a call.
Messages SinkOf(IZEPContext* context) {
  ZEPPtr<IZEPDebugMessage> sink;
  Query(context, GUID_48846183, sink);
  return Messages(std::move(sink));
}

// The model a call is for: the one given, else the one the context holds.
ZEPResult ResolveModel(IZEPContext* context, IZEPGraphModel* given, ZEPPtr<IZEPGraphModel>& model) {
  if (given != nullptr) {
    model = ZEPPtr<IZEPGraphModel>::Share(given);
    return S_OK;
  }
  return Query(context, GUID_D9C963FC, model);
}

// Switches the model's broadcaster to suppressed for its lifetime and then restores the state
// it found, whichever way the read ends.
class SuppressedNotifications {
 public:
  // Both failures leave quietly with broadcaster_ unset. The read then goes on with notifications
  // as they were, and the destructor has nothing to restore.
  SuppressedNotifications(IZEPContext* context, IZEPGraphModel* given) noexcept {
    ZEPPtr<IZEPGraphModel> model;
    if (ZEPFailed(ResolveModel(context, given, model))) return;
    if (ZEPFailed(QueryObject(model.Get(), GUID_DD3EF7C7, broadcaster_))) return;
    // Read before it is overwritten: if the caller had already suppressed the broadcaster, it is
    // still suppressed after this object is gone.
    wasSuppressed_ = broadcaster_->IsSuppressed();
    broadcaster_->SetSuppressed(true);
  }
  // A copy would restore the state a second time, possibly after someone else had changed it.
  SuppressedNotifications(const SuppressedNotifications&) = delete;
  SuppressedNotifications& operator=(const SuppressedNotifications&) = delete;
  ~SuppressedNotifications() {
    if (broadcaster_) broadcaster_->SetSuppressed(wasSuppressed_);
  }

 private:
  ZEPPtr<IMURModelNotification> broadcaster_;
  bool wasSuppressed_ = false;
};

// The custom layout restores stored positions in graphs whose first node has one.
void MarkUserPlacement(IZEPGraphModel* model) {
  ZEPPtr<IZEPGraphEnum> graphs;
  if (ZEPFailed(model->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf())) || !graphs) return;
  IZEPGraph* graph = nullptr;
  for (ZEPResult r = graphs->GetFirst(&graph); r == S_OK; r = graphs->GetNext(&graph)) {
    ZEPPtr<IZEPNodeEnum> nodes;
    if (ZEPFailed(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid())) || !nodes) continue;
    IZEPNode* first = nullptr;
    // A graph without nodes is passed over before either flag call, so it keeps the placement flag
    // it had.
    if (nodes->GetFirst(&first) != S_OK || first == nullptr) continue;
    const char* text = nullptr;
    // Only the success of the lookup counts, not the text. The reader writes this property itself
    // when it meets a stored x_position of a node, so a graph read with positions gets the flag
    // here.
    if (ZEPSucceeded(first->GetPropertyValueText("all::node", "custom_x_position", &text))) {
      graph->SetFlags(ZEP_GRAPH_FLAG_USER_PLACEMENT);
    } else {
      graph->ClearFlags(ZEP_GRAPH_FLAG_USER_PLACEMENT);
    }
  }
}

// Clears the modified mark of the model and of every graph, subgraphs included.
void ClearModified(IZEPGraphModel* model) {
  model->ClearFlags(ZEP_MODEL_FLAG_MODIFIED);
  ZEPPtr<IZEPGraphEnum> graphs;
  if (ZEPFailed(model->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf())) || !graphs) return;
  IZEPGraph* graph = nullptr;
  for (ZEPResult r = graphs->GetFirst(&graph); r == S_OK; r = graphs->GetNext(&graph)) {
    graph->ClearFlags(ZEP_GRAPH_FLAG_MODIFIED);
  }
}

}  // namespace

// The body allocates and builds strings, which may throw, and an exception that left a noexcept
// function would end the program; hence the work runs inside Guard.
ZEPResult ReadDocumentFile(IZEPContext* context, IZEPGraphModel* given, const char* path, std::uint32_t flags) noexcept {
  if (path == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const Messages messages = SinkOf(context);
    ZEPResult result = S_OK;
    auto reader = std::make_unique<GraphmlReader>(context, given, "GraphMLReader", &result);
    if (ZEPFailed(result)) {
      messages.Error("ZEPGraphmlReader::Unable to create GraphmlReader object.");
      return result;
    }
    {
      // Lives for this inner block only, so the broadcaster has its former state back before the
      // reader is destroyed.
      const SuppressedNotifications suppressed(context, given);
      result = reader->LoadDocument(path, flags, false);
      if (ZEPFailed(result)) {
        messages.Error("ZEPGraphmlReader::Unable to create GraphmlReader object.");
      } else {
        // Works on the document that LoadDocument left in the reader, and fails with E_UNEXPECTED
        // when there is none, so the two calls cannot change places.
        result = reader->LoadGraphs(false);
        if (ZEPSucceeded(result)) {
          ZEPPtr<IZEPGraphModel> model;
          if (ZEPSucceeded(ResolveModel(context, given, model))) MarkUserPlacement(model.Get());
          // Takes the place of whichever success code LoadGraphs gave, so a caller that compares
          // with S_OK sees this as a different outcome.
          if (reader->HasCompatibilityResult()) result = kCompatibilityHandled;
        }
      }
    }
    reader.reset();
    return result;
  });
}

ZEPResult ReadDocumentBuffer(IZEPContext* context, IZEPGraphModel* given, const char* text, std::uint32_t flags) noexcept {
  if (text == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const Messages messages = SinkOf(context);
    ZEPResult result = S_OK;
    auto reader = std::make_unique<GraphmlReader>(context, given, "GraphmlReader", &result);
    if (ZEPFailed(result)) {
      messages.Error("ZEPGraphmlReader::Unable to create GraphmlReader object.");
      return result;
    }
    {
      const SuppressedNotifications suppressed(context, given);
      // Stops after the keys are registered. LoadGraphs is not called, so the placement pass of
      // the file read has no counterpart here.
      result = reader->LoadDocumentFromBuffer(text, flags);
      if (ZEPFailed(result)) messages.Error("ZEPGraphmlReader::Unable to initialize GraphmlReader.");
    }
    reader.reset();
    return result;
  });
}

ZEPResult WriteDocumentFile(IZEPContext* context, IZEPGraphModel* given, const char* path) noexcept {
  if (context == nullptr) return E_POINTER;
  if (path == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const Messages messages = SinkOf(context);
    ZEPResult result = S_OK;
    GraphMLWriter mainWriter(context, given, "GraphMLWriter", &result);
    if (ZEPFailed(result)) return result;
    // The constructors report through the same variable, so it has to be checked after each one:
    // the second would overwrite the failure of the first.
    GraphMLWriter metaWriter(context, given, "MetaXMLWriter", &result);
    if (ZEPFailed(result)) return result;
    ClaimedPaths claims;
    mainWriter.SetClaimedPaths(&claims);
    metaWriter.SetClaimedPaths(&claims);
    // Nothing on disk changes until every document of the set is written.
    StagedFiles staged;
    mainWriter.SetStaging(&staged);
    metaWriter.SetStaging(&staged);

    const std::string metaPath = GraphMLWriter::GetMetaPath(path);
    result = mainWriter.BeginDocument(path, false);
    if (ZEPFailed(result)) return result;
    // Without its start the meta document is left out; the main document does not need it.
    const bool metaBegun = !metaPath.empty() && ZEPSucceeded(metaWriter.BeginDocument(metaPath.c_str(), true));

    ZEPPtr<IZEPGraphModel> model;
    result = ResolveModel(context, given, model);
    if (ZEPFailed(result)) return result;
    ZEPPtr<IZEPPropertyManager> manager;
    result = QueryObject(model.Get(), GUID_A37D412B, manager);
    if (ZEPFailed(result)) return result;

    IZEPXMLElement* mainRoot = nullptr;
    result = mainWriter.GetRoot(&mainRoot);
    if (ZEPFailed(result)) return result;
    IZEPXMLElement* metaRoot = nullptr;
    // Once false this stays false: the first failure in a meta graph ends both the writing of
    // further meta graphs and the saving of the meta document, while the main document goes on.
    bool metaWritten = metaBegun && ZEPSucceeded(metaWriter.GetRoot(&metaRoot));

    ZEPPtr<IZEPGraphEnum> graphs;
    result = model->CreateInstance(&GUID_BA947A57, graphs.PutVoid());
    if (ZEPSucceeded(result) && !graphs) result = E_UNEXPECTED;
    if (ZEPFailed(result)) return result;
    IZEPGraph* graph = nullptr;
    for (result = graphs->GetFirst(&graph); result == S_OK; result = graphs->GetNext(&graph)) {
      // Nothing of the model's own documents is written after a failure in a graph.
      const ZEPResult written = mainWriter.WriteGraph(graph, manager.Get(), mainRoot, false);
      if (ZEPFailed(written)) return written;
      if (metaWritten && ZEPFailed(metaWriter.WriteGraph(graph, manager.Get(), metaRoot, true))) metaWritten = false;
    }
    if (ZEPFailed(result)) return result;
    // The loop ends on a code other than S_OK and failures have just returned, so this is a
    // success code that is not S_OK. It is kept because result is reused for the saves, and it is
    // what a complete write returns; callers need a success test, not a comparison with S_OK.
    const ZEPResult loop = result;

    // The meta document before the main one, so that a main document on disk always comes with
    // the meta document written for it.
    if (metaWritten) {
      result = metaWriter.Save();
      if (ZEPFailed(result)) {
        messages.Error("MetaXMLWriter::Unable to save the document (%s)", metaPath.c_str());
        return result;
      }
    }
    result = mainWriter.Save();
    if (ZEPFailed(result)) {
      messages.Error("GraphMLWriter::Unable to save the document (%s)", path);
      return result;
    }
    if (!staged.Commit()) {
      messages.Error("GraphMLWriter::Unable to replace the documents of (%s)", path);
      return E_FAIL;
    }
    // Comes after the commit, so a write that failed at any earlier step leaves the model marked
    // as modified.
    ClearModified(model.Get());
    return loop;
  });
}

ZEPResult ImportDocumentSubgraphs(IZEPContext* context, IZEPGraphModel* given, const char* path, std::uint32_t flags, IZEPGraph* target,
                                  IZEPNodeEnum** nodes) noexcept {
  if (path == nullptr || target == nullptr || !ResetOut(nodes)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPResult result = S_OK;
    auto reader = std::make_unique<GraphmlReader>(context, given, "SubgraphReader", &result);
    if (ZEPFailed(result)) return result;
    std::vector<ZEPPtr<IZEPGraph>> graphs;
    std::vector<ZEPPtr<IZEPNode>> held;
    // Bare pointers for the enumerator, in step with held, which owns a reference to the same
    // nodes until Deliver has returned.
    std::vector<IZEPNode*> made;
    // A failed read skips the loop and is not passed on: made stays empty and the caller receives
    // an enumerator without nodes.
    if (ZEPSucceeded(reader->ReadGraphs(path, flags, graphs))) {
      for (const ZEPPtr<IZEPGraph>& graph : graphs) {
        ZEPPtr<IZEPNode> node;
        result = target->AddSubgraph(graph.Get(), node.GetAddressOf());
        if (ZEPSucceeded(result) && !node) result = E_UNEXPECTED;
        // Wrapping already adds the node to the target.
        if (ZEPSucceeded(result) && node->GetGraph() != target) result = target->AddNode(node.Get());
        if (ZEPFailed(result)) return result;
        made.push_back(node.Get());
        held.push_back(std::move(node));
      }
    }
    reader.reset();
    return ZEPListEnum<IZEPNodeEnum, IZEPNode>::Deliver(std::move(made), nodes);
  });
}

}  // namespace zep::graphml

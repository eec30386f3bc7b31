#include "graphml/graphml_rw.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_set.h"
#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/messages.h"
#include "xml/xml_seam.h"
#include "graphml/graphml_reader.h"
#include "graphml/graphml_writer.h"
#include "zep/guids.h"
#include "zep/notification.h"
#include "zep/ptr.h"

namespace zep {

// Each call makes its readers or writers, drives them and destroys them before it returns. The
// services, and the model when none is bound, are found through the context.

namespace {

using graphml::GraphmlReader;
using graphml::ClaimedPaths;
using graphml::DocumentPair;
using graphml::GraphMLWriter;
using graphml::kCompatibilityHandled;
using graphml::StagedFiles;

constexpr const char* kExtension = ".graphml";

// A save of this document that its process did not live to finish is undone (or finished)
// before the document is read or written again.
void RecoverInterruptedSave(IZEPContext* context, const char* path) {
  std::string document(path);
  std::replace(document.begin(), document.end(), '\\', '/');
  RecoverFileSet(FileSetJournal(document), document, Messages::Of(context));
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
  SuppressedNotifications(IZEPContext* context, IZEPGraphModel* given) noexcept {
    ZEPPtr<IZEPGraphModel> model;
    if (ZEPFailed(ResolveModel(context, given, model))) return;
    if (ZEPFailed(QueryObject(model.Get(), GUID_DD3EF7C7, broadcaster_))) return;
    wasSuppressed_ = broadcaster_->IsSuppressed();
    broadcaster_->SetSuppressed(true);
  }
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
    if (nodes->GetFirst(&first) != S_OK || first == nullptr) continue;
    const char* text = nullptr;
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

// A reader for one read call, or null after the message when it cannot be made.
std::unique_ptr<GraphmlReader> NewReader(IZEPContext* context, IZEPGraphModel* given, const char* name,
                                         const Messages& messages, ZEPResult& result) {
  result = S_OK;
  auto reader = std::make_unique<GraphmlReader>(context, given, name, &result);
  if (ZEPSucceeded(result)) return reader;
  messages.Error("ZEPGraphmlReader::Unable to create GraphmlReader object.");
  return nullptr;
}

// The extension, or null with a message when there is none.
const char* Extension(IZEPContext* context, const char* extension, const char* message) noexcept {
  if (extension != nullptr && *extension != '\0') return extension;
  Messages::Of(context).Trace(0, "%s", message);
  return extension;
}

// Every graph of the model into the documents; the end code of the walk over the graphs, or the
// first failure, after which nothing of the model's own documents is written.
ZEPResult WriteGraphs(IZEPGraphModel* model, DocumentPair& documents) {
  ZEPPtr<IZEPPropertyManager> manager;
  ZEPResult result = QueryObject(model, GUID_A37D412B, manager);
  if (ZEPFailed(result)) return result;
  ZEPPtr<IZEPGraphEnum> graphs;
  result = model->CreateInstance(&GUID_BA947A57, graphs.PutVoid());
  if (ZEPSucceeded(result) && !graphs) result = E_UNEXPECTED;
  if (ZEPFailed(result)) return result;
  IZEPGraph* graph = nullptr;
  for (result = graphs->GetFirst(&graph); result == S_OK; result = graphs->GetNext(&graph)) {
    const ZEPResult written = documents.WriteGraph(graph, manager.Get());
    if (ZEPFailed(written)) return written;
  }
  return result;
}

}  // namespace

ZEPGraphMLRW::ZEPGraphMLRW(IZEPContext* context, ZEPResult* result) : context_(context), extension_(kExtension) {
  if (result != nullptr) *result = context_ == nullptr ? E_INVALIDARG : S_OK;
}

const char* ZEPGraphMLRW::ReaderExtension() {
  return Extension(context_, extension_, "GraphmlReader::No extension available.");
}

const char* ZEPGraphMLRW::WriterExtension() {
  return Extension(context_, extension_, "GraphmlWriter::No extension available.");
}

// Reads a main document, its meta document and its subgraph documents into the model, with the
// model's change notifications suppressed meanwhile (restored on every path). Afterwards each
// graph whose first node carries a stored user position is marked with ZEP_GRAPH_FLAG_USER_PLACEMENT.
ZEPResult ZEPGraphMLRW::ReadFile(const char* path, std::uint32_t flags) {
  if (path == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    RecoverInterruptedSave(context_, path);
    const Messages messages = Messages::Of(context_);
    ZEPResult result = S_OK;
    const std::unique_ptr<GraphmlReader> reader = NewReader(context_, model_, "GraphMLReader", messages, result);
    if (!reader) return result;
    {
      const SuppressedNotifications suppressed(context_, model_);
      result = reader->LoadDocument(path, flags, false);
      if (ZEPFailed(result)) {
        messages.Error("ZEPGraphmlReader::Unable to create GraphmlReader object.");
      } else {
        result = reader->LoadGraphs(false);
        if (ZEPSucceeded(result)) {
          ZEPPtr<IZEPGraphModel> model;
          if (ZEPSucceeded(ResolveModel(context_, model_, model))) MarkUserPlacement(model.Get());
          if (reader->HasCompatibilityResult()) result = kCompatibilityHandled;
        }
      }
    }
    return result;
  });
}

// Clears and names the model from a text and registers the properties its keys declare; reads no
// graphs.
ZEPResult ZEPGraphMLRW::ReadBuffer(const char* text, std::uint32_t flags) {
  if (text == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const Messages messages = Messages::Of(context_);
    ZEPResult result = S_OK;
    const std::unique_ptr<GraphmlReader> reader = NewReader(context_, model_, "GraphmlReader", messages, result);
    if (!reader) return result;
    {
      const SuppressedNotifications suppressed(context_, model_);
      result = reader->LoadDocumentFromBuffer(text, flags);
      if (ZEPFailed(result)) messages.Error("ZEPGraphmlReader::Unable to initialize GraphmlReader.");
    }
    return result;
  });
}

// Writes the model: subgraph documents first, then the meta document, the main document last,
// each through the host's atomic save. A failure in a graph writes neither main nor meta
// document; the modified flags are cleared only after every document was saved.
ZEPResult ZEPGraphMLRW::WriteFile(const char* path) {
  if (context_ == nullptr) return E_POINTER;
  if (path == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    RecoverInterruptedSave(context_, path);
    ClaimedPaths claims;
    // Nothing on disk changes until every document of the set is written.
    StagedFiles staged;
    ZEPResult result = S_OK;
    DocumentPair documents(context_, model_, &claims, &staged, &result);
    if (ZEPFailed(result)) return result;
    result = documents.Begin(path, GraphMLWriter::GetMetaPath(path));
    if (ZEPFailed(result)) return result;
    ZEPPtr<IZEPGraphModel> model;
    result = ResolveModel(context_, model_, model);
    if (ZEPFailed(result)) return result;
    const ZEPResult walked = WriteGraphs(model.Get(), documents);
    if (ZEPFailed(walked)) return walked;
    const Messages messages = Messages::Of(context_);
    result = documents.Save(messages, "GraphMLWriter", "MetaXMLWriter");
    if (ZEPFailed(result)) return result;
    std::string problem;
    if (!staged.Commit(path, problem)) {
      messages.Error("GraphMLWriter::Unable to replace the documents of (%s): %s", path, problem.c_str());
      return E_FAIL;
    }
    ClearModified(model.Get());
    return walked;
  });
}

CGraphmlReaderWOUpdate::CGraphmlReaderWOUpdate(IZEPContext* context, ZEPResult* result) : context_(context) {
  if (result != nullptr) *result = S_OK;
}

// Reads the graphs of a document without touching the model and wraps each one in a new
// subgraph node of `target`; an enumerator of those nodes (count 1), empty when the read failed.
ZEPResult CGraphmlReaderWOUpdate::ImportSubgraphs(const char* path, std::uint32_t flags, IZEPGraph* target,
                                                  IZEPNodeEnum** nodes) {
  if (path == nullptr || target == nullptr || !ResetOut(nodes)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPResult result = S_OK;
    auto reader = std::make_unique<GraphmlReader>(context_, model_, "SubgraphReader", &result);
    if (ZEPFailed(result)) return result;
    std::vector<ZEPPtr<IZEPGraph>> graphs;
    std::vector<ZEPPtr<IZEPNode>> held;
    std::vector<IZEPNode*> made;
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

}  // namespace zep

// GraphMLWriter: builds one main or meta document of the GraphML document set in memory through
// the host XML interface, and writes the documents of the subgraphs that it meets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_set.h"
#include "foundation/messages.h"
#include "graphml/graphml_format.h"
#include "xml/xml_seam.h"
#include "zep/host.h"
#include "zep/model.h"
#include "zep/property.h"
#include "zep/ptr.h"
#include "zep/xml.h"

namespace zep {
class ZEPPropertyModel;
}

namespace zep::graphml {

// The files that one save has taken for its documents, so that no subgraph document of the
// save replaces another document of the same save.
using ClaimedPaths = std::set<std::string, std::less<>>;

// The documents of one save. Each is saved complete (through the host's atomic save) under a
// hidden name beside its target, and only when every document of the save is written are they
// put in place of their targets, all of them or none (see foundation/file_set.h): a failure on
// the way (a full disk, a read-only directory, a rename refused) leaves every previous file as
// it was. Whatever is not committed is removed.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

  // A hidden name in `directory` that no other save of this process uses.
  std::string NewPath(const std::string& directory, std::string_view fileName);
  // `staged` holds the complete document for `target`.
  void Add(std::string staged, std::string target);
  // Puts the set in place, with its journal beside `mainDocument`; false, with `problem`, after
  // which every target is as it was and nothing staged is left behind.
  bool Commit(const std::string& mainDocument, std::string& problem) noexcept;

 private:
  void Discard() noexcept;

  std::vector<StagedFile> entries_;
};

class GraphMLWriter {
 public:
  // `name` starts every message ("GraphMLWriter", "MetaXMLWriter"). `result` receives the
  // first failure of construction; a writer whose construction failed is not used.
  // `model` is the model to write; null finds it through the context.
  GraphMLWriter(IZEPContext* context, IZEPGraphModel* model, const char* name, ZEPResult* result) noexcept;
  GraphMLWriter(const GraphMLWriter&) = delete;
  GraphMLWriter& operator=(const GraphMLWriter&) = delete;
  ~GraphMLWriter();

  // The root element with its attributes, then the key declarations.
  ZEPResult BeginDocument(const char* path, bool isMeta) noexcept;
  // Borrowed; null before construction succeeded.
  IZEPXMLDocument* GetDocument() const noexcept { return builder_.Document(); }
  ZEPResult GetRoot(IZEPXMLElement** root) const noexcept;
  // One "graph" element appended to `parent`; subgraph documents met on the way are written.
  ZEPResult WriteGraph(IZEPGraph* graph, IZEPPropertyManager* manager, IZEPXMLElement* parent, bool isMeta) noexcept;
  // Saves the document to the path given to BeginDocument, through the host's atomic save.
  ZEPResult Save() noexcept;

  // The meta document's path: the path up to its last "." and ".metaxml"; empty without ".".
  static std::string GetMetaPath(std::string_view path) { return MetaPath(path); }

  // Shares the files claimed by the documents of one save (borrowed); null: the writer's own.
  void SetClaimedPaths(ClaimedPaths* claimed) noexcept { claimed_ = claimed != nullptr ? claimed : &ownClaims_; }
  // Makes Save stage the document in `staged` (borrowed) instead of replacing the target at once.
  void SetStaging(StagedFiles* staged) noexcept { staged_ = staged; }

 private:
  struct Key {
    std::string id;
    std::string name;
    std::string nameSpace;
    std::int32_t dataType;
  };

  ZEPResult CollectKeys(bool isMeta);
  ZEPResult WriteKeys(IZEPXMLElement* root);
  ZEPResult WriteGraphData(IZEPGraph* graph, IZEPXMLElement* element);
  ZEPResult WriteNode(IZEPNode* node, IZEPPropertyManager* manager, IZEPXMLElement* parent, bool isMeta);
  void WritePort(std::uint32_t direction, std::int32_t index, IZEPNode* node, IZEPXMLElement* element);
  ZEPResult WriteEdge(IZEPEdge* edge, IZEPXMLElement* parent, bool isMeta);
  ZEPResult WriteSubgraph(IZEPNode* node, IZEPPropertyManager* manager);
  // The document paths of a subgraph reference; refused when they leave the directory or name a
  // document that this save writes already.
  ZEPResult SubgraphPaths(const std::string& reference, const char* nodeId, std::string& path,
                          std::string& metaPath) const;
  // Writes every property value of `container` that the storage rule lets into this document.
  // `requireKey`: a value without key fails with E_UNEXPECTED instead of ending the data.
  ZEPResult WriteValues(IZEPPropertyModel* container, IZEPXMLElement* element, bool isMeta, bool requireKey);
  // The same over the model's own value store, whose values come with their records.
  ZEPResult WriteStoredValues(const ZEPPropertyModel& values, IZEPPropertyModel* container, IZEPXMLElement* element,
                              bool isMeta, bool requireKey);
  // Where WriteValues puts a value of `property`: its key index; -1 to skip it; -2 when it has
  // no key (which ends the values, or fails them when a key is required). Kept per property id
  // for the values of the nodes and edges, whose properties do not change while they are written.
  std::int32_t SlotOf(IZEPProperty* property, bool isMeta) const;
  std::int32_t KeptSlotOf(IZEPProperty* property, bool isMeta);
  ZEPResult WritePending(IZEPPropertyModel* container, IZEPXMLElement* element);
  // `record`: the stored value when the caller has it, else it is asked of the container.
  ZEPResult WriteData(IZEPProperty* property, const Key& key, IZEPPropertyModel* container, IZEPXMLElement* element,
                      const ZEPPropertyValue* record);
  // The text form of a stored value as the container's GetPropertyValueText gives it: a text
  // value as itself, any other rendered into textBuffer_.
  ZEPResult FormatRecord(IZEPProperty* property, const ZEPPropertyValue& record, const char** text);
  // The index in keys_ of a property's key in this document, or -1.
  std::int32_t KeyIndexOf(IZEPProperty* property) const noexcept;

  IZEPContext* context_;
  IZEPGraphModel* model_ = nullptr;  // borrowed for the writer's lifetime
  std::string name_;
  Messages messages_;
  ZEPPtr<IZEPXMLParser> parser_;
  ZEPPtr<IZEPPropertyManager> manager_;
  XmlBuilder builder_;
  std::string path_;
  std::string directory_;
  ClaimedPaths ownClaims_;
  ClaimedPaths* claimed_ = &ownClaims_;
  StagedFiles* staged_ = nullptr;
  // Keys in collection order; the key counter is their number.
  std::vector<Key> keys_;
  std::map<std::string, std::size_t, std::less<>> keysByFullName_;
  // Property id to index in keys_, or -1: the look-up of every value written.
  std::vector<std::int32_t> keysByPropertyId_;
  // The values of one object waiting to be written, reused from object to object.
  struct Pending {
    std::int32_t key;
    IZEPProperty* property;
    bool hasRecord;
    ZEPPropertyValue record;
  };
  std::vector<Pending> pending_;
  std::string textBuffer_;
  std::vector<std::int32_t> slots_[2];  // by property id, for isMeta false and true; kUnknownSlot
  static constexpr std::int32_t kUnknownSlot = -3;
};

// The main and the meta document of one set of graphs, written and saved together. The main
// document decides: a failure in it is the answer. The meta document is left out when it cannot
// be begun or a graph cannot be written into it.
class DocumentPair {
 public:
  // `claimed` and `staged` (borrowed) are shared by every document of one save; `result` as for
  // GraphMLWriter.
  DocumentPair(IZEPContext* context, IZEPGraphModel* model, ClaimedPaths* claimed, StagedFiles* staged,
               ZEPResult* result) noexcept;

  // The roots and keys of the main document at `path` and of the meta document at `metaPath`
  // (none when empty).
  ZEPResult Begin(const char* path, const std::string& metaPath) noexcept;
  ZEPResult WriteGraph(IZEPGraph* graph, IZEPPropertyManager* manager) noexcept;
  // The meta document before the main one, so that a main document on disk always comes with the
  // meta document written for it. A failure is said as "`name`::Unable to save the document
  // (path)", with `metaName` for the meta document.
  ZEPResult Save(const Messages& messages, const char* name, const char* metaName) noexcept;

 private:
  GraphMLWriter main_;
  std::optional<GraphMLWriter> meta_;  // made only once the main writer is
  std::string path_;
  std::string metaPath_;
  IZEPXMLElement* mainRoot_ = nullptr;
  IZEPXMLElement* metaRoot_ = nullptr;
  bool withMeta_ = false;
};

}  // namespace zep::graphml

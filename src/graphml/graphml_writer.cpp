/*
 * Builds XML documents from the graph model and saves them. A writer first fixes its root and its
 * keys, then appends graphs with their data, nodes, ports and edges in document order, and is
 * saved last. A pair drives one writer for main values and one for meta values over the same
 * graphs; a subgraph node opens a nested pair of its own. Nested pairs share the set of claimed
 * paths, which keeps two documents of one save off the same file, and the list of staged files.
 * Staged files replace their targets together in a commit, or are deleted.
 */
#include "graphml/graphml_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "foundation/guard.h"
#include "foundation/text.h"
#include "model/model_internal.h"
#include "properties/property_data_type_translator.h"
#include "properties/property_model.h"
#include "properties/value_text.h"
#include "zep/guids.h"

namespace zep::graphml {

namespace {

using NodeEnumPtr = ZEPPtr<IZEPNodeEnum>;
using EdgeEnumPtr = ZEPPtr<IZEPEdgeEnum>;

// True when the container holds an entry for the property that carries no value (left by a
// failed conversion): there is nothing to write for it.
bool HasEmptyEntry(IZEPPropertyModel* container, IZEPProperty* property) noexcept {
  // A failed conversion leaves the entry in place with kind ZEP_VALUE_NONE, so two tests are
  // needed: S_OK tells that the entry exists, the kind that it is empty. A property without an
  // entry gives false.
  ZEPPropertyValue value{};
  return container->GetPropertyValue(property, &value) == S_OK && value.valueKind == ZEP_VALUE_NONE;
}

// The file system's name of a document path: the host reads both separators as "/".
std::string FileSystemPath(std::string path) {
  // For example "docs\sub\a.graphml" becomes "docs/sub/a.graphml". Without this, a platform that
  // takes a backslash as an ordinary character would look for one file with that whole name.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

// Collects what a document needs in order: the message sink, the XML parser, an empty document for
// the builder, the model and its property manager. The first step that fails ends the sequence and
// its code goes to `result`, so a writer may be used only after that code was checked.
GraphMLWriter::GraphMLWriter(IZEPContext* context, IZEPGraphModel* model, const char* name, ZEPResult* result) noexcept
    : context_(context) {
  const ZEPResult constructed = Guard([&]() -> ZEPResult {
    name_ = OrEmpty(name);
    // Without a sink the writer stays silent and goes on.
    messages_ = Messages::Of(context_);

    // The name and the messages are set before this first step that can fail, so that its message
    // already has a prefix and a place to go.
    ZEPResult step = Query(context_, GUID_53728FD3, parser_);
    if (ZEPFailed(step)) {
      messages_.Message(0, "%s::Unable to get XML parser from the context.", name_.c_str());
      return step;
    }
    ZEPPtr<IZEPXMLDocument> document;
    step = parser_->CreateDocument(document.GetAddressOf());
    // A success code without an object counts as a failure here, because the builder is given the
    // pointer right after.
    if (ZEPSucceeded(step) && !document) step = E_UNEXPECTED;
    if (ZEPFailed(step)) {
      messages_.Message(0, "%s::Unable to create an empty XML document.", name_.c_str());
      return step;
    }
    builder_.Reset(document.Get());
    // The model passed in wins over the one the context holds. A host may keep several models, and
    // the context is asked only when none was given.
    ZEPPtr<IZEPGraphModel> found = ZEPPtr<IZEPGraphModel>::Share(model);
    if (!found) {
      step = Query(context_, GUID_D9C963FC, found);
      if (ZEPFailed(step)) return step;
    }
    model_ = found.Get();
    return QueryObject(found.Get(), GUID_A37D412B, manager_);
  });
  if (result != nullptr) *result = constructed;
}

GraphMLWriter::~GraphMLWriter() = default;

// Hands out the root that BeginDocument set; callers append their graphs to it. Before that call
// there is no root, and the answer is a failure even if the document itself reports success with a
// null element.
ZEPResult GraphMLWriter::GetRoot(IZEPXMLElement** root) const noexcept {
  if (!ResetOut(root)) return E_POINTER;
  IZEPXMLDocument* document = builder_.Document();
  if (document == nullptr) return E_UNEXPECTED;
  const ZEPResult result = document->GetRootElement(root);
  if (ZEPSucceeded(result) && *root == nullptr) return E_UNEXPECTED;
  return result;
}

// Without staging the document goes straight to its own path. With staging it goes to a new file
// beside the others of this save, and the target is touched only by StagedFiles::Commit. The empty
// path test refuses a writer whose BeginDocument has not run.
ZEPResult GraphMLWriter::Save() noexcept {
  IZEPXMLDocument* document = builder_.Document();
  if (document == nullptr || path_.empty()) return E_UNEXPECTED;
  if (staged_ == nullptr) return document->SaveFile(path_.c_str());
  return Guard([&]() -> ZEPResult {
    // A directory in the way would only be found by the rename, after other documents moved.
    std::error_code error;
    // The error code overload reports a missing target as "not a directory" instead of throwing,
    // so a first save to a new path passes this test.
    if (std::filesystem::is_directory(FileSystemPath(path_), error)) return E_INVALIDARG;
    std::string staged = staged_->NewPath(directory_, FileName(path_));
    const ZEPResult result = document->SaveFile(staged.c_str());
    if (ZEPFailed(result)) {
      // A failed save may leave a partial file. It is not in the staged list yet, so Discard would
      // not find it and it has to be removed here.
      std::filesystem::remove(FileSystemPath(staged), error);
      return result;
    }
    // Added only after the file was written completely: what the list holds is what Commit moves
    // over the targets.
    staged_->Add(std::move(staged), path_);
    return result;
  });
}

// ---------------------------------------------------------------------------------------------
// Staged documents

StagedFiles::~StagedFiles() { Discard(); }

// The name is made of the directory, a dot, the file name, the session number and a running
// number. For "a.graphml" in "docs", with session 77 and a first call, it is
// "docs/.a.graphml.staged-77-0", and the next call ends in "-1". The atomic counter gives threads
// of one process different names.
std::string StagedFiles::NewPath(const std::string& directory, std::string_view fileName) {
  static std::atomic<std::uint64_t> counter{0};
  // The random part keeps saves of other processes into the same directory apart.
  static const std::uint64_t session = std::random_device{}() ^
                                       static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string path = directory;
  path += "/.";
  path += fileName;
  path += ".staged-";
  path += DecimalText(session).c_str();
  path += '-';
  path += DecimalText(counter.fetch_add(1)).c_str();
  return path;
}

// Both paths are kept in the file system's form, so that Commit and Discard work on the names
// under which the files are found.
void StagedFiles::Add(std::string staged, std::string target) {
  entries_.push_back(StagedFile{FileSystemPath(std::move(staged)), FileSystemPath(std::move(target))});
}

// Replaces the targets of the whole set in one step, with a journal derived from the main
// document's path. ZEPGraphMLRW looks for the journal under that same path, with its separators
// converted the same way, before the next read or write; the two derivations must stay alike.
bool StagedFiles::Commit(const std::string& mainDocument, std::string& problem) noexcept {
  const bool replaced = Guard([&]() -> ZEPResult {
                          return ReplaceFileSet(FileSetJournal(FileSystemPath(mainDocument)), entries_, problem) ? S_OK : E_FAIL;
                        }) == S_OK;
  if (!replaced) {
    // Once the set was not replaced, the staged files have no further use. `problem` is left for
    // the caller to report.
    Discard();
    return false;
  }
  // The entries must go, or the destructor's Discard would still work through a set that has been
  // committed.
  entries_.clear();
  return true;
}

// Runs from the destructor as well, so a save that returns early on a failure leaves its staged
// files to this loop. Errors are ignored per file: one that cannot be removed does not keep the
// others from being tried.
void StagedFiles::Discard() noexcept {
  for (const StagedFile& entry : entries_) {
    std::error_code ignored;
    std::filesystem::remove(entry.staged, ignored);
  }
  entries_.clear();
}

// ---------------------------------------------------------------------------------------------
// Root and keys

ZEPResult GraphMLWriter::BeginDocument(const char* path, bool isMeta) noexcept {
  // Starts the document: root element, attributes, then the declared keys. SetClaimedPaths must
  // have been called before, since the path is entered in that set here. The key tables filled
  // here are what every later value is matched against, so graphs can be written only afterwards.
  if (path == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const char* tag = isMeta ? "metaxml" : "graphml";
    IZEPXMLElement* root = nullptr;
    ZEPResult result = builder_.Create(tag, &root);
    if (ZEPFailed(result)) {
      messages_.Report("%s::Unable to create %s element for document", name_.c_str(), tag);
      return result;
    }
    path_ = path;
    directory_ = WriterDirectory(path_);
    // Claimed before any content is written, so that a subgraph node inside this document which
    // refers back to it is refused by SubgraphPaths instead of recursing.
    claimed_->insert(DocumentKey(path_));

    const std::string fileName(FileName(path_));
    result = XmlBuilder::Set(root, "name", fileName.c_str());
    if (ZEPFailed(result)) {
      messages_.Message(0, "%s::Unable to add attributes to the 'graphml' element in the document", name_.c_str());
      return result;
    }
    result = builder_.Document()->SetRootElement(root);
    if (ZEPFailed(result)) {
      messages_.Message(0, "%s::Unable to set the root element for the document", name_.c_str());
      return result;
    }
    result = XmlBuilder::Set(root, "version", kVersion);
    if (ZEPFailed(result)) {
      messages_.Message(0, "%s::Unable to set the version of the document", name_.c_str());
      return result;
    }
    // These tables belong together: the full name table, the property id table and both slot lists
    // hold positions in keys_. Clearing one without the others would let values point at keys of
    // an earlier document.
    keys_.clear();
    keysByFullName_.clear();
    keysByPropertyId_.clear();
    slots_[0].clear();
    slots_[1].clear();
    result = CollectKeys(isMeta);
    if (ZEPFailed(result)) return result;
    return WriteKeys(root);
  });
}

// Declares one key for each property whose storage matches this document and whose namespace is
// not internal. The result is the end code of the walk rather than S_OK, so callers should test it
// with ZEPFailed.
ZEPResult GraphMLWriter::CollectKeys(bool isMeta) {
  ZEPPtr<IZEPPropertyEnum> properties;
  ZEPResult result = manager_ ? manager_->EnumNamespaceProperties("all", true, properties.GetAddressOf()) : E_POINTER;
  if (ZEPSucceeded(result) && !properties) result = E_UNEXPECTED;
  if (ZEPFailed(result)) {
    messages_.Notice("%s::Unable to get property manager for model!", name_.c_str());
    return result;
  }
  const std::uint32_t storage = isMeta ? ZEP_STORAGE_META : ZEP_STORAGE_MAIN;
  IZEPProperty* property = nullptr;
  for (result = properties->GetFirst(&property); result == S_OK; result = properties->GetNext(&property)) {
    if (property->GetStorage() != storage) continue;
    const char* nameSpace = OrEmpty(property->GetNamespace());
    if (IsInternalNamespace(nameSpace)) continue;
    const std::string_view fullName = OrEmpty(property->GetFullName());
    // The first property of a full name gets the key; a later one with the same full name is
    // passed over, so that a name is declared once.
    if (keysByFullName_.find(fullName) != keysByFullName_.end()) continue;
    Key key;
    key.id = isMeta ? "meta" : "d";
    // The number is the key's position in keys_, taken before it is added. The third key of a main
    // document is "d2", that of a meta document "meta2". GraphmlReader finds ids of this form, one
    // prefix and a decimal number, by their number.
    key.id += DecimalText(keys_.size()).c_str();
    key.name = OrEmpty(property->GetName());
    key.nameSpace = nameSpace;
    key.dataType = property->GetDataType();
    const std::size_t index = keys_.size();
    keys_.push_back(std::move(key));
    keysByFullName_.emplace(std::string(fullName), index);
    const std::int32_t id = property->GetId();
    if (id >= 0) {
      const auto slot = static_cast<std::size_t>(id);
      // A direct table from property id to key position, with -1 for ids without a key. If the
      // first key belongs to property 7, the table grows to 8 entries: 0 to 6 hold -1 and entry 7
      // holds 0.
      if (slot >= keysByPropertyId_.size()) keysByPropertyId_.resize(slot + 1, -1);
      keysByPropertyId_[slot] = static_cast<std::int32_t>(index);
    }
  }
  return result;
}

// Writes the declarations in the order of keys_, before any graph is appended, so they stand ahead
// of the data that refers to them.
ZEPResult GraphMLWriter::WriteKeys(IZEPXMLElement* root) {
  ZEPPtr<IZEPPropertyDataTypeTranslator> translator;
  const ZEPResult made = CreatePropertyDataTypeTranslator(translator.GetAddressOf());
  if (ZEPFailed(made)) return made;
  for (const Key& key : keys_) {
    IZEPXMLElement* element = nullptr;
    const ZEPResult created = builder_.Create("key", &element);
    if (ZEPFailed(created)) return created;
    std::int32_t code = key.dataType;
    // "node_type" is declared as a string whatever type its property has, and so is a property
    // whose type is not set.
    if (key.name == "node_type" || code == ZEP_DATA_TYPE_UNSET) code = ZEP_DATA_TYPE_STRING;
    // A code without a name (none is known to the translator) is declared as text.
    const char* typeName = translator->GetTypeName(code);
    const SplitType type = SplitTypeName(typeName != nullptr ? typeName : "string");
    // A key keeps the attributes that could be set.
    XmlBuilder::Set(element, "id", key.id.c_str());
    XmlBuilder::Set(element, "attr.name", key.name.c_str());
    XmlBuilder::Set(element, "attr.type", type.type.c_str());
    if (type.isUnsigned) XmlBuilder::Set(element, "qualifier", "unsigned");
    // A namespace without a domain gets no "for" attribute; its "namespace" attribute is still
    // written.
    if (const char* domain = KeyDomain(key.nameSpace)) XmlBuilder::Set(element, "for", domain);
    XmlBuilder::Set(element, "namespace", key.nameSpace.c_str());
    const ZEPResult appended = XmlBuilder::Append(root, element);
    if (ZEPFailed(appended)) return appended;
  }
  // The end code of the walk over the properties.
  return S_FALSE;
}

// Position of the property's key in keys_, or -1 when this document declares none for it. The
// bounds test covers properties whose id lies beyond the table, such as those registered after the
// keys were collected.
std::int32_t GraphMLWriter::KeyIndexOf(IZEPProperty* property) const noexcept {
  const std::int32_t id = property->GetId();
  if (id < 0 || static_cast<std::size_t>(id) >= keysByPropertyId_.size()) return -1;
  return keysByPropertyId_[static_cast<std::size_t>(id)];
}

// ---------------------------------------------------------------------------------------------
// Graphs, nodes, ports, edges

ZEPResult GraphMLWriter::WriteGraph(IZEPGraph* graph, IZEPPropertyManager* manager, IZEPXMLElement* parent,
                                    bool isMeta) noexcept {
  // In the meta document a missing graph or parent just means nothing to write, and S_FALSE does
  // not count as a failure. In the main document a missing graph is an error.
  if (isMeta && (graph == nullptr || parent == nullptr)) return S_FALSE;
  if (graph == nullptr || manager == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    IZEPXMLElement* element = nullptr;
    ZEPResult result = builder_.Create("graph", &element);
    if (ZEPFailed(result)) {
      messages_.Error("%s::Unable to create a 'graph' element in the document", name_.c_str());
      return result;
    }
    // Appended before its contents, so that the whole document is built in order; a failure
    // fails the whole document, which is then not saved.
    result = XmlBuilder::Append(parent, element);
    if (ZEPSucceeded(result)) result = XmlBuilder::Set(element, "id", OrEmpty(graph->GetName()));
    if (ZEPSucceeded(result)) result = XmlBuilder::Set(element, "edgedefault", "directed");
    if (ZEPFailed(result)) return result;
    // The order is the graph's own data, then its nodes, then its edges. The first failure ends
    // the graph; the elements appended so far stay in the tree, so the caller must not save this
    // document.
    result = WriteGraphData(graph, element);
    if (ZEPFailed(result)) return result;

    NodeEnumPtr nodes;
    result = graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
    if (ZEPFailed(result)) return result;
    IZEPNode* node = nullptr;
    for (result = nodes->GetFirst(&node); result == S_OK; result = nodes->GetNext(&node)) {
      // For a subgraph node of the main document this call also writes and saves the nested
      // documents before it returns.
      const ZEPResult written = WriteNode(node, manager, element, isMeta);
      if (ZEPFailed(written)) {
        messages_.Error("%s::Error while translating node(%s)", name_.c_str(), OrEmpty(node->GetGraphmlId()));
        return written;
      }
    }
    if (ZEPFailed(result)) return result;

    EdgeEnumPtr edges;
    result = graph->CreateInstance(&GUID_F380EC33, edges.PutVoid());
    if (ZEPFailed(result)) return result;
    IZEPEdge* edge = nullptr;
    for (result = edges->GetFirst(&edge); result == S_OK; result = edges->GetNext(&edge)) {
      const ZEPResult written = WriteEdge(edge, element, isMeta);
      if (ZEPFailed(written)) {
        messages_.Error("%s::Error while translating edge(%s)", name_.c_str(), OrEmpty(edge->GetGraphmlId()));
        return written;
      }
    }
    // The walk ends with a positive code that only says there are no more edges, so it is turned
    // into S_OK.
    return ZEPFailed(result) ? result : S_OK;
  });
}

ZEPResult GraphMLWriter::WriteGraphData(IZEPGraph* graph, IZEPXMLElement* element) {
  ZEPPtr<IZEPPropertyEnum> properties;
  ZEPResult result = graph->EnumProperties(properties.GetAddressOf());
  if (ZEPFailed(result)) return result;
  // pending_ is one scratch list for graphs, nodes and edges. It is filled and then written out
  // before the next element starts, so each filler has to clear it first. Nested subgraph
  // documents have writers, and so lists, of their own.
  pending_.clear();
  IZEPProperty* property = nullptr;
  for (result = properties->GetFirst(&property); result == S_OK; result = properties->GetNext(&property)) {
    if (IsInternalNamespace(OrEmpty(property->GetNamespace()))) continue;
    // A graph property goes to the document that declares its key.
    if (const std::int32_t key = KeyIndexOf(property); key >= 0) pending_.push_back(Pending{key, property, false, {}});
  }
  const ZEPResult written = WritePending(graph, element);
  return ZEPFailed(written) ? written : result;
}

// Three kinds of answer: 0 or more is the key's position, -1 means the value does not belong in
// this document, and -2 means it belongs here but has no key. Callers skip a -1 and stop at a -2,
// so the two must stay distinct.
std::int32_t GraphMLWriter::SlotOf(IZEPProperty* property, bool isMeta) const {
  const std::int32_t key = KeyIndexOf(property);
  // A property with a key was found to be of no internal namespace when the keys were collected.
  if (key < 0 && IsInternalNamespace(OrEmpty(property->GetNamespace()))) return -1;
  // Here everything that is not meta storage counts as main, so a main value without a declared
  // key comes out as -2 rather than being skipped.
  if ((property->GetStorage() == ZEP_STORAGE_META) != isMeta) return -1;
  return key >= 0 ? key : -2;
}

// Remembers SlotOf per property id, since the same few properties recur on node after node. Main
// and meta answers differ, hence two lists. A property with a negative id cannot index a list and
// is worked out each time. The remembered answers hold until BeginDocument clears them.
std::int32_t GraphMLWriter::KeptSlotOf(IZEPProperty* property, bool isMeta) {
  const std::int32_t id = property->GetId();
  if (id < 0) return SlotOf(property, isMeta);
  std::vector<std::int32_t>& slots = slots_[isMeta ? 1 : 0];
  const auto at = static_cast<std::size_t>(id);
  if (at >= slots.size()) slots.resize(at + 1, kUnknownSlot);
  if (slots[at] == kUnknownSlot) slots[at] = SlotOf(property, isMeta);
  return slots[at];
}

ZEPResult GraphMLWriter::WriteValues(IZEPPropertyModel* container, IZEPXMLElement* element, bool isMeta,
                                     bool requireKey) {
  // When the container's value store can be reached directly, its records are read without an
  // enumerator and a second look-up per value. The loop below is the general way and has to choose
  // the same values and give the same results.
  if (const ZEPPropertyModel* values = ValuesOf(container)) {
    return WriteStoredValues(*values, container, element, isMeta, requireKey);
  }
  ZEPPtr<IZEPPropertyEnum> properties;
  ZEPResult result = container->EnumProperties(properties.GetAddressOf());
  if (ZEPFailed(result)) return result;
  pending_.clear();
  IZEPProperty* property = nullptr;
  for (result = properties->GetFirst(&property); result == S_OK; result = properties->GetNext(&property)) {
    const std::int32_t key = SlotOf(property, isMeta);
    if (key == -1) continue;
    if (key < 0) {
      // Nodes are written with `requireKey` and fail here. Edges are not: their walk ends at the
      // first value without a key, what was gathered before it is still written, and what follows
      // is left out.
      if (requireKey) return E_UNEXPECTED;
      result = S_OK;
      break;
    }
    pending_.push_back(Pending{key, property, false, {}});
  }
  const ZEPResult written = WritePending(container, element);
  return ZEPFailed(written) ? written : result;
}

// Same outcome as the enumerator loop in WriteValues, but each Pending carries its record, so that
// WriteData can format it without asking the container again. Without a property manager nothing
// is gathered and the result is S_FALSE.
ZEPResult GraphMLWriter::WriteStoredValues(const ZEPPropertyModel& values, IZEPPropertyModel* container,
                                           IZEPXMLElement* element, bool isMeta, bool requireKey) {
  IZEPPropertyManager* manager = values.GetPropertyManager();
  pending_.clear();
  // The end code of a walk over the values, as the enumerator gives it.
  ZEPResult result = S_FALSE;
  bool walking = true;
  values.ForEachValue([&](std::int32_t id, const ZEPPropertyValue& record) {
    // The callback has no way to end the walk, so after a value without a key the remaining calls
    // return at once.
    if (!walking || manager == nullptr) return;
    IZEPProperty* property = nullptr;
    // An id that the manager no longer knows is skipped, as the enumerator skips it.
    if (manager->FindPropertyById(id, &property) != S_OK || property == nullptr) return;
    const std::int32_t key = KeptSlotOf(property, isMeta);
    if (key == -1) return;
    if (key < 0) {
      result = requireKey ? E_UNEXPECTED : S_OK;
      walking = false;
      return;
    }
    pending_.push_back(Pending{key, property, true, record});
  });
  // Returned before WritePending, so a node with an undeclared value gets none of its data
  // elements.
  if (result == E_UNEXPECTED) return result;
  const ZEPResult written = WritePending(container, element);
  return ZEPFailed(written) ? written : result;
}

ZEPResult GraphMLWriter::WritePending(IZEPPropertyModel* container, IZEPXMLElement* element) {
  // In key order rather than in the order of property ids, which depends on the order in which a
  // session happened to register its properties: saving a model that was read gives the same
  // document again.
  std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) { return a.key < b.key; });
  // If property 12 has key 0 and property 5 has key 3, the walk by id may gather 5 first, yet "d0"
  // is written before "d3". The first value that fails ends the list.
  for (const Pending& item : pending_) {
    const ZEPResult written = WriteData(item.property, keys_[static_cast<std::size_t>(item.key)], container, element,
                                        item.hasRecord ? &item.record : nullptr);
    if (ZEPFailed(written)) return written;
  }
  return S_OK;
}

// Turns a stored record into text. A text value is handed out as it lies in the record; other
// kinds are formatted into textBuffer_, which the next call overwrites, so the caller must use the
// text before formatting another value.
ZEPResult GraphMLWriter::FormatRecord(IZEPProperty* property, const ZEPPropertyValue& record, const char** text) {
  const std::int32_t dataType = property->GetDataType();
  const std::uint32_t kind = ValueKindOf(dataType);
  // A record whose kind does not fit the property's declared type is refused, because reading it
  // as that type would take the wrong member. An empty record ends here too, and WriteData then
  // recognizes it by its kind.
  if (kind == ZEP_VALUE_NONE || record.valueKind != kind) return E_UNEXPECTED;
  if (kind == ZEP_VALUE_TEXT) {
    *text = OrEmpty(record.text);
    return S_OK;
  }
  const ZEPResult formatted = FormatValueText(dataType, record, textBuffer_);
  if (ZEPSucceeded(formatted)) *text = textBuffer_.c_str();
  return formatted;
}

ZEPResult GraphMLWriter::WriteData(IZEPProperty* property, const Key& key, IZEPPropertyModel* container,
                                   IZEPXMLElement* element, const ZEPPropertyValue* record) {
  // Such a value gets no data element even though its key is declared.
  if (IsDerivedName(key.name)) return S_OK;
  const char* text = nullptr;
  // The container's GetPropertyValueText finds the same property by the key's names.
  ZEPResult result = record != nullptr ? FormatRecord(property, *record, &text)
                                       : container->GetPropertyValueText(key.nameSpace.c_str(), key.name.c_str(), &text);
  if (ZEPFailed(result)) {
    // An empty entry is no failure: for a text property with a ZEP_VALUE_NONE record, FormatRecord
    // gives E_UNEXPECTED, and this line turns it into S_OK with nothing written. Other failures go
    // back to the caller, and a value not found does so without a message of its own.
    if (record != nullptr ? record->valueKind == ZEP_VALUE_NONE : HasEmptyEntry(container, property)) return S_OK;
    if (result != ZEP_E_NOT_FOUND) {
      messages_.Message(0, "Error getting property (%s) in namespace (%s)", key.name.c_str(), key.nameSpace.c_str());
    }
    return result;
  }
  // Appended first, so that the element is made in its place; a failure fails the whole
  // document, which is then not saved.
  IZEPXMLElement* data = nullptr;
  result = builder_.Create("data", &data);
  if (ZEPSucceeded(result)) result = XmlBuilder::Append(element, data);
  if (ZEPSucceeded(result)) result = XmlBuilder::Set(data, "key", key.id.c_str());
  if (ZEPSucceeded(result)) result = XmlBuilder::SetText(data, OrEmpty(text));
  return result;
}

// Writes the id and the values for both kinds of document; ports and the subgraph belong to the
// main document alone. A node without a GraphML id fails, since edges name their ends by that id.
ZEPResult GraphMLWriter::WriteNode(IZEPNode* node, IZEPPropertyManager* manager, IZEPXMLElement* parent,
                                   bool isMeta) {
  IZEPXMLElement* element = nullptr;
  ZEPResult result = builder_.Create("node", &element);
  if (ZEPFailed(result)) return result;
  const char* graphmlId = node->GetGraphmlId();
  if (graphmlId == nullptr) return ZEP_E_NOT_FOUND;
  // In place from the start (see WriteData).
  result = XmlBuilder::Append(parent, element);
  if (ZEPFailed(result)) return result;
  result = XmlBuilder::Set(element, "id", graphmlId);
  if (ZEPFailed(result)) return result;
  result = WriteValues(node, element, isMeta, true);
  if (ZEPFailed(result)) return result;
  if (!isMeta) {
    const auto inputs = static_cast<std::int32_t>(node->GetInputPortCount());
    // WritePort returns nothing: a port that fails is reported or left out, and the node still
    // counts as written.
    for (std::int32_t index = 0; index < inputs; ++index) WritePort(ZEP_PORT_INPUT, index, node, element);
    const auto outputs = static_cast<std::int32_t>(node->GetOutputPortCount());
    for (std::int32_t index = 0; index < outputs; ++index) WritePort(ZEP_PORT_OUTPUT, index, node, element);
    const char* type = node->GetType();
    if (type != nullptr && std::string_view(type) == kSubgraphType) {
      // Called from the main writer only, because the nested pair produces both the main and the
      // meta document of the subgraph. A second call from the meta writer would find those paths
      // claimed already.
      result = WriteSubgraph(node, manager);
      if (ZEPFailed(result)) return result;
    }
  }
  return S_OK;
}

// The index is also the "offset" attribute, so the third input port is written with type "input"
// and offset "2". The element is appended last, once all its attributes are set, unlike the other
// content elements.
void GraphMLWriter::WritePort(std::uint32_t direction, std::int32_t index, IZEPNode* node, IZEPXMLElement* element) {
  const bool input = direction == ZEP_PORT_INPUT;
  const DecimalText offset(static_cast<std::uint64_t>(index));
  IZEPXMLElement* port = nullptr;
  if (ZEPFailed(builder_.Create("port", &port))) {
    if (input) {
      messages_.Error("%s::Error while creating port element(%s)", name_.c_str(), offset.c_str());
    } else {
      messages_.Error("%s::Error while creating port element", name_.c_str());
    }
    return;
  }
  IZEPPort* source = input ? node->GetInputPort(index) : node->GetOutputPort(index);
  // The element made above has not been appended yet, so returning here leaves no empty port in
  // the node.
  if (source == nullptr) {
    if (input) {
      messages_.Error("GraphMLWriter: Port not found");
    } else {
      messages_.Error("GraphMLWriter: Output Port not found");
    }
    return;
  }
  ZEPResult result = XmlBuilder::Set(port, "name", OrEmpty(source->GetName()));
  if (ZEPSucceeded(result)) result = XmlBuilder::Set(port, "type", input ? "input" : "output");
  if (ZEPSucceeded(result)) result = XmlBuilder::Set(port, "offset", offset.c_str());
  if (ZEPSucceeded(result)) result = XmlBuilder::Set(port, "data_type", OrEmpty(source->GetDataType()));
  // A port that cannot be written completely is left out; the node goes on.
  if (ZEPSucceeded(result)) XmlBuilder::Append(element, port);
}

// In the meta document an edge has only its id and its meta values; the ends are in the main
// document.
ZEPResult GraphMLWriter::WriteEdge(IZEPEdge* edge, IZEPXMLElement* parent, bool isMeta) {
  IZEPNode* source = edge->GetSourceNode();
  IZEPNode* target = edge->GetTargetNode();
  // An edge without both ends is not written.
  if (!isMeta && (source == nullptr || target == nullptr)) return S_OK;
  IZEPXMLElement* element = nullptr;
  ZEPResult result = builder_.Create("edge", &element);
  if (ZEPFailed(result)) return result;
  // In place from the start (see WriteData).
  result = XmlBuilder::Append(parent, element);
  if (ZEPFailed(result)) return result;
  // Edge number 12 becomes "e12". Main and meta documents build the id the same way, which is what
  // lets the two descriptions of an edge be matched.
  std::string id = "e";
  id += DecimalText(edge->GetId()).c_str();
  result = XmlBuilder::Set(element, "id", id.c_str());
  if (ZEPFailed(result)) return result;
  if (!isMeta) {
    const DecimalText sourceOffset(edge->GetSourcePortIndex());
    const DecimalText targetOffset(edge->GetTargetPortIndex());
    // The port name is made from the index, not from the port's own name: source port 2 gives
    // sourceport "output_port_2" and sourceoffset "2".
    const std::string sourcePort = std::string("output_port_") + sourceOffset.c_str();
    const std::string targetPort = std::string("input_port_") + targetOffset.c_str();
    result = XmlBuilder::Set(element, "source", OrEmpty(source->GetGraphmlId()));
    if (ZEPSucceeded(result)) result = XmlBuilder::Set(element, "sourceport", sourcePort.c_str());
    if (ZEPSucceeded(result)) result = XmlBuilder::Set(element, "sourceoffset", sourceOffset.c_str());
    if (ZEPSucceeded(result)) result = XmlBuilder::Set(element, "target", OrEmpty(target->GetGraphmlId()));
    if (ZEPSucceeded(result)) result = XmlBuilder::Set(element, "targetport", targetPort.c_str());
    if (ZEPSucceeded(result)) result = XmlBuilder::Set(element, "targetoffset", targetOffset.c_str());
    if (ZEPFailed(result)) return result;
  }
  return WriteValues(edge, element, isMeta, false);
}

// ---------------------------------------------------------------------------------------------
// Subgraph documents

ZEPResult GraphMLWriter::SubgraphPaths(const std::string& reference, const char* nodeId, std::string& path,
                                       std::string& metaPath) const {
  // Works out where a subgraph's documents go, or refuses with ZEP_E_INVALID_DATA. The refusal
  // travels up through the node and graph, so it fails the enclosing save. Nothing is claimed
  // here; that happens in BeginDocument.
  if (!IsConfinedReference(reference)) {
    messages_.Error("%s::Subgraph reference (%s) of node (%s) leaves the directory (%s) of the document; nothing "
                    "is written for it",
                    name_.c_str(), reference.c_str(), nodeId, directory_.c_str());
    return ZEP_E_INVALID_DATA;
  }
  // The reference is taken relative to this document's directory: "sub/b.graphml" in a document
  // under "docs" gives "docs/sub/b.graphml".
  path = directory_ + "/" + reference;
  metaPath = GetMetaPath(path);
  // Without an extension of its own the meta path would be cut from the directory's name.
  if (!metaPath.empty() && reference.find('.') == std::string::npos) {
    messages_.Error("%s::Subgraph reference (%s) of node (%s) has no extension, so its meta document would "
                    "leave the directory (%s); nothing is written for it",
                    name_.c_str(), reference.c_str(), nodeId, directory_.c_str());
    return ZEP_E_INVALID_DATA;
  }
  const ClaimedPaths& claims = *claimed_;
  const std::string key = DocumentKey(path);
  const std::string metaKey = metaPath.empty() ? std::string() : DocumentKey(metaPath);
  // Covers a subgraph that refers to an enclosing document as well as two nodes that name the same
  // file. An empty meta path stands for no meta document and is not compared.
  if (claims.count(key) != 0 || (!metaKey.empty() && claims.count(metaKey) != 0)) {
    messages_.Error("%s::Subgraph reference (%s) of node (%s) names a document that this save writes already; "
                    "nothing is written for it",
                    name_.c_str(), reference.c_str(), nodeId);
    return ZEP_E_INVALID_DATA;
  }
  return S_OK;
}

ZEPResult GraphMLWriter::WriteSubgraph(IZEPNode* node, IZEPPropertyManager* manager) {
  const char* text = nullptr;
  // A node without a reference is not an error: it is written as a plain node and its graph gets
  // no document.
  if (ZEPFailed(node->GetPropertyValueText(kSubgraphNamespace, kSubgraphReference, &text)) || text == nullptr) {
    return S_OK;
  }
  // A node without its graph has no document to write: the file it names stays as it is.
  IZEPGraph* subgraph = node->GetSubgraph();
  if (subgraph == nullptr) return S_OK;

  std::string path;
  std::string metaPath;
  ZEPResult result = SubgraphPaths(text, OrEmpty(node->GetGraphmlId()), path, metaPath);
  if (ZEPFailed(result)) return result;
  // The nested pair shares this save's claims and staging list. As it is saved before this
  // returns, documents nested deepest are staged first and the outermost main document last.
  DocumentPair documents(context_, model_, claimed_, staged_, &result);
  if (ZEPSucceeded(result)) result = documents.Begin(path.c_str(), metaPath);
  if (ZEPSucceeded(result)) result = documents.WriteGraph(subgraph, manager);
  if (ZEPSucceeded(result)) result = documents.Save(messages_, name_.c_str(), name_.c_str());
  return ZEPFailed(result) ? result : S_OK;
}

// ---------------------------------------------------------------------------------------------
// Document pairs

DocumentPair::DocumentPair(IZEPContext* context, IZEPGraphModel* model, ClaimedPaths* claimed, StagedFiles* staged,
                           ZEPResult* result) noexcept
    : main_(context, model, "GraphMLWriter", result) {
  // `result` must not be null, as it is read here to see whether the main writer was made. The
  // meta writer is made only after that, and at this stage its failure fails the pair.
  if (ZEPFailed(*result)) return;
  *result = Guard([&]() -> ZEPResult {
    ZEPResult made = S_OK;
    meta_.emplace(context, model, "MetaXMLWriter", &made);
    return made;
  });
  if (ZEPFailed(*result)) return;
  for (GraphMLWriter* writer : {&main_, &*meta_}) {
    // Both writers need the claims before Begin, because BeginDocument enters its path there.
    writer->SetClaimedPaths(claimed);
    writer->SetStaging(staged);
  }
}

// Starts the main document first, since its failure ends the pair. An empty `metaPath` means that
// no meta document is wanted.
ZEPResult DocumentPair::Begin(const char* path, const std::string& metaPath) noexcept {
  ZEPResult result = main_.BeginDocument(path, false);
  if (ZEPFailed(result)) return result;
  result = Guard([&]() -> ZEPResult {
    path_ = path;
    metaPath_ = metaPath;
    return S_OK;
  });
  if (ZEPFailed(result)) return result;
  // Without its start the meta document is left out; the main document does not need it.
  withMeta_ = !metaPath_.empty() && ZEPSucceeded(meta_->BeginDocument(metaPath_.c_str(), true)) &&
              ZEPSucceeded(meta_->GetRoot(&metaRoot_));
  return main_.GetRoot(&mainRoot_);
}

ZEPResult DocumentPair::WriteGraph(IZEPGraph* graph, IZEPPropertyManager* manager) noexcept {
  const ZEPResult written = main_.WriteGraph(graph, manager, mainRoot_, false);
  if (ZEPFailed(written)) return written;
  // The main document decides the result. One failed graph drops the whole meta document,
  // including the graphs already in it, because Save looks at withMeta_ and a partly written
  // document must not be saved.
  if (withMeta_ && ZEPFailed(meta_->WriteGraph(graph, manager, metaRoot_, true))) withMeta_ = false;
  return written;
}

// The meta document goes first, and if it cannot be saved the main document is not saved either.
// `name` and `metaName` only start the messages; a nested pair passes the enclosing writer's name
// for both.
ZEPResult DocumentPair::Save(const Messages& messages, const char* name, const char* metaName) noexcept {
  if (withMeta_) {
    const ZEPResult saved = meta_->Save();
    if (ZEPFailed(saved)) {
      messages.Error("%s::Unable to save the document (%s)", metaName, metaPath_.c_str());
      return saved;
    }
  }
  const ZEPResult saved = main_.Save();
  if (ZEPFailed(saved)) messages.Error("%s::Unable to save the document (%s)", name, path_.c_str());
  return saved;
}

}  // namespace zep::graphml

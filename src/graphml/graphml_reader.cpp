/*
 * Turns GraphML documents into graphs of a model. Loading parses the document, clears the model
 * unless it is to be kept, and indexes the declared keys that later data elements name by id.
 * Graphs are read after that, each in the order values, nodes, edges, and nodes and edges are
 * recorded by id so that edges and the meta document find them again. A second reader takes the
 * meta document and looks into the first one's records; a subgraph node opens a nested reader
 * linked to this one, through which circular references are noticed.
 */
#include "graphml/graphml_reader.h"

#include <algorithm>
#include <set>
#include <string>

#include "foundation/guard.h"
#include "foundation/text.h"
#include "model/model_internal.h"
#include "properties/property_data_type_translator.h"
#include "properties/value_text.h"
#include "zep/guids.h"

namespace zep::graphml {

namespace {

// Character by character, without measuring either text first: the texts are short and most
// mismatches show early.
bool Equals(const char* text, const char* expected) noexcept {
  // Only text may be null, as for an attribute that is absent; expected is read without a test.
  if (text == nullptr) return false;
  // A text shorter than expected ends the loop at its own terminator. For "in" against "input" the
  // third step compares the terminator with 'p' and returns, so nothing beyond the text is read.
  for (; *expected != '\0'; ++text, ++expected) {
    if (*text != *expected) return false;
  }
  return *text == '\0';
}

// The letters before the number of an id such as "meta12", and the number; -1 for an id that is
// not one prefix and a decimal number without a leading zero (every number stands for one text).
struct KeyIdParts {
  // A view into the id that was split: it is valid only as long as that id's text.
  std::string_view prefix;
  std::int64_t number;
};
// Walks back from the end over the digits. For "meta12" digits stops at 4, length is 2, and the
// result is the prefix "meta" with the number 12. "k0" gives 0, but "k07" gives -1 because of its
// leading zero, and "12" gives -1 because it has no prefix.
KeyIdParts SplitKeyId(std::string_view id) noexcept {
  std::size_t digits = id.size();
  while (digits > 0 && id[digits - 1] >= '0' && id[digits - 1] <= '9') --digits;
  const std::size_t length = id.size() - digits;
  if (digits == 0 || length == 0 || length > 9 || (id[digits] == '0' && length > 1)) return {id, -1};
  std::int64_t number = 0;
  // The limit of nine digits above keeps the sum at 999999999 or less, so it cannot overflow.
  for (std::size_t i = digits; i < id.size(); ++i) number = number * 10 + (id[i] - '0');
  return {id.substr(0, digits), number};
}

// Up to this many ports of one direction, repeated offsets are found by a plain scan.
constexpr std::size_t kScanLimit = 32;

// Whether a port record of `offset` was read already: a scan while the records are few, then
// `seen`, filled from them on first use.
template <class Record>
bool RepeatsOffset(const std::vector<Record>& records, std::set<std::int32_t>& seen, std::int32_t offset) {
  // Expects the caller to append the record after a false answer. With 31 records the scan is
  // still used; with 32 the set is filled from them once, and from then on the insert below keeps
  // it in step with the records.
  if (records.size() < kScanLimit) {
    return std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.offset == offset; });
  }
  if (seen.empty()) {
    for (const Record& record : records) seen.insert(record.offset);
  }
  // The insert both asks and remembers: its second member is false when the offset was there
  // before.
  return !seen.insert(offset).second;
}

constexpr std::uint64_t kLoadedGraphFlags = 0x30;

// The messages of finding the node or edge that a meta document element adds to; each gets the
// reader's name and then the element's id.
struct MetaItemTexts {
  const char* invalid;
  const char* noId;
  const char* notFound;
};
constexpr MetaItemTexts kMetaNodeTexts{"%s::Invalid arguments for load_node()", "%s::Unable to get node id from document",
                                       "%s::Unable to create a node interface"};
constexpr MetaItemTexts kMetaEdgeTexts{"%s::Invalid inputs in load_edge()", "%s::Unable to get edge id from document",
                                       "%s::Unable to find edge interface (%s)"};

// The object of the element's id (`id`) as `find` gives it: find(id, object).
template <class T, class Find>
ZEPResult FindMetaItem(const Messages& messages, const std::string& reader, XmlNode element, IZEPGraph* graph,
                       const MetaItemTexts& texts, Find find, const char*& id, ZEPPtr<T>& object) {
  id = nullptr;
  // The arguments are checked here for nodes and edges alike, so LoadMetaNode and LoadMetaEdge
  // pass theirs on untested.
  if (!element || graph == nullptr) {
    messages.Error(texts.invalid, reader.c_str());
    return E_INVALIDARG;
  }
  ZEPResult result = element.Attribute("id", &id);
  if (ZEPFailed(result)) {
    messages.Error(texts.noId, reader.c_str());
    return result;
  }
  result = find(id, object);
  if (ZEPFailed(result)) messages.Error(texts.notFound, reader.c_str(), id);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

GraphmlReader::GraphmlReader(IZEPContext* context, IZEPGraphModel* model, const char* name, ZEPResult* result) noexcept
    : context_(context) {
  // A constructor has no return value, so the outcome goes out through result. After a failure the
  // object exists but lacks a service, which is why the load methods test the parser, the model
  // and the manager again.
  const ZEPResult constructed = Guard([&]() -> ZEPResult {
    name_ = OrEmpty(name);
    // Without a sink the reader stays silent and goes on.
    messages_ = Messages::Of(context_);

    ZEPResult step = Query(context_, GUID_53728FD3, parser_);
    if (ZEPFailed(step)) {
      messages_.Trace(0, "%s ::Unable to get XML parser from the context.", name_.c_str());
      return step;
    }
    // The one optional service here: its result is dropped, and Progress tests the pointer before
    // each use.
    Query(context_, GUID_D222C1CE, progress_);
    // The comma expression stores the shared pointer and then yields S_OK, so both branches end in
    // a result code for the test below.
    step = model != nullptr ? (model_ = ZEPPtr<IZEPGraphModel>::Share(model), S_OK) : Query(context_, GUID_D9C963FC, model_);
    if (ZEPFailed(step)) {
      messages_.Trace(0, "%s::Unable to get the graph model interface from context.", name_.c_str());
      return step;
    }
    // The property manager is asked of the model, not of the context, so this step has to follow
    // the one that finds the model.
    step = QueryObject(model_.Get(), GUID_A37D412B, manager_);
    if (ZEPFailed(step)) {
      messages_.Trace(0, "%s::Unable to get Property Manager parser from the model.", name_.c_str());
      return step;
    }
    return S_OK;
  });
  if (result != nullptr) *result = constructed;
}

// The document is let go before the parser that made it, and the messages stay usable until near
// the end.
GraphmlReader::~GraphmlReader() {
  // The objects that the indexes hold go before the document.
  nodesRead_.Clear();
  edgesRead_.Clear();
  graphsById_.clear();
  document_.Reset();
  model_.Reset();
  parser_.Reset();
  manager_.Reset();
  progress_.Reset();
  messages_ = Messages();
  metaReader_.reset();
}

void GraphmlReader::Progress(const char* text) const noexcept {
  if (progress_) progress_->SetStatusText(text);
}

// ---------------------------------------------------------------------------------------------
// Documents and keys

ZEPResult GraphmlReader::LoadDocument(const char* path, std::uint32_t flags, bool isMeta) noexcept {
  if (path == nullptr) {
    messages_.Error("%s::Invalid file name", name_.c_str());
    return E_INVALIDARG;
  }
  // Reached with an empty service when the caller went on after a failed construction.
  if (!parser_ || !model_ || !manager_) return E_UNEXPECTED;
  return Guard([&]() -> ZEPResult {
    Progress("Initializing..");
    path_ = path;
    flags_ = flags;
    // Nested readers compare this key with the documents they are about to open, walking outwards
    // through enclosing_, so it has to be set before any graph is read.
    documentKey_ = DocumentKey(path_);
    // A meta read skips this, because it adds to objects that are recorded in the main reader.
    if (!isMeta) BeginMainRead(flags);
    document_.Reset();
    ZEPResult result = KeepLoaded(parser_->LoadFile(path, document_.GetAddressOf()));
    if (ZEPFailed(result)) {
      // A meta document that cannot be loaded is no error to report; LoadMeta turns the failure
      // into a result code of its own.
      if (!isMeta) messages_.Error("%s::Unable to load XML document (%s).", name_.c_str(), path);
      return result;
    }
    result = ParseDocument();
    if (ZEPFailed(result)) return result;
    if (!isMeta) {
      Progress("Clearing previous graph..");
      // Comes after loading and parsing, so a file that is missing or malformed leaves the model's
      // present contents alone.
      if ((flags_ & kKeepModel) == 0) model_->Clear();
    }
    const ZEPResult keys = ReadRoot(isMeta, false);
    if (ZEPFailed(keys)) return keys;

    // Only a path with a dot gets a meta reader. It is created here, on the same model, but its
    // document is not loaded until LoadMeta, when the main graphs are there to receive the values.
    if (!isMeta && path_.find('.') != std::string::npos) {
      metaPath_ = MetaPath(path_);
      ZEPResult made = S_OK;
      metaReader_ = std::make_unique<GraphmlReader>(context_, model_.Get(), "MetaXMLReader", &made);
      if (ZEPFailed(made)) {
        metaReader_.reset();
        messages_.Message(0, "%s::Creating meta file reader failed!", name_.c_str());
        // Still a success code: without a meta reader LoadGraphs reads the main document alone.
        return S_FALSE;
      }
    }
    return keys;
  });
}

ZEPResult GraphmlReader::LoadDocumentFromBuffer(const char* text, std::uint32_t flags) noexcept {
  if (text == nullptr) {
    messages_.Error("%s::Invalid file name", name_.c_str());
    return E_INVALIDARG;
  }
  if (!parser_ || !model_ || !manager_) return E_UNEXPECTED;
  return Guard([&]() -> ZEPResult {
    // A text has no place on disk, so the path is empty and no meta reader is set up.
    path_.clear();
    flags_ = flags;
    BeginMainRead(flags);
    document_.Reset();
    ZEPResult result = KeepLoaded(parser_->LoadBuffer(text, document_.GetAddressOf()));
    if (ZEPFailed(result)) {
      messages_.Error("%s::Unable to load XML document from buffer.", name_.c_str());
      return result;
    }
    result = ParseDocument();
    if (ZEPFailed(result)) return result;
    // As in LoadDocument, the model is cleared only once the new text has been parsed.
    if ((flags_ & kKeepModel) == 0) model_->Clear();
    return ReadRoot(false, true);
  });
}

void GraphmlReader::BeginMainRead(std::uint32_t flags) {
  // Decides in ConnectEdge whether the source of an edge may be looked for outside the edge's own
  // graph.
  sourceInOwnGraph_ = (flags & kSourceInOwnGraph) != 0;
  compatibility_ = false;
  nodesRead_.Clear();
  edgesRead_.Clear();
  graphsById_.clear();
  graphsByName_.clear();
}

// Makes document_ tell the truth: a success without a document becomes a failure, and a failure
// leaves no document behind. LoadGraphs relies on this when it tests document_ before anything
// else.
ZEPResult GraphmlReader::KeepLoaded(ZEPResult loaded) {
  if (ZEPSucceeded(loaded) && !document_) loaded = E_UNEXPECTED;
  if (ZEPFailed(loaded)) document_.Reset();
  return loaded;
}

ZEPResult GraphmlReader::ParseDocument() {
  const ZEPResult result = document_->Parse();
  if (ZEPFailed(result)) {
    // An unparsed document must not stay, or a later LoadGraphs would pass its test and walk it.
    document_.Reset();
    messages_.Error("%s::Parsing XML document failed!", name_.c_str());
  }
  return result;
}

// Runs in a fixed order: name, version, keys, properties. A failure in one of the first three ends
// the load; by then a main read may already have cleared and renamed the model.
ZEPResult GraphmlReader::ReadRoot(bool isMeta, bool fromBuffer) {
  IZEPXMLElement* rootElement = nullptr;
  ZEPResult result = document_->GetRootElement(&rootElement);
  if (ZEPSucceeded(result) && rootElement == nullptr) result = E_UNEXPECTED;
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to read the <graphml> tag in the document.", name_.c_str());
    return result;
  }
  const XmlNode root(rootElement);
  const char* name = nullptr;
  result = root.Attribute("name", &name);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to read the name of the graphml object.", name_.c_str());
    return result;
  }
  // With kKeepModel the model keeps its name as well as its contents, which matters for subgraph
  // documents: they are loaded into a reader that shares the outer model.
  if (!isMeta && (flags_ & kKeepModel) == 0) model_->SetName(name);

  // Stands before the reading of the keys: the compatibility step passes the root element on, and
  // whatever is changed in it there is what CaptureDataKeys then sees.
  result = CheckVersion(root, isMeta, fromBuffer);
  if (ZEPFailed(result)) return result;

  const ZEPResult keys = CaptureDataKeys(root);
  if (ZEPFailed(keys)) {
    messages_.Message(0, fromBuffer ? "%s::Reading data keys failed!" : "%s ::Reading data keys failed!", name_.c_str());
    return keys;
  }
  RegisterKeyProperties(isMeta);
  return keys;
}

ZEPResult GraphmlReader::CheckVersion(XmlNode root, bool isMeta, bool fromBuffer) {
  const char* version = root.Attribute("version");
  if (version == nullptr) {
    messages_.Message(fromBuffer ? 5 : 1, "%s::Unable to read the version information of the graphml object.",
                      name_.c_str());
    // A document without a version counts as build 0, and so goes the way of an older document
    // whenever kBuildNumber is positive.
    documentBuild_ = 0;
  } else {
    documentBuild_ = ParseBuildNumber(version);
  }
  // For a meta document only the build number is noted; the compatibility step has been taken for
  // its main document.
  if (isMeta) return S_OK;
  // A newer document only causes a message, and reading goes on. An older one is offered to the
  // model's broadcaster, and without a broadcaster the load fails.
  if (documentBuild_ > kBuildNumber) {
    messages_.Message(0,
                      "%s::GraphML file generated by a newer version of Quillon: Loading graphml could cause a "
                      "failure. Please upgrade Tamberlit!",
                      name_.c_str());
  } else if (documentBuild_ < kBuildNumber) {
    if (!fromBuffer) Progress("Checking backward compatibility..");
    ZEPPtr<IMURModelNotification> broadcaster;
    const ZEPResult found = QueryObject(model_.Get(), GUID_DD3EF7C7, broadcaster);
    if (ZEPFailed(found)) {
      messages_.Message(0, "Graphml file created by older versions of ZEP and may not be supported fully.");
      return found;
    }
    // Other answers, failures included, are passed over. The flag set here comes back to the
    // caller at the end of LoadGraphs, in place of its ordinary result.
    if (broadcaster->BackwardCompatibility(root.Get(), kBuildNumber, documentBuild_) == kCompatibilityHandled) {
      compatibility_ = true;
    }
  }
  return S_OK;
}

// keysByNumber_ points into keys_, so the two have to be emptied together; a slot that outlived
// its key would be handed out by FindKey.
void GraphmlReader::ClearKeys() {
  keysByNamespace_.clear();
  keyTypes_.clear();
  keyIdsByFullName_.clear();
  keys_.clear();
  keyPrefix_.clear();
  keysByNumber_.clear();
  pluginKey_.clear();
  nodeTypeKey_.clear();
  hasNodeNamespace_ = false;
}

ZEPResult GraphmlReader::CaptureDataKeys(XmlNode root) {
  ClearKeys();
  ChildList list;
  // Missing keys are a failure here, unlike missing graphs in LoadGraphs: the not-found code goes
  // back to the caller as it is.
  ZEPResult result = list.Open(root, "key");
  if (ZEPFailed(result)) return result;
  ZEPPtr<IZEPPropertyDataTypeTranslator> translator;
  result = CreatePropertyDataTypeTranslator(translator.GetAddressOf());
  if (ZEPFailed(result)) return result;

  std::string typeName;
  XmlNode key;
  while ((result = list.Next(key)) == S_OK) {
    const char* id = key.Attribute("id");
    // Data elements name a key by its id, so a key without one could not be referred to and is
    // skipped.
    if (id == nullptr) continue;
    if (const char* name = key.Attribute("attr.name")) {
      const char* nameSpace = nullptr;
      const ZEPResult found = key.Attribute("namespace", &nameSpace);
      // A key that has a name must also have a namespace, since a property is found by the two
      // together; the whole read ends otherwise.
      if (ZEPFailed(found)) {
        messages_.Message(0, "%s:: Namespace attribute not present!", name_.c_str());
        return found;
      }
      auto& ids = keysByNamespace_[nameSpace];
      // An id may occur once per namespace. The same id in another namespace is accepted, and
      // IndexKeys then decides which of them data elements mean.
      if (ids.find(std::string_view(id)) != ids.end()) {
        messages_.Error("%s::Duplicate entries defined in the same namespace for Key(%s) and Value(%s)",
                        name_.c_str(), id, name);
        return ZEP_E_ALREADY_EXISTS;
      }
      ids.emplace(id, name);
      std::string fullName(nameSpace);
      fullName.append("::").append(name);
      keyIdsByFullName_.insert_or_assign(std::move(fullName), std::string(id));
    }
    const char* type = key.Attribute("attr.type");
    // A key without a type keeps the name registered above and merely has no entry in keyTypes_,
    // so RegisterKeyProperties gives its property no type.
    if (type == nullptr) {
      messages_.Error("%s::Unable to extract data type for key(%s)", name_.c_str(), id);
      continue;
    }
    typeName.clear();
    // Qualifier and type are joined by a space for the lookup: "unsigned" with "int" is asked for
    // as "unsigned int".
    if (const char* qualifier = key.Attribute("qualifier")) typeName.append(qualifier).append(" ");
    typeName.append(type);
    const std::int32_t code = translator->GetTypeCode(typeName.c_str());
    // A type that is written but unknown ends the read, whereas a missing one only skips the rest
    // of the key.
    if (code < 0) return ZEP_E_INVALID_DATA;
    keyTypes_.insert_or_assign(std::string(id), code);
  }
  if (ZEPFailed(result)) {
    messages_.Error("%s::Failure in capturing data keys for graphml file", name_.c_str());
    return result;
  }
  IndexKeys();
  return result;
}

// Runs in two passes. keys_ must be complete before the second one, which stores pointers to its
// entries in keysByNumber_ and so depends on those entries staying in place until ClearKeys.
void GraphmlReader::IndexKeys() {
  // A key id declared in several namespaces stands for the first of them in text order.
  for (const auto& [nameSpace, ids] : keysByNamespace_) {
    for (const auto& [id, name] : ids) keys_.try_emplace(id, Key{nameSpace, name, Key::RoleOf(nameSpace, name)});
  }
  // The prefix that most ids share (a document's writer uses one).
  std::map<std::string_view, std::size_t> prefixes;
  for (const auto& [id, declared] : keys_) {
    if (const KeyIdParts parts = SplitKeyId(id); parts.number >= 0) ++prefixes[parts.prefix];
  }
  std::size_t most = 0;
  for (const auto& [prefix, count] : prefixes) {
    // The strict comparison leaves a tie with the prefix that comes first in text order, so the
    // choice does not depend on the order of the keys in the document.
    if (count > most) {
      most = count;
      keyPrefix_ = prefix;
    }
  }
  for (auto& [id, declared] : keys_) {
    const auto [prefix, number] = SplitKeyId(id);
    // Bounds the table by the number of keys. With 10 keys the limit is 4 * 10 + 64 = 104: the
    // number 103 still gets a slot, 104 does not. An id such as "k999999999" thus cannot blow the
    // table up; it is found through the map instead.
    if (number < 0 || number >= static_cast<std::int64_t>(4 * keys_.size() + 64)) continue;
    if (prefix != keyPrefix_) continue;
    const auto slot = static_cast<std::size_t>(number);
    // Numbers that no key uses leave null slots, which FindKey takes as a sign to ask the map.
    if (slot >= keysByNumber_.size()) keysByNumber_.resize(slot + 1, nullptr);
    keysByNumber_[slot] = &declared;
  }
  if (const auto node = keysByNamespace_.find(std::string_view(kNodeNamespace)); node != keysByNamespace_.end()) {
    // Remembered because a main document's node cannot be read without its plugin and type, and
    // both are keys of this namespace; LoadNodeContent refuses nodes when the flag is unset.
    hasNodeNamespace_ = true;
    for (const auto& [id, name] : node->second) {
      // The first matching id is kept. QueueNodeData compares ids with these two, and so picks out
      // plugin and type without looking at names again.
      if (pluginKey_.empty() && name == "plugin") pluginKey_ = id;
      if (nodeTypeKey_.empty() && name == "node_type") nodeTypeKey_ = id;
    }
  }
}

void GraphmlReader::RegisterKeyProperties(bool isMeta) {
  for (const auto& [nameSpace, ids] : keysByNamespace_) {
    for (const auto& [id, name] : ids) {
      IZEPProperty* property = nullptr;
      // The first failure ends the registration but not the load: the method returns nothing, and
      // the properties still missing may be created later, when a value needs them.
      if (ZEPFailed(manager_->CreateProperty(nameSpace.c_str(), name.c_str(), &property)) || property == nullptr) {
        messages_.Error("Unable to register property '%s' in namespace '%s'", name.c_str(), nameSpace.c_str());
        return;
      }
      // This is how a property keeps storage class 1 from one session to the next.
      if (isMeta) property->SetStorage(ZEP_STORAGE_META);
      // A property that already has a type keeps it, whatever the document declares; the
      // document's type only fills a gap.
      if (property->GetDataType() == ZEP_DATA_TYPE_UNSET) {
        if (const auto type = keyTypes_.find(id); type != keyTypes_.end()) property->SetDataType(type->second);
      }
    }
  }
}

GraphmlReader::Key::Role GraphmlReader::Key::RoleOf(std::string_view nameSpace, std::string_view name) noexcept {
  if (name == "object_name") return Role::ObjectName;
  // Only the node's own position has a custom companion; an "x_position" of another namespace
  // (a plug-in's, or one a host made) is a value like any other.
  const bool node = nameSpace == "all::node";
  if (name == "x_position") return node ? Role::XPosition : Role::Value;
  if (name == "y_position") return node ? Role::YPosition : Role::Value;
  // Comes after the position tests, which return for both outcomes: "x_position" of a foreign
  // namespace is a Value and never gets here, while "x_offset" does. KnownOnly means that the
  // property is looked up but not created for the value.
  if (!name.empty() && (name[0] == 'o' || name[0] == 'x' || name[0] == 'y')) return Role::KnownOnly;
  return Role::Value;
}

// Tries the table first and the map second. The table is used only for the prevailing prefix, and
// since SplitKeyId refuses leading zeros, "k07" cannot be taken for "k7". The result is null for
// an id that no key declared; the callers decide whether that is an error.
GraphmlReader::Key* GraphmlReader::FindKey(std::string_view id) {
  const auto [prefix, number] = SplitKeyId(id);
  if (number >= 0 && static_cast<std::size_t>(number) < keysByNumber_.size() && prefix == keyPrefix_) {
    if (Key* key = keysByNumber_[static_cast<std::size_t>(number)]) return key;
  }
  const auto found = keys_.find(id);
  return found == keys_.end() ? nullptr : &found->second;
}

ZEPResult GraphmlReader::KeyProperty(Key& key, bool create, IZEPProperty** property) {
  *property = key.property;
  // The property is looked up once per key and then reused for all later nodes and edges. A failed
  // lookup is not remembered, so a property that comes into being during the read is still found
  // the next time.
  if (key.property != nullptr) return S_OK;
  const ZEPResult found = create ? manager_->CreateProperty(key.nameSpace.c_str(), key.name.c_str(), property)
                                 : manager_->FindProperty(key.nameSpace.c_str(), key.name.c_str(), property);
  if (ZEPSucceeded(found)) key.property = *property;
  return found;
}

// Null when the model does not know the property, in which case SetNodeValue falls back on setting
// the value by name.
IZEPProperty* GraphmlReader::KnownProperty(Key& key) {
  IZEPProperty* property = nullptr;
  KeyProperty(key, false, &property);
  return property;
}

IZEPProperty* GraphmlReader::CompanionProperty(Key& key, const char* name) {
  // A key has room for one companion, and name is not compared on later calls. SetNodeData keeps
  // to this by deriving the name from the key's role, which is fixed.
  if (key.companion != nullptr) return key.companion;
  IZEPProperty* property = nullptr;
  if (ZEPSucceeded(manager_->FindProperty(key.nameSpace.c_str(), name, &property))) key.companion = property;
  return key.companion;
}

// ---------------------------------------------------------------------------------------------
// Graphs

void GraphmlReader::RecordGraph(std::string_view id, std::string_view name, IZEPGraph* graph) {
  // This list holds the references; the two maps below store bare pointers that rely on it. A
  // later graph with the same id or name takes over the map entry, while the earlier one stays in
  // the list.
  graphsRead_.push_back(ZEPPtr<IZEPGraph>::Share(graph));
  graphsById_.insert_or_assign(std::string(id), graph);
  graphsByName_.insert_or_assign(std::string(name), graph);
}

IZEPGraph* GraphmlReader::FindReadGraph(std::string_view name) const {
  // A meta reader makes no graphs, so it looks into the reader that LoadMeta set as its main
  // reader.
  const GraphmlReader* owner = mainReader_ != nullptr ? mainReader_ : this;
  const auto found = owner->graphsByName_.find(name);
  return found == owner->graphsByName_.end() ? nullptr : found->second;
}

ZEPResult GraphmlReader::LoadGraphs(bool isMeta) noexcept {
  // Without a successful LoadDocument or LoadDocumentFromBuffer before it, there is nothing to
  // walk.
  if (!document_) return E_UNEXPECTED;
  return Guard([&]() -> ZEPResult {
    IZEPXMLElement* root = nullptr;
    ZEPResult result = document_->GetRootElement(&root);
    if (ZEPFailed(result)) return result;
    {
      // The list holds the document, which the meta step below lets go of.
      ChildList graphs;
      result = graphs.Open(XmlNode(root), "graph");
      // A document without graphs is an empty model, not a broken one.
      if (result == ZEP_E_NOT_FOUND) result = S_FALSE;
      if (ZEPFailed(result)) return result;
      XmlNode element;
      while ((result = graphs.Next(element)) == S_OK) {
        ZEPResult read = S_OK;
        if (isMeta) {
          read = LoadMetaGraph(element);
        } else {
          ZEPPtr<IZEPGraph> graph;
          read = LoadGraph(element, graph.GetAddressOf());
        }
        // The first graph that fails ends the read; graphs added to the model before it stay
        // there.
        if (ZEPFailed(read)) return read;
      }
      if (ZEPFailed(result)) return result;
    }
    if (!isMeta && metaReader_) {
      const ZEPResult meta = LoadMeta();
      // S_OK and S_FALSE from the meta step leave the result of the graphs as it is. Another code,
      // such as kMetaNotLoaded, replaces it, so the caller learns that the values of the meta
      // document are missing.
      if (meta != S_OK && meta != S_FALSE) result = meta;
    }
    // Last, so that it overrides both the end of the graph list and the outcome of the meta step.
    if (!isMeta && compatibility_) result = kCompatibilityHandled;
    return result;
  });
}

// Serves the main document through LoadGraphs and a subgraph's document through LoadSubgraph. It
// gives up this reader's document, so nothing may be read from that afterwards.
ZEPResult GraphmlReader::LoadMeta() {
  // Everything of this document is read: the meta document is parsed into the memory that it
  // leaves (the indexes that the meta reader uses keep no text of it).
  document_.Reset();
  if (ZEPFailed(metaReader_->LoadDocument(metaPath_.c_str(), kSourceInOwnGraph, true))) {
    metaReader_.reset();
    return kMetaNotLoaded;
  }
  // Has to be set before LoadGraphs: from here on the meta reader finds graphs, nodes and edges in
  // this reader's records, its own being empty.
  metaReader_->mainReader_ = this;
  const ZEPResult result = metaReader_->LoadGraphs(true);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Ignoring meta file!", name_.c_str());
    // The graphs of the main document stand on their own, so a failure here is softened to
    // S_FALSE. Values that were set before the failure remain.
    return S_FALSE;
  }
  return result;
}

// Builds the graph apart from the model and adds it as the last step, so that a failure in a
// value, node or edge does not leave a partly read graph in the model.
ZEPResult GraphmlReader::LoadGraph(XmlNode element, IZEPGraph** out) {
  if (!element || out == nullptr) {
    messages_.Error("%s::Invalid arguments to load_graph()", name_.c_str());
    return E_INVALIDARG;
  }
  *out = nullptr;
  const char* id = nullptr;
  ZEPResult result = element.Attribute("id", &id);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Failure to read graph name from document", name_.c_str());
    return result;
  }
  const std::string name(GraphNameOfId(id, false));
  Progress(("Loading graph " + name).c_str());

  ZEPPtr<IZEPGraph> graph;
  if (ZEPFailed(result = CreateGraph(id, name, graph))) return result;
  result = LoadGraphData(element, graph.Get());
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to load graph properties for graph (%s)", name_.c_str(), id);
    return result;
  }
  ChildList nodes;
  result = nodes.Open(element, "node");
  // A graph without nodes is complete at this point: it is added to the model and handed out, its
  // edge elements are not looked at, and S_FALSE tells the two cases apart.
  if (result == ZEP_E_NOT_FOUND) {
    messages_.Notice("GraphmlReader::No nodes present in graph (%s)", id);
    if (ZEPFailed(result = AddToModel(graph.Get(), name))) return result;
    *out = graph.Detach();
    return S_FALSE;
  }
  if (ZEPFailed(result)) return result;
  XmlNode child;
  // All nodes come before the first edge, because ConnectEdge looks up both ends among the nodes
  // already read.
  while ((result = nodes.Next(child)) == S_OK) {
    ZEPPtr<IZEPNode> node;
    const ZEPResult read = LoadNode(child, graph.Get(), node.GetAddressOf());
    if (ZEPFailed(read)) return read;
  }
  if (ZEPFailed(result)) return result;

  ChildList edges;
  result = edges.Open(element, "edge");
  if (ZEPSucceeded(result)) {
    while ((result = edges.Next(child)) == S_OK) {
      const ZEPResult read = LoadEdge(child, graph.Get());
      if (ZEPFailed(read)) return read;
    }
  }
  // Having no edges is normal; other failures of opening or walking the list end the graph.
  if (ZEPFailed(result) && result != ZEP_E_NOT_FOUND) return result;

  if (ZEPFailed(result = AddToModel(graph.Get(), name))) return result;
  *out = graph.Detach();
  return S_OK;
}

ZEPResult GraphmlReader::CreateGraph(const char* id, const std::string& name, ZEPPtr<IZEPGraph>& graph) {
  ZEPResult result = model_->CreateInstance(&GUID_B6F8548B, graph.PutVoid());
  if (ZEPSucceeded(result) && !graph) result = E_UNEXPECTED;
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to create graph interface using the graph container", name_.c_str());
    return result;
  }
  IGraphInternal* internal = InternalOf(graph.Get());
  if (internal == nullptr) return E_UNEXPECTED;
  graph->SetFlags(kLoadedGraphFlags);
  result = graph->SetName(name.c_str());
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to give the graph the name (%s)", name_.c_str(), name.c_str());
    return result;
  }
  // The graph takes the name as its own id, while RecordGraph files it under the element's id and
  // under the name. LoadMetaGraph finds it again by the name.
  result = internal->SetGraphmlId(name.c_str());
  if (ZEPFailed(result)) return result;
  RecordGraph(id, name, graph.Get());
  return S_OK;
}

ZEPResult GraphmlReader::AddToModel(IZEPGraph* graph, const std::string& name) {
  // With kKeepModel the graph stays outside the model and lives through the reader's list and the
  // pointer handed to the caller. This is how subgraphs and ReadGraphs get theirs.
  if ((flags_ & kKeepModel) != 0) return S_OK;
  const ZEPResult result = model_->AddGraph(graph);
  if (ZEPFailed(result)) messages_.Error("%s::Unable to add graph (%s) to the model", name_.c_str(), name.c_str());
  return result;
}

// Creates nothing: the graph, its nodes and its edges must exist from the main document, and this
// only adds values to them. An element that has no counterpart there ends the read of the meta
// document.
ZEPResult GraphmlReader::LoadMetaGraph(XmlNode element) {
  if (!element) {
    messages_.Error("%s::Invalid arguments to load_graph()", name_.c_str());
    return E_INVALIDARG;
  }
  const char* id = nullptr;
  ZEPResult result = element.Attribute("id", &id);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Failure to read graph name from document", name_.c_str());
    return result;
  }
  const std::string name(GraphNameOfId(id, true));
  // The graphs of this read: with flag 4 they are not in the model, and a graph of the model
  // with the same name is not this document's.
  IZEPGraph* graph = FindReadGraph(name);
  if (graph == nullptr) {
    messages_.Error("%s::Unable to find graph interface by name", name_.c_str());
    return ZEP_E_NOT_FOUND;
  }
  result = LoadGraphData(element, graph);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to load graph properties for graph (%s)", name_.c_str(), id);
    return result;
  }
  graph->SetName(name.c_str());
  ChildList nodes;
  result = nodes.Open(element, "node");
  // An empty graph is written without nodes in both documents.
  if (result == ZEP_E_NOT_FOUND && graph->GetNodeCount() == 0) return S_FALSE;
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to load nodes for graph (%s)", name_.c_str(), id);
    return result;
  }
  XmlNode child;
  while ((result = nodes.Next(child)) == S_OK) {
    const ZEPResult read = LoadMetaNode(child, graph);
    if (ZEPFailed(read)) return read;
  }
  if (ZEPFailed(result)) return result;
  ChildList edges;
  result = edges.Open(element, "edge");
  if (result == ZEP_E_NOT_FOUND) return S_FALSE;
  if (ZEPFailed(result)) return result;
  while ((result = edges.Next(child)) == S_OK) {
    const ZEPResult read = LoadMetaEdge(child, graph);
    if (ZEPFailed(read)) return read;
  }
  return result;
}

ZEPResult GraphmlReader::LoadGraphData(XmlNode element, IZEPGraph* graph) {
  ChildList data;
  ZEPResult result = data.Open(element, "data");
  if (result == ZEP_E_NOT_FOUND) return S_FALSE;
  if (ZEPFailed(result)) return result;
  XmlNode child;
  while ((result = data.Next(child)) == S_OK) {
    const char* keyId = child.Attribute("key");
    const char* text = child.InnerText();
    // An element without a key or a text is skipped, but one whose key was never declared ends the
    // read.
    if (keyId == nullptr || text == nullptr) continue;
    const Key* key = FindKey(keyId);
    if (key == nullptr) {
      messages_.Message(0, "Failed getting property (%s) ..", keyId);
      return ZEP_E_NOT_FOUND;
    }
    IZEPProperty* property = nullptr;
    // The value below is set by name; the property itself is needed for its view hints, which mark
    // graph values from a document as displayed.
    ZEPResult step = manager_->CreateProperty(key->nameSpace.c_str(), key->name.c_str(), &property);
    if (ZEPSucceeded(step) && property == nullptr) step = E_UNEXPECTED;
    if (ZEPFailed(step)) {
      messages_.Message(0, "Unable to get property (%s) interface..", key->name.c_str());
      return step;
    }
    step = graph->SetPropertyValueText(key->nameSpace.c_str(), key->name.c_str(), text);
    if (ZEPFailed(step)) {
      messages_.Message(0, "Failed setting property (%s) with value (%s)..", key->name.c_str(), text);
      return step;
    }
    if (IZEPPropertyViewHints* hints = property->GetViewHints()) hints->SetDisplayed(true);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Nodes

ZEPResult GraphmlReader::LoadNode(XmlNode element, IZEPGraph* graph, IZEPNode** out) {
  if (!element || graph == nullptr || out == nullptr) {
    messages_.Error("GraphmlReader::Invalid arguments for load_node()");
    return E_INVALIDARG;
  }
  *out = nullptr;
  ZEPPtr<IZEPNode> node;
  ZEPResult result = graph->CreateInstance(&GUID_0E8D4F0A, node.PutVoid());
  if (ZEPSucceeded(result) && !node) result = E_UNEXPECTED;
  if (ZEPFailed(result)) {
    messages_.Error("GraphmlReader::Unable to create a node interface");
    return result;
  }
  const char* id = nullptr;
  result = element.Attribute("id", &id);
  if (ZEPFailed(result)) {
    messages_.Error("GraphmlReader::Unable to get node id from document");
    return result;
  }
  // A graph indexes its nodes by this id: a second node under it would hide the first. The
  // graph holds only what this read put there.
  if (const auto* earlier = nodesRead_.Find(id); earlier != nullptr && earlier->graph == graph) {
    messages_.Error("GraphmlReader::Node id (%s) is used more than once in graph (%s)", id, OrEmpty(graph->GetName()));
    return ZEP_E_INVALID_DATA;
  }
  INodeInternal* internal = InternalOf(node.Get());
  if (internal == nullptr) return E_UNEXPECTED;
  // The id goes in before the content, since LoadNodeContent begins by asking the node for it.
  result = internal->SetGraphmlId(id);
  if (ZEPFailed(result)) return result;
  nodesRead_.Record(id, graph, node.Get());

  result = LoadNodeContent(element, node.Get(), graph, false);
  if (ZEPFailed(result)) {
    messages_.Error("GraphmlReader::Unable to load node properties for node(%s) from document", id);
    return result;
  }
  const char* type = nullptr;
  // Asked of the node after its values are set, since the type is known only then.
  result = NodeTypeText(node.Get(), &type);
  if (ZEPFailed(result)) {
    messages_.Error("GraphmlReader::Unable to get node type information");
    return result;
  }
  if (Equals(type, kSubgraphType)) {
    // Comes after the node's content because RestoreAliases goes through the node's ports, which
    // LoadNodeContent has made by now.
    result = LoadSubgraph(node.Get());
    if (ZEPFailed(result)) return result;
  }
  *out = node.Detach();
  return S_OK;
}

ZEPResult GraphmlReader::LoadMetaNode(XmlNode element, IZEPGraph* graph) {
  const char* id = nullptr;
  ZEPPtr<IZEPNode> node;
  ZEPResult result = FindMetaItem(
      messages_, name_, element, graph, kMetaNodeTexts,
      [&](const char* graphmlId, ZEPPtr<IZEPNode>& found) { return FindReadNode(graphmlId, graph, found); }, id, node);
  if (ZEPFailed(result)) return result;
  // The last argument restricts the work to values: type, graph and ports were settled by the main
  // document.
  result = LoadNodeContent(element, node.Get(), graph, true);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to load node properties for node(%s) from document", name_.c_str(), id);
  }
  return result;
}

ZEPResult GraphmlReader::LoadNodeContent(XmlNode element, IZEPNode* node, IZEPGraph* graph, bool isMeta) {
  const char* graphmlId = node->GetGraphmlId();
  if (graphmlId == nullptr) {
    messages_.Error("%s::Unable to obtain 'graphml_id' for node..", name_.c_str());
    return ZEP_E_INVALID_DATA;
  }
  if (!isMeta && !hasNodeNamespace_) return E_UNEXPECTED;

  // One list of all children serves a main document's node: its data and its ports.
  ChildList children;
  ZEPResult result = children.Open(element, isMeta ? "data" : nullptr);
  // A node without values of storage class 1 is written without data into the meta document.
  if (isMeta && result == ZEP_E_NOT_FOUND) return S_FALSE;
  const char* plugin = nullptr;
  const char* type = nullptr;
  if (ZEPSucceeded(result)) {
    result = QueueNodeData(children, isMeta, plugin, type);
    if (ZEPFailed(result)) return result;
    // No data element at all is handled like an empty list of children, so that both end in the
    // message below.
    if (result == S_FALSE) result = ZEP_E_NOT_FOUND;
  }
  if (ZEPFailed(result)) {
    messages_.Error("%s::Node(%s) has no \"data\" elements - minimum required set(node_type, plugin)",
                    name_.c_str(), graphmlId);
    return result;
  }
  if (!isMeta) {
    if (plugin == nullptr || type == nullptr) return ZEP_E_INVALID_DATA;
    // Type first, values second, whatever order the document has them in. That is why
    // QueueNodeData holds the values back instead of setting them as it meets them.
    result = node->SetType(plugin, type);
    if (ZEPFailed(result)) return result;
  } else {
    ReserveQueuedValues(node);
  }
  result = SetQueuedData(node);
  // A meta node is finished here, being in its graph already. A new node is now added to its graph
  // and gets its ports after that.
  if (ZEPFailed(result) || isMeta) return result;

  result = graph->AddNode(node);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Node with id='%s' - node not added to graph (%s)", name_.c_str(), OrEmpty(node->GetGraphmlId()),
                    OrEmpty(graph->GetName()));
    return result;
  }
  return LoadPorts(node, graph);
}

// Sorts the children in one pass: ports go to ports_, plugin and type to the out parameters, all
// else to queued_. Both lists are reused from node to node and point into the document, so they
// are valid only until the next node. S_FALSE means that no data element was seen.
ZEPResult GraphmlReader::QueueNodeData(ChildList& children, bool isMeta, const char*& plugin, const char*& type) {
  queued_.clear();
  ports_.clear();
  // The list of a meta node was opened for data elements only, so there is no tag to wait for.
  bool data = isMeta;
  ZEPResult result = S_OK;
  XmlNode child;
  while ((result = children.Next(child)) == S_OK) {
    if (!isMeta) {
      const char* tag = child.Name();
      if (Equals(tag, "port")) {
        ports_.push_back(child);
        continue;
      }
      if (!Equals(tag, "data")) continue;
      data = true;
    }
    const char* keyId = child.Attribute("key");
    const char* text = child.InnerText();
    if (keyId == nullptr || text == nullptr) continue;
    if (!isMeta && Equals(keyId, pluginKey_.c_str())) {
      plugin = text;
    } else if (!isMeta && Equals(keyId, nodeTypeKey_.c_str())) {
      type = text;
    } else {
      // A key that was not declared is queued as null; SetQueuedData reports it when its turn
      // comes.
      queued_.push_back(QueuedData{keyId, text, FindKey(keyId)});
    }
  }
  if (ZEPFailed(result)) return result;
  return data ? S_OK : S_FALSE;
}

void GraphmlReader::ReserveQueuedValues(IZEPNode* node) {
  INodeInternal* internal = InternalOf(node);
  if (internal == nullptr) return;
  // The meta values of a node come together: room for all of them (positions write their
  // "custom_" companions too) at once, instead of growing the store step by step.
  std::size_t more = queued_.size();
  for (const QueuedData& item : queued_) {
    const Key* key = item.key;
    // Counts one extra place per position. Three queued values of which two are x_position and
    // y_position of a node make room for 3 + 2 = 5.
    if (key != nullptr && (key->role == Key::Role::XPosition || key->role == Key::Role::YPosition)) ++more;
  }
  internal->ReserveValues(more);
}

// Sets the values in document order and stops at the first failure, with the earlier ones already
// on the node.
ZEPResult GraphmlReader::SetQueuedData(IZEPNode* node) {
  for (const QueuedData& item : queued_) {
    if (item.key == nullptr) {
      messages_.Error("%s::Property with key (%s) not found..", name_.c_str(), item.keyId);
      return ZEP_E_NOT_FOUND;
    }
    const ZEPResult result = SetNodeData(node, *item.key, item.text);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// With a property at hand the value goes straight to the node's internal interface, which saves
// the lookup by namespace and name; without one, or without that interface, the names are used.
ZEPResult GraphmlReader::SetNodeValue(IZEPNode* node, IZEPProperty* property, const char* nameSpace, const char* name,
                                      const char* text) {
  INodeInternal* internal = property != nullptr ? InternalOf(node) : nullptr;
  if (internal != nullptr) return internal->SetPropertyText(property, text);
  return node->SetPropertyValueText(nameSpace, name, text);
}

ZEPResult GraphmlReader::SetNodeData(IZEPNode* node, Key& key, const char* text) {
  const char* nameSpace = key.nameSpace.c_str();
  const char* name = key.name.c_str();
  // Asked for only when a message needs it.
  const auto graphmlId = [node] { return OrEmpty(node->GetGraphmlId()); };
  ZEPResult result = S_OK;
  switch (key.role) {
    case Key::Role::ObjectName:
      // The object name is a field of the node rather than a value in its store, so it has a
      // setter of its own.
      result = node->SetName(text);
      if (ZEPFailed(result)) {
        messages_.Error("%s::Error setting Property(\"object_name\") for node(%s)", name_.c_str(), graphmlId());
      }
      return result;
    case Key::Role::XPosition:
    case Key::Role::YPosition: {
      const bool x = key.role == Key::Role::XPosition;
      result = SetNodeValue(node, KnownProperty(key), nameSpace, name, text);
      if (ZEPFailed(result)) {
        messages_.Error("%s::Error setting Property(\"%s\") for node(%s)", name_.c_str(), name, graphmlId());
        return result;
      }
      // Where the user placed the node is where it was last saved.
      const char* custom = x ? "custom_x_position" : "custom_y_position";
      // An x_position of "120" is thus stored as custom_x_position "120" too, and that is what the
      // front end tests to mark user placement. If the document also holds a custom_x_position, it
      // comes through the queue in its own turn, and the later of the two stays.
      result = SetNodeValue(node, CompanionProperty(key, custom), nameSpace, custom, text);
      if (ZEPFailed(result)) {
        messages_.Error("%s::Error setting Property(\"%s\") for node(%s)", name_.c_str(), custom, graphmlId());
      }
      return result;
    }
    case Key::Role::KnownOnly:
      result = SetNodeValue(node, KnownProperty(key), nameSpace, name, text);
      if (ZEPFailed(result)) {
        messages_.Error("%s::Failed setting property (%s) with value (%s)..", name_.c_str(), name, text);
      }
      return result;
    case Key::Role::Value:
      break;
  }
  IZEPProperty* property = nullptr;
  // Here a missing property is created, which the other roles do not do.
  result = KeyProperty(key, true, &property);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Failed setting property (%s) with value (%s)..", name_.c_str(), name, text);
    return result;
  }
  result = SetNodeValue(node, property, nameSpace, name, text);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Error setting Property(\"%s\", \"%s\") for node(%s)", name_.c_str(), name, text,
                    graphmlId());
  }
  return result;
}

ZEPResult GraphmlReader::NodeTypeText(IZEPNode* node, const char** text) {
  // A text value reads as itself: it is handed out without the copy into the node's buffer.
  if (nodeTypeProperty_ == nullptr) manager_->FindProperty(kNodeNamespace, "node_type", &nodeTypeProperty_);
  // The property is looked up once and kept for later nodes. Whatever is not a plain text value,
  // or does not come back as S_OK, takes the slower way by name at the end.
  if (nodeTypeProperty_ != nullptr && ValueKindOf(nodeTypeProperty_->GetDataType()) == ZEP_VALUE_TEXT) {
    ZEPPropertyValue value{};
    if (node->GetPropertyValue(nodeTypeProperty_, &value) == S_OK && value.valueKind == ZEP_VALUE_TEXT &&
        value.text != nullptr) {
      *text = value.text;
      return S_OK;
    }
  }
  return node->GetPropertyValueText(kNodeNamespace, "node_type", text);
}

ZEPResult GraphmlReader::LoadPorts(IZEPNode* node, IZEPGraph* graph) {
  const char* graphmlId = OrEmpty(node->GetGraphmlId());
  if (ports_.empty()) {
    messages_.Message(1, "%s::Port information not present for node (%s)", name_.c_str(), graphmlId);
    // A node without ports is valid, and S_FALSE does not stop the read.
    return S_FALSE;
  }

  inputs_.clear();
  outputs_.clear();
  std::set<std::int32_t> seenInputs;
  std::set<std::int32_t> seenOutputs;
  for (const XmlNode port : ports_) {
    const char* name = port.Attribute("name");
    // What is absent and what is wrong are treated differently: a port without a name or an offset
    // is skipped, while an empty name, a missing or unknown type, and an offset that is malformed
    // or repeated end the read.
    if (name == nullptr) continue;
    if (*name == '\0') {
      messages_.Error("The port name is empty in %s graph", OrEmpty(graph->GetName()));
      return E_FAIL;
    }
    const char* type = nullptr;
    const ZEPResult typed = port.Attribute("type", &type);
    if (ZEPFailed(typed)) {
      messages_.Error("%s::Attribute 'type' not specified for port(s) in node (%s)", name_.c_str(), graphmlId);
      return typed;
    }
    bool input = false;
    if (Equals(type, "input")) {
      input = true;
    } else if (!Equals(type, "output")) {
      return E_UNEXPECTED;
    }
    const char* offsetText = port.Attribute("offset");
    if (offsetText == nullptr) {
      messages_.Message(1, "%s::Attribute 'offset' not specified for port(s) in node (%s)", name_.c_str(), graphmlId);
      continue;
    }
    const char* dataType = port.Attribute("data_type");
    if (dataType == nullptr) dataType = "int";
    const std::optional<std::int32_t> offset = ParseIndex(offsetText);
    if (!offset) {
      messages_.Error("%s::Port 'offset'(%s) is not a port index in node (%s)", name_.c_str(), offsetText, graphmlId);
      return ZEP_E_INVALID_DATA;
    }
    // Inputs and outputs are numbered apart, so offset 0 may occur once in each direction.
    std::vector<PortRecord>& records = input ? inputs_ : outputs_;
    if (RepeatsOffset(records, input ? seenInputs : seenOutputs, *offset)) {
      messages_.Error("%s::Port 'offset'(%s) is used multiple times in node (%s)", name_.c_str(), offsetText,
                      graphmlId);
      return ZEP_E_INVALID_DATA;
    }
    records.push_back(PortRecord{*offset, name, dataType});
  }
  // The port counts are touched only after all ports have been checked, so a bad port leaves the
  // node's ports as they were.
  const ZEPResult result = SetPorts(node, true, inputs_, graphmlId);
  if (ZEPFailed(result)) return result;
  return SetPorts(node, false, outputs_, graphmlId);
}

ZEPResult GraphmlReader::SetPorts(IZEPNode* node, bool input, std::vector<PortRecord>& records, const char* graphmlId) {
  // The document may list ports in any order. Offsets 2, 0, 1 give a count of 3 and are then
  // filled in as 0, 1, 2.
  std::sort(records.begin(), records.end(), [](const PortRecord& a, const PortRecord& b) { return a.offset < b.offset; });
  const auto count = static_cast<std::int32_t>(records.size());
  const ZEPResult result = input ? node->SetInputPortCount(count) : node->SetOutputPortCount(count);
  if (ZEPFailed(result)) {
    messages_.Error("%s:: Unable to set %s port count for node (%s)", name_.c_str(), input ? "input" : "output",
                    graphmlId);
    return result;
  }
  for (const PortRecord& record : records) {
    // An offset for which the node gives no port is passed over without a message.
    if (IZEPPort* target = input ? node->GetInputPort(record.offset) : node->GetOutputPort(record.offset)) {
      target->SetDataType(record.dataType);
      target->SetName(record.name);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Subgraphs

ZEPResult GraphmlReader::CheckSubgraphDocument(const std::string& path, const char* graphmlId) const {
  // Documents that refer to each other must not be read without end.
  const std::string key = DocumentKey(path);
  // Walks from this reader out to the first one. If a names b and b names a, the reader of b finds
  // a's key one step out and stops. Only this chain counts, so two sibling nodes may use the same
  // document. A reader without a key is skipped.
  for (const GraphmlReader* reader = this; reader != nullptr; reader = reader->enclosing_) {
    if (!reader->documentKey_.empty() && reader->documentKey_ == key) {
      messages_.Error("%s::Subgraph document (%s) of node (%s) refers back to a document that is being read",
                      name_.c_str(), path.c_str(), graphmlId);
      return ZEP_E_INVALID_DATA;
    }
  }
  // Tests the depth that the nested reader would have. This ends chains that never repeat a
  // document but go on too long.
  if (depth_ + 1 > kMaxSubgraphDepth) {
    messages_.Error("%s::Subgraph documents nest deeper than %zu levels at (%s)", name_.c_str(), kMaxSubgraphDepth,
                    path.c_str());
    return ZEP_E_INVALID_DATA;
  }
  return S_OK;
}

ZEPResult GraphmlReader::LoadSubgraph(IZEPNode* node) {
  const char* text = nullptr;
  // A subgraph node that names no document is accepted and stays without a subgraph.
  if (ZEPFailed(node->GetPropertyValueText(kSubgraphNamespace, kSubgraphReference, &text)) || text == nullptr) {
    return S_OK;
  }
  const std::string reference(text);
  const std::string path = ResolveReference(path_, reference);
  const char* graphmlId = OrEmpty(node->GetGraphmlId());
  ZEPResult result = CheckSubgraphDocument(path, graphmlId);
  if (ZEPFailed(result)) return result;

  auto nested = std::make_unique<GraphmlReader>(context_, model_.Get(), "GraphmlReader", &result);
  if (ZEPFailed(result)) return result;
  // The link outwards and the depth have to be in place before the nested reader loads graphs,
  // since its own subgraph nodes are checked against them.
  nested->enclosing_ = this;
  nested->depth_ = depth_ + 1;
  // kKeepModel protects the outer model: the nested document neither clears nor renames it, and
  // its graph is not added to it but attached to the node below.
  result = nested->LoadDocument(path.c_str(), flags_ | kKeepModel, false);
  if (ZEPFailed(result)) return result;

  IZEPXMLElement* root = nullptr;
  result = nested->document_->GetRootElement(&root);
  if (ZEPFailed(result)) return result;
  ChildList graphs;
  result = graphs.Open(XmlNode(root), "graph");
  if (result == ZEP_E_NOT_FOUND) return S_OK;
  if (ZEPFailed(result)) return result;
  XmlNode first;
  // Only the first graph of the document becomes the subgraph; further ones are not read.
  result = graphs.Next(first);
  if (ZEPFailed(result)) return result;
  if (result != S_OK) return S_OK;
  ZEPPtr<IZEPGraph> subgraph;
  result = nested->LoadGraph(first, subgraph.GetAddressOf());
  if (ZEPFailed(result)) return result;
  if (!subgraph) return S_OK;
  // The subgraph's own meta document holds its values of storage class 1.
  if (nested->metaReader_) nested->LoadMeta();

  RestoreAliases(node, subgraph.Get(), ZEP_PORT_INPUT);
  RestoreAliases(node, subgraph.Get(), ZEP_PORT_OUTPUT);

  INodeInternal* internal = InternalOf(node);
  if (internal == nullptr) return E_UNEXPECTED;
  // The link is made last, when the aliases are restored and the inner ports carry their marks.
  result = internal->SetSubgraph(subgraph.Get(), true);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to attach the subgraph of node (%s)", name_.c_str(), graphmlId);
  }
  return result;
}

// Links each outer port of the node to the inner port it stands for, as the subgraph's own values
// record it. For input 0 these lie in the namespace "all::graph::Input 0". If "Alias Node" is "n3"
// and "Alias Port" is "1", the outer port points to port 1 of that node and the node's value
// becomes "n3:1". Trouble with one port skips that port and never fails the read.
void GraphmlReader::RestoreAliases(IZEPNode* node, IZEPGraph* subgraph, std::uint32_t direction) {
  const bool input = direction == ZEP_PORT_INPUT;
  const std::uint32_t count = input ? node->GetInputPortCount() : node->GetOutputPortCount();
  const char* word = input ? "Input " : "Output ";
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string portName = word + std::string(DecimalText(i).c_str());
    const std::string graphNamespace = "all::graph::" + portName;

    IZEPProperty* aliasInfo = nullptr;
    // Stands before the tests below, so the property for a port's alias exists even when the port
    // turns out to have none.
    if (ZEPSucceeded(manager_->CreateProperty(kSubgraphNamespace, portName.c_str(), &aliasInfo)) && aliasInfo) {
      aliasInfo->AddAppliesTo(kSubgraphPlugin, kSubgraphType);
      aliasInfo->SetDataType(ZEP_DATA_TYPE_STRING);
      if (IZEPPropertyViewHints* hints = aliasInfo->GetViewHints()) hints->SetDisplayed(true);
    }
    IZEPProperty* aliasNode = nullptr;
    if (ZEPSucceeded(manager_->CreateProperty(graphNamespace.c_str(), "Alias Node", &aliasNode)) && aliasNode) {
      if (IZEPPropertyViewHints* hints = aliasNode->GetViewHints()) hints->SetGroup(portName.c_str());
    }
    const char* text = nullptr;
    if (ZEPFailed(subgraph->GetPropertyValueText(graphNamespace.c_str(), "Alias Node", &text)) || text == nullptr) {
      continue;
    }
    ZEPPtr<IZEPNode> inner;
    if (ZEPFailed(subgraph->GetNodeByGraphmlId(text, inner.GetAddressOf())) || !inner) continue;

    IZEPProperty* aliasPort = nullptr;
    if (ZEPSucceeded(manager_->CreateProperty(graphNamespace.c_str(), "Alias Port", &aliasPort)) && aliasPort) {
      if (IZEPPropertyViewHints* hints = aliasPort->GetViewHints()) hints->SetGroup(portName.c_str());
    }
    if (ZEPFailed(subgraph->GetPropertyValueText(graphNamespace.c_str(), "Alias Port", &text)) || text == nullptr) {
      continue;
    }
    // Copied because text is only borrowed from the subgraph, and the value is needed again after
    // further calls.
    const std::string portText(text);
    const std::optional<std::int32_t> index = ParseIndex(portText);
    if (!index) {
      messages_.Message(1, "%s::Alias port (%s) of port %s of node (%s) is not a port index", name_.c_str(),
                        portText.c_str(), portName.c_str(), OrEmpty(node->GetGraphmlId()));
      continue;
    }
    const auto slot = static_cast<std::int32_t>(i);
    if (IZEPPort* outer = input ? node->GetInputPort(slot) : node->GetOutputPort(slot)) {
      outer->SetAliasNodeId(inner->GetId());
      outer->SetAliasPortIndex(static_cast<std::uint32_t>(*index));
    }
    // The same value as the alias information that the model keeps for a subgraph node.
    const std::string value = std::string(OrEmpty(inner->GetGraphmlId())) + ":" + portText;
    node->SetPropertyValueText(kSubgraphNamespace, portName.c_str(), value.c_str());
    if (aliasInfo != nullptr) {
      if (IZEPPropertyViewHints* hints = aliasInfo->GetViewHints()) hints->SetGroup("subgraph_node::Alias Information");
    }
    // Marked before the graph is linked, so that no mirror port is appended for it.
    if (IZEPPort* innerPort = input ? inner->GetInputPort(*index) : inner->GetOutputPort(*index)) {
      innerPort->SetFlags(ZEP_PORT_FLAG_EXPOSED);
      innerPort->SetOuterPortIndex(i);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Edges

void GraphmlReader::DetachEnds(IZEPEdge* edge) noexcept {
  // Undoes a connection that may be half made: an end that was never set is null and skipped. The
  // edge is asked for its nodes first and reset last, since afterwards it could no longer name
  // them.
  if (IZEPNode* source = edge->GetSourceNode()) {
    if (INodeInternal* internal = InternalOf(source)) internal->DetachEdgeSide(ZEP_PORT_OUTPUT, edge);
  }
  if (IZEPNode* target = edge->GetTargetNode()) {
    if (INodeInternal* internal = InternalOf(target)) internal->DetachEdgeSide(ZEP_PORT_INPUT, edge);
  }
  if (IEdgeInternal* internal = InternalOf(edge)) internal->ResetEnds();
}

ZEPResult GraphmlReader::LoadEdge(XmlNode element, IZEPGraph* graph) {
  if (!element || graph == nullptr) {
    messages_.Error("%s::Invalid inputs in load_edge()", name_.c_str());
    return E_INVALIDARG;
  }
  ZEPPtr<IZEPEdge> edge;
  ZEPResult result = graph->CreateInstance(&GUID_E6C86024, edge.PutVoid());
  if (ZEPSucceeded(result) && !edge) result = E_UNEXPECTED;
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to create edge interface", name_.c_str());
    return result;
  }
  const char* id = nullptr;
  result = element.Attribute("id", &id);
  if (ZEPFailed(result)) {
    messages_.Error("%s::Unable to get edge id from document", name_.c_str());
    return result;
  }
  // The same id in another graph is allowed; only a repeat within one graph is an error.
  if (const auto* earlier = edgesRead_.Find(id); earlier != nullptr && earlier->graph == graph) {
    messages_.Error("%s::Edge id (%s) is used more than once in graph (%s)", name_.c_str(), id, OrEmpty(graph->GetName()));
    return ZEP_E_INVALID_DATA;
  }
  IEdgeInternal* internal = InternalOf(edge.Get());
  if (internal == nullptr) return E_UNEXPECTED;
  result = internal->SetGraphmlId(id);
  if (ZEPFailed(result)) return result;
  result = LoadEdgeContent(element, edge.Get(), graph, false);
  if (ZEPFailed(result)) {
    // Setting the ends ties the edge to its nodes before the graph has it. Both failure paths
    // therefore detach it, or the nodes would go on listing an edge that is about to be released.
    DetachEnds(edge.Get());
    messages_.Error("Unable to set Edge properties for 'id' = %s\n", id);
    messages_.Error("Source or Target node in the edge specification is not a part of the graph.. ");
    return result;
  }
  result = graph->AddEdge(edge.Get());
  if (ZEPFailed(result)) {
    DetachEnds(edge.Get());
    messages_.Error("%s::Edge (%s) not added to graph (%s)", name_.c_str(), id, OrEmpty(graph->GetName()));
    return result;
  }
  // Recorded only once the graph has accepted it, so the meta document cannot reach an edge that
  // was turned down.
  edgesRead_.Record(id, graph, edge.Get());
  return result;
}

// The edge comes from the main document, so its ends are left alone and only values are added.
ZEPResult GraphmlReader::LoadMetaEdge(XmlNode element, IZEPGraph* graph) {
  const char* id = nullptr;
  ZEPPtr<IZEPEdge> edge;
  ZEPResult result = FindMetaItem(
      messages_, name_, element, graph, kMetaEdgeTexts,
      [&](const char* graphmlId, ZEPPtr<IZEPEdge>& found) { return FindReadEdge(graphmlId, graph, found); }, id, edge);
  if (ZEPFailed(result)) return result;
  result = LoadEdgeContent(element, edge.Get(), graph, true);
  if (ZEPFailed(result)) messages_.Error("Unable to set Edge properties for 'id' = %s\n", id);
  return result;
}

namespace {

// The graphs of a read hold only what the read put there, and an object leaves only through its
// graph: a recorded object that is still in its graph is the one the graph holds under its id.
// Others are looked up in the graph.
template <class T>
ZEPResult FindRead(const ReadIndex<T>& index, const char* graphmlId, IZEPGraph* graph, ZEPPtr<T>& object,
                   ZEPResult (IZEPGraph::*lookUp)(const char*, T**)) {
  const auto* read = index.Find(graphmlId);
  // The object must have been read into this graph and still be in it; the record alone is not
  // enough, as the object may have left the graph since.
  if (read != nullptr && read->graph == graph && read->object->GetGraph() == graph) {
    object = read->object;
    return S_OK;
  }
  return (graph->*lookUp)(graphmlId, object.ReleaseAndGetAddressOf());
}

}  // namespace

ZEPResult GraphmlReader::FindReadNode(const char* graphmlId, IZEPGraph* graph, ZEPPtr<IZEPNode>& node) const {
  return FindRead(MainReader().nodesRead_, graphmlId, graph, node, &IZEPGraph::GetNodeByGraphmlId);
}

ZEPResult GraphmlReader::FindReadEdge(const char* graphmlId, IZEPGraph* graph, ZEPPtr<IZEPEdge>& edge) const {
  return FindRead(MainReader().edgesRead_, graphmlId, graph, edge, &IZEPGraph::GetEdgeByGraphmlId);
}

ZEPResult GraphmlReader::FindEdgeEnd(const char* graphmlId, IZEPGraph* graph, bool lookElsewhere,
                                     ZEPPtr<IZEPNode>& node) {
  ZEPResult result = FindReadNode(graphmlId, graph, node);
  // The second search is for sources only, and not even for those when the read was started with
  // kSourceInOwnGraph.
  if (ZEPSucceeded(result) || !lookElsewhere) return result;
  // The graph that the node of this id was last read into.
  const auto* read = nodesRead_.Find(graphmlId);
  // No record, or one for the graph just searched, means that there is nowhere else to look, so
  // the first failure is returned.
  if (read == nullptr || read->graph == graph) return result;
  return FindReadNode(graphmlId, read->graph, node);
}

ZEPResult GraphmlReader::ConnectEdge(XmlNode element, IZEPEdge* edge, IZEPGraph* graph) {
  // In the order in which they are written.
  const char* source = element.Attribute("source");
  const char* sourceOffset = element.Attribute("sourceoffset");
  const char* target = element.Attribute("target");
  const char* targetOffset = element.Attribute("targetoffset");
  // An edge that lacks either end is not an error here: it stays unconnected and the read goes on
  // to its values.
  if (source == nullptr || target == nullptr) return S_OK;
  ZEPPtr<IZEPNode> sourceNode;
  ZEPPtr<IZEPNode> targetNode;
  ZEPResult result = FindEdgeEnd(source, graph, !sourceInOwnGraph_, sourceNode);
  if (ZEPFailed(result)) return result;
  // The target, unlike the source, has to be in the edge's own graph.
  result = FindEdgeEnd(target, graph, false, targetNode);
  // Without both offsets the ends have been looked up but are not set; the result is then that of
  // the lookup.
  if (ZEPFailed(result) || sourceOffset == nullptr || targetOffset == nullptr) return result;
  const std::optional<std::int32_t> from = ParseIndex(sourceOffset);
  const std::optional<std::int32_t> to = ParseIndex(targetOffset);
  // Both offsets are checked before either end is set, so a bad target offset does not leave the
  // edge tied to its source.
  if (!from || !to) {
    messages_.Error("%s::Edge offsets (%s, %s) are not port indexes", name_.c_str(), sourceOffset, targetOffset);
    return ZEP_E_INVALID_DATA;
  }
  result = edge->SetSource(sourceNode.Get(), static_cast<std::uint32_t>(*from));
  if (ZEPFailed(result)) return result;
  return edge->SetTarget(targetNode.Get(), static_cast<std::uint32_t>(*to));
}

ZEPResult GraphmlReader::LoadEdgeContent(XmlNode element, IZEPEdge* edge, IZEPGraph* graph, bool isMeta) {
  ZEPResult result = S_OK;
  if (!isMeta && ZEPFailed(result = ConnectEdge(element, edge, graph))) return result;
  ChildList data;
  const ZEPResult opened = data.Open(element, "data");
  // An edge without values is finished once it is connected, or at once in a meta document.
  if (opened == ZEP_E_NOT_FOUND) return result;
  if (ZEPFailed(opened)) return opened;
  XmlNode child;
  while ((result = data.Next(child)) == S_OK) {
    const char* keyId = child.Attribute("key");
    const char* text = child.InnerText();
    if (keyId == nullptr || text == nullptr) continue;
    Key* key = FindKey(keyId);
    if (key == nullptr) {
      messages_.Error("%s::Property with key (%s) not found..", name_.c_str(), keyId);
      return ZEP_E_NOT_FOUND;
    }
    IZEPProperty* property = nullptr;
    ZEPResult step = KeyProperty(*key, true, &property);
    if (ZEPSucceeded(step) && property == nullptr) step = E_UNEXPECTED;
    if (ZEPFailed(step)) {
      messages_.Error("%s::Failed setting property (%s) with value (%s)..", name_.c_str(), key->name.c_str(), text);
      return step;
    }
    // Marks the property as one kept in the meta document, so that it goes back there with the
    // next write.
    if (isMeta) property->SetStorage(ZEP_STORAGE_META);
    step = edge->SetPropertyValueText(OrEmpty(property->GetNamespace()), OrEmpty(property->GetName()), text);
    if (ZEPFailed(step)) {
      messages_.Error("%s::Error setting Property(\"%s\", \"%s\") for node(%ld)", name_.c_str(), key->name.c_str(),
                      text, static_cast<long>(edge->GetId()));
      return step;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Graphs without the model

ZEPResult GraphmlReader::ReadGraphs(const char* path, std::uint32_t flags,
                                    std::vector<ZEPPtr<IZEPGraph>>& graphs) noexcept {
  // Emptied before anything can fail, so after a failure the caller holds no graphs, neither old
  // nor partial.
  graphs.clear();
  if (path == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPResult result = S_OK;
    // A separate reader does the work, so this one lends only its context and model, and its
    // document, keys and records are not disturbed.
    auto reader = std::make_unique<GraphmlReader>(context_, model_.Get(), "GraphmlReader", &result);
    if (ZEPFailed(result)) return result;
    result = reader->LoadDocument(path, flags | kKeepModel, false);
    if (ZEPFailed(result)) return result;
    IZEPXMLElement* root = nullptr;
    result = reader->document_->GetRootElement(&root);
    if (ZEPFailed(result)) return result;
    ChildList list;
    result = list.Open(XmlNode(root), "graph");
    if (result == ZEP_E_NOT_FOUND) return kNoGraphElement;
    if (ZEPFailed(result)) return result;
    std::vector<ZEPPtr<IZEPGraph>> read;
    XmlNode element;
    // Calls LoadGraph directly instead of LoadGraphs, so the meta document that belongs to this
    // path is not read; those of nested subgraph documents still are, through LoadSubgraph.
    while ((result = list.Next(element)) == S_OK) {
      ZEPPtr<IZEPGraph> graph;
      const ZEPResult loaded = reader->LoadGraph(element, graph.GetAddressOf());
      if (ZEPFailed(loaded)) return loaded;
      read.push_back(std::move(graph));
    }
    if (ZEPFailed(result)) return result;
    // Handed over only when every graph was read; until then they are held in the local list,
    // which releases them on an early return.
    graphs = std::move(read);
    return S_OK;
  });
}

}  // namespace zep::graphml

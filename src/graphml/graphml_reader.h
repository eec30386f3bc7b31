// GraphmlReader: turns a main document of the GraphML document set, its meta document and the
// subgraph documents it refers to into graphs, nodes, ports and edges of the graph model.
//
// A reader lives for one read: construct, LoadDocument (or LoadDocumentFromBuffer), LoadGraphs,
// destroy. Every step stops at its first failure and returns its code; what was read before
// stays in the model, which remains usable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/messages.h"
#include "graphml/graphml_format.h"
#include "graphml/read_index.h"
#include "xml/xml_seam.h"
#include "zep/host.h"
#include "zep/model.h"
#include "zep/notification.h"
#include "zep/property.h"
#include "zep/ptr.h"
#include "zep/xml.h"

namespace zep::graphml {

// Read flags (zep/graphml.h gives them to the host).
inline constexpr std::uint32_t kSourceInOwnGraph = 1;
inline constexpr std::uint32_t kKeepModel = 4;

// Positive results of a read besides S_OK and S_FALSE.
inline constexpr ZEPResult kNoGraphElement = 2;
inline constexpr ZEPResult kCompatibilityHandled = 6;
inline constexpr ZEPResult kMetaNotLoaded = 8;

// How deep subgraph documents may nest inside one read.
inline constexpr std::size_t kMaxSubgraphDepth = 64;

class GraphmlReader {
 public:
  // `name` starts every message ("GraphMLReader", "GraphmlReader", "MetaXMLReader",
  // "SubgraphReader"). `result` receives the first failure of construction; a reader whose
  // construction failed is destroyed without being used.
  // `model` is the model to read into; null finds it through the context.
  GraphmlReader(IZEPContext* context, IZEPGraphModel* model, const char* name, ZEPResult* result) noexcept;
  GraphmlReader(const GraphmlReader&) = delete;
  GraphmlReader& operator=(const GraphmlReader&) = delete;
  ~GraphmlReader();

  // Loads and checks a document and reads its keys; a main document also gets its meta reader.
  ZEPResult LoadDocument(const char* path, std::uint32_t flags, bool isMeta) noexcept;
  // The same from a text, without meta document.
  ZEPResult LoadDocumentFromBuffer(const char* text, std::uint32_t flags) noexcept;
  // Reads every "graph" element, then the meta document. Negative, or 8 when the meta document
  // was not loaded, 1 when its graphs failed, 6 when a listener took care of an old document.
  ZEPResult LoadGraphs(bool isMeta) noexcept;
  // Reads the graphs of a document without adding them to the model, in document order, each
  // held for the caller (an enumerator would hold none, and the graphs belong to nobody else).
  // Filled only when every graph was read; 2 and none when the document has no "graph" element.
  ZEPResult ReadGraphs(const char* path, std::uint32_t flags, std::vector<ZEPPtr<IZEPGraph>>& graphs) noexcept;
  // True when a listener answered the backward-compatibility event with 6.
  bool HasCompatibilityResult() const noexcept { return compatibility_; }

 private:
  // What a key declares, and its properties once looked up: every data element of the key
  // writes the same property.
  struct Key {
    // How a node takes the key's value, decided by the name once instead of for every value.
    enum class Role : std::uint8_t {
      Value,       // any property, registered when missing
      ObjectName,  // the node's name
      XPosition,   // also written as "custom_x_position"
      YPosition,   // also written as "custom_y_position"
      KnownOnly,   // other names starting with 'o', 'x' or 'y': only an existing property
    };
    static Role RoleOf(std::string_view nameSpace, std::string_view name) noexcept;

    std::string nameSpace;
    std::string name;
    Role role = Role::Value;
    IZEPProperty* property = nullptr;   // borrowed from the manager
    IZEPProperty* companion = nullptr;  // "custom_x_position" beside "x_position", and for y
  };
  // One port element of a node; the texts are the document's.
  struct PortRecord {
    std::int32_t offset;
    const char* name;
    const char* dataType;
  };
  // One data element held back until the node's type is set; the texts are the document's, the
  // key is looked up once (null: not declared).
  struct QueuedData {
    const char* keyId;
    const char* text;
    Key* key;
  };

  // Shared steps of LoadDocument and LoadDocumentFromBuffer: a main read starts with empty
  // indexes; the document a load gave is kept only when the load succeeded (`loaded`, its result;
  // the message is the caller's) and when it parses.
  void BeginMainRead(std::uint32_t flags);
  ZEPResult KeepLoaded(ZEPResult loaded);
  ZEPResult ParseDocument();
  // Shared steps of LoadDocument and LoadDocumentFromBuffer after the document is loaded.
  ZEPResult ReadRoot(bool isMeta, bool fromBuffer);
  ZEPResult CheckVersion(XmlNode root, bool isMeta, bool fromBuffer);
  void ClearKeys();
  ZEPResult CaptureDataKeys(XmlNode root);
  // The look-up tables built from the declared keys: by id, by number, the node type keys.
  void IndexKeys();
  void RegisterKeyProperties(bool isMeta);
  // The key of a key id, or null.
  Key* FindKey(std::string_view id);
  // The key's property as CreateProperty gives it (registering it when missing), or as
  // FindProperty does (`create` false), with that call's result; a failure is asked again next
  // time. KnownProperty: the FindProperty form, or null.
  ZEPResult KeyProperty(Key& key, bool create, IZEPProperty** property);
  IZEPProperty* KnownProperty(Key& key);
  // ("the key's namespace", `name`) as FindProperty gives it, or null.
  IZEPProperty* CompanionProperty(Key& key, const char* name);

  ZEPResult LoadMeta();
  ZEPResult LoadGraph(XmlNode element, IZEPGraph** graph);
  // A new graph of `name` that this read records under the document's `id`.
  ZEPResult CreateGraph(const char* id, const std::string& name, ZEPPtr<IZEPGraph>& graph);
  // Adds a graph read to the model, unless the read keeps the model as it is.
  ZEPResult AddToModel(IZEPGraph* graph, const std::string& name);
  ZEPResult LoadMetaGraph(XmlNode element);
  ZEPResult LoadNode(XmlNode element, IZEPGraph* graph, IZEPNode** node);
  ZEPResult LoadMetaNode(XmlNode element, IZEPGraph* graph);
  ZEPResult LoadNodeContent(XmlNode element, IZEPNode* node, IZEPGraph* graph, bool isMeta);
  // Queues the node's "data" children, but for the plugin and the type of a main document's
  // node, which are handed out. A main document's node lists all its children at once: its
  // "port" children are kept in ports_ for LoadPorts, and S_FALSE tells that it has no "data".
  ZEPResult QueueNodeData(ChildList& children, bool isMeta, const char*& plugin, const char*& type);
  // Room in the node's store for the queued values.
  void ReserveQueuedValues(IZEPNode* node);
  // Sets the queued values in document order; the first failure ends it.
  ZEPResult SetQueuedData(IZEPNode* node);
  ZEPResult SetNodeData(IZEPNode* node, Key& key, const char* text);
  // Sets the node's value of `property`, or by name when the property is not known (the set
  // then fails as the name asks).
  static ZEPResult SetNodeValue(IZEPNode* node, IZEPProperty* property, const char* nameSpace, const char* name,
                                const char* text);
  // The node's "node_type" value as text.
  ZEPResult NodeTypeText(IZEPNode* node, const char** text);
  // The ports of the "port" elements in ports_.
  ZEPResult LoadPorts(IZEPNode* node, IZEPGraph* graph);
  // The number of records, never an offset, sets the port count: a document cannot make a node
  // allocate beyond what it holds itself.
  ZEPResult SetPorts(IZEPNode* node, bool input, std::vector<PortRecord>& records, const char* graphmlId);
  ZEPResult LoadEdge(XmlNode element, IZEPGraph* graph);
  ZEPResult LoadMetaEdge(XmlNode element, IZEPGraph* graph);
  ZEPResult LoadEdgeContent(XmlNode element, IZEPEdge* edge, IZEPGraph* graph, bool isMeta);
  // Attaches the edge to the nodes and ports that its element names.
  ZEPResult ConnectEdge(XmlNode element, IZEPEdge* edge, IZEPGraph* graph);
  ZEPResult FindEdgeEnd(const char* graphmlId, IZEPGraph* graph, bool lookElsewhere, ZEPPtr<IZEPNode>& node);
  // The node or edge of `graphmlId` in `graph` as the main read of the document set recorded
  // it, else as the graph finds it.
  ZEPResult FindReadNode(const char* graphmlId, IZEPGraph* graph, ZEPPtr<IZEPNode>& node) const;
  ZEPResult FindReadEdge(const char* graphmlId, IZEPGraph* graph, ZEPPtr<IZEPEdge>& edge) const;
  const GraphmlReader& MainReader() const noexcept { return mainReader_ != nullptr ? *mainReader_ : *this; }
  // Takes an edge that will not join its graph off the ports it was attached to.
  static void DetachEnds(IZEPEdge* edge) noexcept;
  ZEPResult LoadGraphData(XmlNode element, IZEPGraph* graph);
  ZEPResult LoadSubgraph(IZEPNode* node);
  // Refuses a subgraph document that an enclosing read is reading, or one nested too deep.
  ZEPResult CheckSubgraphDocument(const std::string& path, const char* graphmlId) const;
  void RestoreAliases(IZEPNode* node, IZEPGraph* subgraph, std::uint32_t direction);

  // The graph of a name among the graphs that this read (or the main read of a meta document)
  // has read, or null.
  IZEPGraph* FindReadGraph(std::string_view name) const;
  void RecordGraph(std::string_view id, std::string_view name, IZEPGraph* graph);
  void Progress(const char* text) const noexcept;

  IZEPContext* context_;
  std::string name_;
  Messages messages_;
  ZEPPtr<IZEPXMLParser> parser_;
  ZEPPtr<IZEPProgressSink> progress_;
  ZEPPtr<IZEPGraphModel> model_;
  ZEPPtr<IZEPPropertyManager> manager_;
  ZEPPtr<IZEPXMLDocument> document_;
  std::string path_;
  std::string metaPath_;
  std::uint32_t flags_ = 0;
  bool sourceInOwnGraph_ = false;
  std::uint32_t documentBuild_ = 0;
  bool compatibility_ = false;
  std::unique_ptr<GraphmlReader> metaReader_;

  // Key tables: namespace to (key id to property name); key id to data type code; full name to
  // key id. Every key id resolves to the first namespace, in text order, that declares it.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> keysByNamespace_;
  std::map<std::string, std::int32_t, std::less<>> keyTypes_;
  std::map<std::string, std::string, std::less<>> keyIdsByFullName_;
  // Key id to key, looked up for every data element. Ids as the writer numbers them, one prefix
  // and a decimal number ("d0", "meta12"), are also found by their number.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, Key, TextHash, std::equal_to<>> keys_;
  std::string keyPrefix_;
  std::vector<Key*> keysByNumber_;  // null where no key has the number
  // Scratch lists of one node, reused from node to node.
  std::vector<QueuedData> queued_;
  std::vector<XmlNode> ports_;
  std::vector<PortRecord> inputs_;
  std::vector<PortRecord> outputs_;
  // ("all::node", "node_type"), once looked up.
  IZEPProperty* nodeTypeProperty_ = nullptr;
  // The key ids named "plugin" and "node_type" in "all::node".
  std::string pluginKey_;
  std::string nodeTypeKey_;
  bool hasNodeNamespace_ = false;

  // Node GraphML identifier to the node and the graph it was read into, the same for edges, and
  // graph id to graph. They outlive the document, which goes once its graphs are read.
  ReadIndex<IZEPNode> nodesRead_{'n'};
  ReadIndex<IZEPEdge> edgesRead_{'e'};
  std::map<std::string, IZEPGraph*, std::less<>> graphsById_;
  std::map<std::string, IZEPGraph*, std::less<>> graphsByName_;
  // Every graph read, held, so the indexes never point at a released graph.
  std::vector<ZEPPtr<IZEPGraph>> graphsRead_;
  // The main reader of a meta document, whose graphs it adds to (borrowed).
  const GraphmlReader* mainReader_ = nullptr;
  // The reader of the document that refers to this one as a subgraph (borrowed), and how deep.
  const GraphmlReader* enclosing_ = nullptr;
  std::size_t depth_ = 0;
  std::string documentKey_;
};

}  // namespace zep::graphml

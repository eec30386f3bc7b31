// Change notifications of the model. The model's broadcaster and the host's listeners share
// this interface: listeners register with the plug-in registry under GUID_DD3EF7C7 and the
// broadcaster forwards every event to each of them, synchronously.
#pragma once

#include <cstdint>

#include "zep/base.h"

class IZEPGraphModel;
class IZEPGraph;
class IZEPNode;
class IZEPEdge;
class IZEPXMLElement;

// The answer of a listener that has taken care of a document of an older build.
inline constexpr ZEPResult ZEP_S_COMPATIBILITY_HANDLED = 6;

// Events that return a result either ignore the listeners' answers or stop at the first
// failure, which the broadcaster returns (a vetoing listener keeps a property unchanged).
// While suppressed, events 10 to 17 and 20 to 30 are not forwarded; a silenced event that has a
// result returns S_FALSE. The "EventN" events belong to the host: the library never raises them
// and forwards them unchanged. Objects and texts are passed on without adding references.
class IMURModelNotification : public IZEPReference {
 public:
  // 3
  virtual const char* GetName() = 0;
  // 4-7: host events (answers of 4 ignored; 5 to 7 stop at the first failure).
  virtual ZEPResult Event4(void* object) = 0;
  virtual ZEPResult Event5(void* object) = 0;
  virtual ZEPResult Event6(void* object) = 0;
  virtual ZEPResult Event7(void* object) = 0;
  // 8-9: subgraph nodes; answers ignored, never suppressed.
  virtual ZEPResult SubgraphCreated(IZEPNode* subgraphNode) = 0;
  virtual ZEPResult SubgraphExpanding(IZEPGraph* subgraph) = 0;
  // 10-17: structural changes; no result.
  virtual void GraphAdded(IZEPGraph* graph) = 0;
  virtual void EdgeAdded(IZEPEdge* edge) = 0;
  virtual void Event12(void* object, std::uint32_t value, std::uint64_t data) = 0;
  virtual void NodeAdded(IZEPNode* node) = 0;
  virtual void GraphRemoved(IZEPGraph* graph) = 0;
  virtual void EdgeRemoving(IZEPEdge* edge) = 0;
  virtual void Event16(void* object, std::uint32_t value, std::uint64_t data) = 0;
  virtual void NodeRemoving(IZEPNode* node) = 0;
  // 18-19: answers ignored, never suppressed.
  virtual ZEPResult ModelCleared(IZEPGraphModel* model) = 0;
  virtual ZEPResult GraphCleared(IZEPGraph* graph) = 0;
  // 20-23: the first failure wins.
  virtual ZEPResult GraphRenamed(IZEPGraph* graph, const char* oldName, const char* newName) = 0;
  virtual ZEPResult Event21(void* object, const char* first, const char* second) = 0;
  virtual ZEPResult Event22(void* object, const char* first, const char* second) = 0;
  virtual ZEPResult Event23(void* object, void* first, void* second) = 0;
  // 24-26: before a property value is set by name; a failure vetoes the change.
  virtual ZEPResult GraphPropertyChanging(IZEPGraph* graph, const char* nameSpace,
                                          const char* name, const char* value) = 0;
  virtual ZEPResult EdgePropertyChanging(IZEPEdge* edge, const char* nameSpace, const char* name,
                                         const char* value) = 0;
  virtual ZEPResult NodePropertyChanging(IZEPNode* node, const char* nameSpace, const char* name,
                                         const char* value) = 0;
  // 27-29: after a property value was removed by name; no result.
  virtual void EdgePropertyRemoved(IZEPEdge* edge, const char* nameSpace, const char* name) = 0;
  virtual void NodePropertyRemoved(IZEPNode* node, const char* nameSpace, const char* name) = 0;
  virtual void GraphPropertyRemoved(IZEPGraph* graph, const char* nameSpace, const char* name) = 0;
  // 30: host event; the first failure wins.
  virtual ZEPResult Event30(void* object, std::uint32_t value, std::uint64_t data,
                            void* pointer) = 0;
  // 31: a document older than the current build is being read; a failure stops the walk,
  // otherwise ZEP_S_COMPATIBILITY_HANDLED when any listener answered it. Never suppressed.
  virtual ZEPResult BackwardCompatibility(IZEPXMLElement* documentRoot,
                                          std::uint32_t currentBuild,
                                          std::uint32_t documentBuild) = 0;
  // 32-33
  virtual void SetSuppressed(bool suppressed) = 0;
  virtual bool IsSuppressed() = 0;

 protected:
  ~IMURModelNotification() = default;
};

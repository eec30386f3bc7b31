// MURModelNotification: the model's change broadcaster. It forwards every event to each listener
// that the host registered with its plug-in registry under GUID_DD3EF7C7.
#pragma once

#include <cstdint>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "zep/host.h"
#include "zep/notification.h"
#include "zep/ptr.h"

namespace zep {

class MURModelNotification final : public ZEPObject<IMURModelNotification>,
                                   public ZEPInstanceCounter<MURModelNotification> {
 public:
  // `result` is the result of looking up the plug-in registry (E_INVALIDARG for a null context).
  MURModelNotification(IZEPContext* context, ZEPResult* result);

  const char* GetName() override;
  ZEPResult Event4(void* object) override;
  ZEPResult Event5(void* object) override;
  ZEPResult Event6(void* object) override;
  ZEPResult Event7(void* object) override;
  ZEPResult SubgraphCreated(IZEPNode* subgraphNode) override;
  ZEPResult SubgraphExpanding(IZEPGraph* subgraph) override;
  void GraphAdded(IZEPGraph* graph) override;
  void EdgeAdded(IZEPEdge* edge) override;
  void Event12(void* object, std::uint32_t value, std::uint64_t data) override;
  void NodeAdded(IZEPNode* node) override;
  void GraphRemoved(IZEPGraph* graph) override;
  void EdgeRemoving(IZEPEdge* edge) override;
  void Event16(void* object, std::uint32_t value, std::uint64_t data) override;
  void NodeRemoving(IZEPNode* node) override;
  ZEPResult ModelCleared(IZEPGraphModel* model) override;
  ZEPResult GraphCleared(IZEPGraph* graph) override;
  ZEPResult GraphRenamed(IZEPGraph* graph, const char* oldName, const char* newName) override;
  ZEPResult Event21(void* object, const char* first, const char* second) override;
  ZEPResult Event22(void* object, const char* first, const char* second) override;
  ZEPResult Event23(void* object, void* first, void* second) override;
  ZEPResult GraphPropertyChanging(IZEPGraph* graph, const char* nameSpace, const char* name,
                                  const char* value) override;
  ZEPResult EdgePropertyChanging(IZEPEdge* edge, const char* nameSpace, const char* name,
                                 const char* value) override;
  ZEPResult NodePropertyChanging(IZEPNode* node, const char* nameSpace, const char* name,
                                 const char* value) override;
  void EdgePropertyRemoved(IZEPEdge* edge, const char* nameSpace, const char* name) override;
  void NodePropertyRemoved(IZEPNode* node, const char* nameSpace, const char* name) override;
  void GraphPropertyRemoved(IZEPGraph* graph, const char* nameSpace, const char* name) override;
  ZEPResult Event30(void* object, std::uint32_t value, std::uint64_t data, void* pointer) override;
  ZEPResult BackwardCompatibility(IZEPXMLElement* documentRoot, std::uint32_t currentBuild,
                                  std::uint32_t documentBuild) override;
  void SetSuppressed(bool suppressed) override;
  bool IsSuppressed() override;

 private:
  ~MURModelNotification() override = default;

  // How the answers of the listeners make the event's result.
  enum class Combine { kIgnore, kFirstFailure, kCompatibility };

  template <class Call>
  ZEPResult Forward(Combine combine, Call&& call);
  template <class Call>
  void ForwardVoid(Call&& call);

  ZEPPtr<IZEPPluginRegistry> registry_;
  const char* name_ = nullptr;
  bool suppressed_ = false;
};

// A new broadcaster with count 1 in `out` whenever an object exists; `constructionResult` tells
// whether it is usable. E_OUTOFMEMORY when none could be made.
ZEPResult CreateModelNotification(IZEPContext* context, MURModelNotification** out,
                                  ZEPResult* constructionResult) noexcept;

}  // namespace zep

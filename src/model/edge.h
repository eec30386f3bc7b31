// ZEPEdge: a connection from an output port of a source node to an input port of a target node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "foundation/slab_pool.h"
#include "foundation/small_text.h"
#include "model/announced_properties.h"
#include "model/model_internal.h"
#include "properties/property_model.h"
#include "zep/model.h"
#include "zep/notification.h"
#include "zep/property.h"
#include "zep/ptr.h"

namespace zep {

class ZEPSelectionSerializer;

class ZEPEdge final : public ZEPObject<ZEPAnnouncedProperties<ZEPEdge, IZEPEdge>>, public IEdgeInternal, public ZEPInstanceCounter<ZEPEdge>,
                      public ZEPPooled<ZEPEdge> {
 public:
  // Count 1. `result` receives the construction result; the model and the manager are
  // borrowed (the container holds its own reference on the manager).
  ZEPEdge(IGraphModelInternal* model, IZEPPropertyManager* manager, ZEPResult* result);

  // IZEPEdge
  std::uint32_t GetId() override;
  const char* GetGraphmlId() override;
  const char* GetName() override;
  std::uint64_t GetUserData() override;
  IZEPNode* GetSourceNode() override;
  IZEPNode* GetTargetNode() override;
  std::uint32_t GetSourcePortIndex() override;
  std::uint32_t GetTargetPortIndex() override;
  IZEPGraph* GetGraph() override;
  ZEPResult GetText(const char** text) override;
  ZEPResult SetSource(IZEPNode* node, std::uint32_t outputPortIndex) override;
  ZEPResult SetTarget(IZEPNode* node, std::uint32_t inputPortIndex) override;
  ZEPResult SetUserData(std::uint64_t data) override;

  // IEdgeInternal
  ZEPResult AssignId(std::int32_t id) override;
  ZEPResult SetGraphmlId(const char* graphmlId) override;
  ZEPResult LinkToGraph(IGraphInternal* graph) override;
  void UnlinkFromGraph() override;
  void ResetEnds() override;
  // ResetEnds for the graph that removes the edge and tells its structure observer itself.
  void ReleaseEnds() noexcept;
  void SetSourcePortIndex(std::uint32_t index) override;
  void SetTargetPortIndex(std::uint32_t index) override;
  std::uint32_t GetPortAttachmentCount(std::uint32_t direction) override;
  void ChangePortAttachmentCount(std::uint32_t direction, bool attached) override;

  // The graph the edge belongs to, borrowed; null when it is in none.
  IGraphInternal* OwningGraph() const noexcept { return graph_; }
  const ZEPPropertyModel& Values() const noexcept { return properties_; }
  // The stored ends, for callers that sweep many edges: always nodes of this model (SetEnd
  // refuses others) or null. PrefetchEnds asks for them ahead of such a sweep.
  IZEPNode* SourceEnd() const noexcept { return source_; }
  IZEPNode* TargetEnd() const noexcept { return target_; }
  void PrefetchEnds() const noexcept { __builtin_prefetch(&source_); }

 private:
  friend class ZEPAnnouncedProperties<ZEPEdge, IZEPEdge>;

  ~ZEPEdge() override;

  // What ZEPAnnouncedProperties announces: nothing unless Announces().
  ZEPResult AnnounceChanging(const char* nameSpace, const char* name, const char* text);
  void AnnounceRemoved(const char* nameSpace, const char* name);

  // True when property changes are announced: the edge or its graph is registered.
  bool Announces() const noexcept;
  ZEPResult SetEnd(std::uint32_t direction, IZEPNode* node, std::uint32_t index);

  // What only rendering needs, made on first use.
  struct Rendering {
    std::string text;
    std::unique_ptr<ZEPSelectionSerializer> serializer;
  };

  ZEPPropertyModel properties_;
  IGraphInternal* graph_ = nullptr;
  IGraphModelInternal* model_;
  std::uint32_t id_ = ZEP_ID_UNASSIGNED;
  std::uint32_t sourcePortIndex_ = ZEP_ID_UNASSIGNED;
  std::uint32_t targetPortIndex_ = ZEP_ID_UNASSIGNED;
  // How many input and output port lists hold the edge.
  std::uint16_t inputPortLists_ = 0;
  std::uint16_t outputPortLists_ = 0;
  std::unique_ptr<Rendering> rendering_;
  SmallText graphmlId_{"unset"};
  SmallText name_;
  // One reference each.
  IZEPNode* source_ = nullptr;
  IZEPNode* target_ = nullptr;
  std::uint64_t userData_ = 0;
};

}  // namespace zep

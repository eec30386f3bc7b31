// ZEPNodeDescriptor: the description of one node kind of a plugin, read from a "node" element.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "zep/config.h"

namespace zep {

class ZEPNodeDescriptor final : public ZEPObject<IZEPNodeDescriptor>,
                                public ZEPInstanceCounter<ZEPNodeDescriptor> {
 public:
  ZEPNodeDescriptor() = default;

  std::int32_t GetTypeId() override;
  const char* GetName() override;
  const char* GetNamespace() override;
  const char* GetAlias() override;
  const char* GetIcon() override;
  const char* GetCategory() override;
  const char* GetHelpText() override;
  std::int32_t GetPortCount(std::uint32_t direction) override;
  bool IsPortCountEditable(std::uint32_t direction) override;
  bool HasHelpText() override;
  bool IsPortDataTypeEditable(std::uint32_t direction, std::int32_t index) override;
  bool IsPortForceMatch(std::uint32_t direction, std::int32_t index) override;
  const char* GetPortDataType(std::uint32_t direction, std::int32_t index) override;
  ZEPResult CreatePropertyDescriptor(const GUID* iid, IZEPPropertyDescriptor** descriptor) override;
  ZEPResult AddPropertyDescriptor(IZEPPropertyDescriptor* descriptor) override;
  ZEPResult FindPropertyDescriptor(const char* fullName,
                                   IZEPPropertyDescriptor** descriptor) override;
  ZEPResult EnumPropertyDescriptors(IZEPPropertyDescriptorEnum** descriptors) override;
  ZEPResult EnumRequiredPropertyDescriptors(IZEPPropertyDescriptorEnum** descriptors) override;
  ZEPResult SetTypeId(std::int32_t typeId) override;
  ZEPResult SetName(const char* name) override;
  ZEPResult SetNamespace(const char* nameSpace) override;
  ZEPResult SetAlias(const char* alias) override;
  ZEPResult SetIcon(const char* icon) override;
  ZEPResult SetCategory(const char* category) override;
  ZEPResult SetHelpText(const char* helpText) override;
  // Per-port setters refuse an index outside 0 to count-1 of the direction. SetPortCount refuses
  // a count outside 0 to kMaxPortsPerDirection with E_INVALIDARG.
  ZEPResult SetPortDataType(std::uint32_t direction, std::int32_t index,
                            const char* dataType) override;
  ZEPResult SetPortCount(std::uint32_t direction, std::int32_t count) override;
  ZEPResult SetPortCountEditable(std::uint32_t direction, bool editable) override;
  ZEPResult SetPortDataTypeEditable(std::uint32_t direction, std::int32_t index,
                                    bool editable) override;
  ZEPResult SetPortForceMatch(std::uint32_t direction, std::int32_t index,
                              bool forceMatch) override;

  // The property descriptors in order of addition, borrowed: EnumPropertyDescriptors without
  // the enumerator, for the model's set-up of every node.
  const std::vector<IZEPPropertyDescriptor*>& PropertyDescriptors() const noexcept { return properties_; }

 private:
  ~ZEPNodeDescriptor() override;

  struct PortEntry {
    bool forceMatch = false;
    bool dataTypeEditable = false;
    std::string dataType = "int";
  };

  // The ports of one direction; entries are created on demand by index.
  struct Direction {
    std::int32_t count = 0;
    bool countEditable = false;
    std::map<std::int32_t, PortEntry> ports;

    bool InRange(std::int32_t index) const { return index >= 0 && index < count; }
  };

  Direction* DirectionOf(std::uint32_t direction);

  std::int32_t typeId_ = -1;
  std::string name_;
  std::string namespace_;
  std::string alias_;
  std::string icon_;
  std::string category_;
  Direction input_;
  Direction output_;
  bool hasHelpText_ = false;
  // One reference per descriptor, in order of addition; the index and the required list borrow.
  std::vector<IZEPPropertyDescriptor*> properties_;
  std::map<std::string, IZEPPropertyDescriptor*, std::less<>> propertyIndex_;
  std::vector<IZEPPropertyDescriptor*> required_;
  std::string helpText_;
};

// A new, empty node descriptor with count 1; E_INVALIDARG for a null out, E_OUTOFMEMORY.
ZEPResult CreateNodeDescriptor(IZEPNodeDescriptor** out) noexcept;

}  // namespace zep

// ZEPPropertyDescriptor: the description of one node or graph property, read from a
// "property" element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "zep/config.h"

namespace zep {

class ZEPPropertyDescriptor final : public ZEPObject<IZEPPropertyDescriptor>,
                                    public ZEPInstanceCounter<ZEPPropertyDescriptor> {
 public:
  // `kind` is ZEP_PROPERTY_DESCRIPTOR_NODE (with its node descriptor, borrowed: it owns this
  // descriptor) or ZEP_PROPERTY_DESCRIPTOR_GRAPH (without). Throws std::bad_alloc.
  ZEPPropertyDescriptor(const char* plugin, std::uint32_t kind, IZEPNodeDescriptor* node);

  const char* GetName() override;
  const char* GetFullName() override;
  const char* GetAlias() override;
  std::uint32_t GetDataType() override;
  const char* GetDataTypeDefinition() override;
  bool IsDisplayed() override;
  std::uint32_t GetEditorType() override;
  const char* GetGroup() override;
  const char* GetDefaultValue() override;
  const char* GetNamespace() override;
  const char* GetScope() override;
  const char* GetTooltip() override;
  bool IsRequired() override;
  bool HasDefaultValue() override;
  bool HasTooltip() override;
  ZEPResult SetName(const char* name) override;
  ZEPResult SetAlias(const char* alias) override;
  ZEPResult SetDataType(std::uint32_t dataType) override;
  ZEPResult SetDataTypeDefinition(const char* typeName) override;
  ZEPResult SetDisplayed(bool displayed) override;
  ZEPResult SetEditorType(std::uint32_t editorKind) override;
  ZEPResult SetGroup(const char* group) override;
  ZEPResult SetRequired(bool required) override;
  ZEPResult SetDefaultValue(const char* value) override;
  ZEPResult SetScope(const char* scope) override;
  ZEPResult SetTooltip(const char* tooltip) override;
  ZEPResult AddMappedString(const char* key, const char* value) override;
  ZEPResult GetFirstMappedStringKey(const char** key) override;
  ZEPResult GetNextMappedStringKey(const char** key) override;
  void ClearMappedStrings() override;
  std::uint32_t GetMappedStringCount() override;
  ZEPResult GetMappedStringValue(const char* key, const char** value) override;
  ZEPResult GetMappedStringKey(const char* value, const char** key) override;

 private:
  ~ZEPPropertyDescriptor() override = default;

  // The default value of the node descriptor's required "node_type" property; false when the
  // node has none.
  bool FindNodeType(std::string* nodeType) const;

  std::uint32_t dataType_ = 4;
  bool displayed_ = false;
  bool required_ = false;
  bool hasDefault_ = false;
  bool hasTooltip_ = false;
  std::uint32_t editorKind_ = 0;
  std::string name_;
  std::string namespace_;
  std::string alias_;
  std::string tooltip_;
  std::string group_;
  std::string defaultValue_;
  std::string scope_;
  std::string plugin_;
  std::string fullName_ = "unknown";
  std::string dataTypeDefinition_;
  // Byte-wise ordered by key. The key order points at the map's keys (stable nodes), once per
  // addition, so a key added twice is visited twice.
  std::map<std::string, std::string, std::less<>> mappedStrings_;
  std::vector<const std::string*> keyOrder_;
  std::size_t keyCursor_ = 0;
  std::uint32_t kind_;
  IZEPNodeDescriptor* node_;
};

// A new property descriptor with count 1: E_INVALIDARG for a null plugin or out, E_OUTOFMEMORY.
ZEPResult CreatePropertyDescriptor(const char* plugin, std::uint32_t kind, IZEPNodeDescriptor* node,
                                   IZEPPropertyDescriptor** out) noexcept;

}  // namespace zep

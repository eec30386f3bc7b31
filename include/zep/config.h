// Node configuration: the plugin configurations read from node specification files, their
// node and property descriptors, and the toolbox and property view configurations.
//
// Pointers that look-ups deliver are borrowed from their owner (the manager for configurations,
// the configuration for descriptors and views); enumerators and created objects come with one
// reference for the caller.
#pragma once

#include <cstdint>

#include "zep/base.h"

class IZEPXMLConfig;
class IZEPNodeDescriptor;
class IZEPPropertyDescriptor;
class IZEPNodeDescriptorEnum;
class IZEPPropertyDescriptorEnum;
class IZEPToolboxViewConfig;
class IZEPPropertyViewConfig;
class IZEPCategoryDescriptor;
class IZEPGroupDescriptor;

// Port directions of node descriptors (nodes and ports number them 1 and 2 instead).
inline constexpr std::uint32_t ZEP_DESCRIPTOR_INPUT = 0;
inline constexpr std::uint32_t ZEP_DESCRIPTOR_OUTPUT = 1;

// Kinds of property descriptors.
inline constexpr std::uint32_t ZEP_PROPERTY_DESCRIPTOR_NODE = 0;
inline constexpr std::uint32_t ZEP_PROPERTY_DESCRIPTOR_GRAPH = 1;

// ---------------------------------------------------------------------------------------------
// One plugin configuration per plugin name, filled from that plugin's specification files.

class IZEPXMLConfigManager : public IZEPReference {
 public:
  // 3: reads one specification file into the configuration of its plugin.
  virtual ZEPResult LoadConfigFile(const char* path, IZEPXMLConfig** config) = 0;
  // 4-6
  virtual ZEPResult GetOrCreateConfig(const char* pluginName, IZEPXMLConfig** config) = 0;
  virtual ZEPResult FindConfig(const char* pluginName, IZEPXMLConfig** config) = 0;
  virtual ZEPResult RemoveConfig(const char* pluginName) = 0;
  // 7-8: the configurations in creation order; S_FALSE and null at the end.
  virtual ZEPResult GetFirstConfig(IZEPXMLConfig** config) = 0;
  virtual ZEPResult GetNextConfig(IZEPXMLConfig** config) = 0;

 protected:
  ~IZEPXMLConfigManager() = default;
};

// The node descriptors, graph property descriptors and views of one plugin.

class IZEPXMLConfig : public IZEPReference {
 public:
  // 3: the plugin name, null when empty.
  virtual const char* GetName() = 0;
  // 4-6: the views; `iid` must be GUID_A7570110 (property views) or GUID_C9CBA3A2 (toolbox).
  virtual ZEPResult GetNodePropertyViewConfig(const GUID* iid,
                                              IZEPPropertyViewConfig** view) = 0;
  virtual ZEPResult GetGraphPropertyViewConfig(const GUID* iid,
                                               IZEPPropertyViewConfig** view) = 0;
  virtual ZEPResult GetToolboxViewConfig(const GUID* iid, IZEPToolboxViewConfig** view) = 0;
  // 7: live enumerators of the node descriptors (GUID_93D95989) and graph property descriptors
  // (GUID_965E4754), or a new empty node descriptor (GUID_982F322D) or graph property
  // descriptor (GUID_92109FFA) that is not yet added.
  virtual ZEPResult CreateInstance(const GUID* iid, void** object) = 0;
  // 8: adds a node descriptor (GUID_982F322D) or graph property descriptor (GUID_92109FFA);
  // a node descriptor's creation reference passes to the configuration.
  virtual ZEPResult AddDescriptor(const GUID* iid, void* descriptor) = 0;
  // 9-12: look-ups of node descriptors.
  virtual ZEPResult GetNodeDescriptorByTypeId(std::int32_t typeId,
                                              IZEPNodeDescriptor** descriptor) = 0;
  virtual ZEPResult GetNodeDescriptorByName(const char* name,
                                            IZEPNodeDescriptor** descriptor) = 0;
  virtual ZEPResult GetNodeDescriptorByNodeType(const char* nodeType,
                                                IZEPNodeDescriptor** descriptor) = 0;
  virtual ZEPResult FindNodeDescriptorsByNodeType(const char* nodeType,
                                                  IZEPNodeDescriptorEnum** descriptors) = 0;

 protected:
  ~IZEPXMLConfig() = default;
};

// ---------------------------------------------------------------------------------------------
// The description of one node kind. Directions are ZEP_DESCRIPTOR_INPUT and _OUTPUT. Texts
// are null when empty.

class IZEPNodeDescriptor : public IZEPReference {
 public:
  // 3-9
  virtual std::int32_t GetTypeId() = 0;  // -1: an automatic id is assigned when added
  virtual const char* GetName() = 0;
  virtual const char* GetNamespace() = 0;
  virtual const char* GetAlias() = 0;
  virtual const char* GetIcon() = 0;
  virtual const char* GetCategory() = 0;
  virtual const char* GetHelpText() = 0;
  // 10-15: ports.
  virtual std::int32_t GetPortCount(std::uint32_t direction) = 0;
  virtual bool IsPortCountEditable(std::uint32_t direction) = 0;
  virtual bool HasHelpText() = 0;
  virtual bool IsPortDataTypeEditable(std::uint32_t direction, std::int32_t index) = 0;
  virtual bool IsPortForceMatch(std::uint32_t direction, std::int32_t index) = 0;
  virtual const char* GetPortDataType(std::uint32_t direction, std::int32_t index) = 0;
  // 16-20: property descriptors, keyed by full name; the enumerators are live views.
  virtual ZEPResult CreatePropertyDescriptor(const GUID* iid,
                                             IZEPPropertyDescriptor** descriptor) = 0;
  virtual ZEPResult AddPropertyDescriptor(IZEPPropertyDescriptor* descriptor) = 0;
  virtual ZEPResult FindPropertyDescriptor(const char* fullName,
                                           IZEPPropertyDescriptor** descriptor) = 0;
  virtual ZEPResult EnumPropertyDescriptors(IZEPPropertyDescriptorEnum** descriptors) = 0;
  virtual ZEPResult EnumRequiredPropertyDescriptors(
      IZEPPropertyDescriptorEnum** descriptors) = 0;
  // 21-27: texts are copied.
  virtual ZEPResult SetTypeId(std::int32_t typeId) = 0;
  virtual ZEPResult SetName(const char* name) = 0;
  virtual ZEPResult SetNamespace(const char* nameSpace) = 0;
  virtual ZEPResult SetAlias(const char* alias) = 0;
  virtual ZEPResult SetIcon(const char* icon) = 0;
  virtual ZEPResult SetCategory(const char* category) = 0;
  virtual ZEPResult SetHelpText(const char* helpText) = 0;
  // 28-32: set the port count of a direction before its ports.
  virtual ZEPResult SetPortDataType(std::uint32_t direction, std::int32_t index,
                                    const char* dataType) = 0;
  virtual ZEPResult SetPortCount(std::uint32_t direction, std::int32_t count) = 0;
  virtual ZEPResult SetPortCountEditable(std::uint32_t direction, bool editable) = 0;
  virtual ZEPResult SetPortDataTypeEditable(std::uint32_t direction, std::int32_t index,
                                            bool editable) = 0;
  virtual ZEPResult SetPortForceMatch(std::uint32_t direction, std::int32_t index,
                                      bool forceMatch) = 0;

 protected:
  ~IZEPNodeDescriptor() = default;
};

// ---------------------------------------------------------------------------------------------
// The description of one node or graph property. Text getters never return null: an unset
// text reads as empty.

class IZEPPropertyDescriptor : public IZEPReference {
 public:
  // 3-17
  virtual const char* GetName() = 0;
  virtual const char* GetFullName() = 0;
  virtual const char* GetAlias() = 0;
  virtual std::uint32_t GetDataType() = 0;
  virtual const char* GetDataTypeDefinition() = 0;
  virtual bool IsDisplayed() = 0;
  virtual std::uint32_t GetEditorType() = 0;
  virtual const char* GetGroup() = 0;
  virtual const char* GetDefaultValue() = 0;
  virtual const char* GetNamespace() = 0;
  virtual const char* GetScope() = 0;
  virtual const char* GetTooltip() = 0;
  virtual bool IsRequired() = 0;
  virtual bool HasDefaultValue() = 0;
  virtual bool HasTooltip() = 0;
  // 18-28: texts are copied; SetScope derives the namespace and the full name from the name
  // set at that moment.
  virtual ZEPResult SetName(const char* name) = 0;
  virtual ZEPResult SetAlias(const char* alias) = 0;
  virtual ZEPResult SetDataType(std::uint32_t dataType) = 0;
  virtual ZEPResult SetDataTypeDefinition(const char* typeName) = 0;
  virtual ZEPResult SetDisplayed(bool displayed) = 0;
  virtual ZEPResult SetEditorType(std::uint32_t editorKind) = 0;
  virtual ZEPResult SetGroup(const char* group) = 0;
  virtual ZEPResult SetRequired(bool required) = 0;
  virtual ZEPResult SetDefaultValue(const char* value) = 0;
  virtual ZEPResult SetScope(const char* scope) = 0;
  virtual ZEPResult SetTooltip(const char* tooltip) = 0;
  // 29-35: the key/value table of an enumerated property; keys iterate in order of addition.
  virtual ZEPResult AddMappedString(const char* key, const char* value) = 0;
  virtual ZEPResult GetFirstMappedStringKey(const char** key) = 0;
  virtual ZEPResult GetNextMappedStringKey(const char** key) = 0;
  virtual void ClearMappedStrings() = 0;
  virtual std::uint32_t GetMappedStringCount() = 0;
  virtual ZEPResult GetMappedStringValue(const char* key, const char** value) = 0;
  virtual ZEPResult GetMappedStringKey(const char* value, const char** key) = 0;

 protected:
  ~IZEPPropertyDescriptor() = default;
};

// ---------------------------------------------------------------------------------------------
// Enumerators of descriptors. Unlike the other enumerators they declare GetNext before
// GetFirst. Items are borrowed; S_FALSE marks the end.

class IZEPNodeDescriptorEnum : public IZEPReference {
 public:
  // 3-6
  virtual ZEPResult GetNext(IZEPNodeDescriptor** descriptor) = 0;
  virtual ZEPResult GetFirst(IZEPNodeDescriptor** descriptor) = 0;
  virtual ZEPResult Clone(IZEPNodeDescriptorEnum** clone) = 0;
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~IZEPNodeDescriptorEnum() = default;
};

class IZEPPropertyDescriptorEnum : public IZEPReference {
 public:
  // 3-6
  virtual ZEPResult GetNext(IZEPPropertyDescriptor** descriptor) = 0;
  virtual ZEPResult GetFirst(IZEPPropertyDescriptor** descriptor) = 0;
  virtual ZEPResult Clone(IZEPPropertyDescriptorEnum** clone) = 0;
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~IZEPPropertyDescriptorEnum() = default;
};

// ---------------------------------------------------------------------------------------------
// Views. Each view, category and group has one cursor, so one iteration at a time; the first
// and next operations give S_FALSE and null at the end.

// The toolbox categories of a plugin, in order of creation.
class IZEPToolboxViewConfig : public IZEPReference {
 public:
  // 3: the plugin name, null when empty.
  virtual const char* GetName() = 0;
  // 4-7
  virtual ZEPResult GetOrAddCategory(const char* name, IZEPCategoryDescriptor** category) = 0;
  virtual ZEPResult FindCategory(const char* name, IZEPCategoryDescriptor** category) = 0;
  virtual ZEPResult GetFirstCategory(IZEPCategoryDescriptor** category) = 0;
  virtual ZEPResult GetNextCategory(IZEPCategoryDescriptor** category) = 0;

 protected:
  ~IZEPToolboxViewConfig() = default;
};

// The property groups of the node or graph properties of a plugin, in order of creation. Not
// counted through this interface: the owning plugin configuration manages its lifetime.
class IZEPPropertyViewConfig {
 public:
  // 0-3
  virtual ZEPResult GetOrAddGroup(const char* name, IZEPGroupDescriptor** group) = 0;
  virtual ZEPResult FindGroup(const char* name, IZEPGroupDescriptor** group) = 0;
  virtual ZEPResult GetFirstGroup(IZEPGroupDescriptor** group) = 0;
  virtual ZEPResult GetNextGroup(IZEPGroupDescriptor** group) = 0;

 protected:
  ~IZEPPropertyViewConfig() = default;
};

// One toolbox category and the node descriptors listed in it. Not counted: owned by its
// toolbox view.
class IZEPCategoryDescriptor {
 public:
  // 0-2: the name never is null; the icon is null when empty.
  virtual const char* GetName() = 0;
  virtual ZEPResult SetIcon(const char* icon) = 0;
  virtual const char* GetIcon() = 0;
  // 3-5: the category holds one reference per node descriptor.
  virtual ZEPResult AddNodeDescriptor(IZEPNodeDescriptor* descriptor) = 0;
  virtual ZEPResult GetFirstNodeDescriptor(IZEPNodeDescriptor** descriptor) = 0;
  virtual ZEPResult GetNextNodeDescriptor(IZEPNodeDescriptor** descriptor) = 0;

 protected:
  // 6: only the owning view destroys its categories.
  virtual ~IZEPCategoryDescriptor() = default;
};

// One property group of a property view. Not counted: owned by its view.
class IZEPGroupDescriptor {
 public:
  // 0-4: the name never is null; a new group is expanded and displayed.
  virtual const char* GetName() = 0;
  virtual void SetExpanded(bool expanded) = 0;
  virtual void SetDisplayed(bool displayed) = 0;
  virtual bool IsExpanded() = 0;
  virtual bool IsDisplayed() = 0;
  // 5-7: the group holds one reference per listed property descriptor.
  virtual ZEPResult AddPropertyDescriptor(IZEPPropertyDescriptor* descriptor) = 0;
  virtual ZEPResult GetFirstPropertyDescriptor(IZEPPropertyDescriptor** descriptor) = 0;
  virtual ZEPResult GetNextPropertyDescriptor(IZEPPropertyDescriptor** descriptor) = 0;

 protected:
  // 8: only the owning view destroys its groups.
  virtual ~IZEPGroupDescriptor() = default;
};

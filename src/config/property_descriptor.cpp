/*
 * Holds the attributes of one node or graph property and derives its qualified name from them. The
 * setters copy the caller's text, and the getters hand out pointers into the stored strings.
 * SetScope joins the pieces: it turns the scope keyword, the plugin and, for node scopes, the
 * node's type into a namespace, then appends the name. SetName has to run before SetScope, since a
 * later rename leaves the full name as it was. Mapped strings form a separate table of keys and
 * values, walked through one cursor per descriptor.
 */
#include "config/property_descriptor.h"

#include <new>
#include <string_view>

#include "foundation/guard.h"
#include "zep/ptr.h"

namespace zep {

namespace {

constexpr std::uint32_t kBooleanType = 0;
constexpr std::uint32_t kEnumType = 12;
constexpr std::uint32_t kBooleanEditor = 4;

// Copies a caller's text into `field`; on failure the field is unchanged.
ZEPResult CopyText(std::string& field, const char* text) {
  // A std::string cannot be assigned from null, so null is refused; an empty text is accepted and
  // stored.
  if (text == nullptr) return E_INVALIDARG;
  return CopyGuard([&] {
    field = text;
    return S_OK;
  });
}

}  // namespace

ZEPPropertyDescriptor::ZEPPropertyDescriptor(const char* plugin, std::uint32_t kind,
                                             IZEPNodeDescriptor* node)
    : plugin_(plugin), kind_(kind), node_(node) {}

// The pointer stays good until the same field is set again or the descriptor is destroyed; a
// caller that needs the text longer must copy it.
const char* ZEPPropertyDescriptor::GetName() { return name_.c_str(); }
// Reads "unknown" until SetScope has succeeded once; SetName alone does not change it.
const char* ZEPPropertyDescriptor::GetFullName() { return fullName_.c_str(); }
const char* ZEPPropertyDescriptor::GetAlias() { return alias_.c_str(); }
std::uint32_t ZEPPropertyDescriptor::GetDataType() { return dataType_; }
const char* ZEPPropertyDescriptor::GetDataTypeDefinition() { return dataTypeDefinition_.c_str(); }
bool ZEPPropertyDescriptor::IsDisplayed() { return displayed_; }
std::uint32_t ZEPPropertyDescriptor::GetEditorType() { return editorKind_; }
const char* ZEPPropertyDescriptor::GetGroup() { return group_.c_str(); }
const char* ZEPPropertyDescriptor::GetDefaultValue() { return defaultValue_.c_str(); }
const char* ZEPPropertyDescriptor::GetNamespace() { return namespace_.c_str(); }
const char* ZEPPropertyDescriptor::GetScope() { return scope_.c_str(); }
const char* ZEPPropertyDescriptor::GetTooltip() { return tooltip_.c_str(); }
bool ZEPPropertyDescriptor::IsRequired() { return required_; }
bool ZEPPropertyDescriptor::HasDefaultValue() { return hasDefault_; }
bool ZEPPropertyDescriptor::HasTooltip() { return hasTooltip_; }

ZEPResult ZEPPropertyDescriptor::SetName(const char* name) { return CopyText(name_, name); }
ZEPResult ZEPPropertyDescriptor::SetAlias(const char* alias) { return CopyText(alias_, alias); }

ZEPResult ZEPPropertyDescriptor::SetDataType(std::uint32_t dataType) {
  dataType_ = dataType;
  // Type 0 also selects editor 4, replacing an earlier SetEditorType. Other types leave the editor
  // alone, so going from type 0 to type 12 keeps editor 4. To pick another editor, call
  // SetEditorType after SetDataType.
  if (dataType == kBooleanType) editorKind_ = kBooleanEditor;
  return S_OK;
}

ZEPResult ZEPPropertyDescriptor::SetDataTypeDefinition(const char* typeName) {
  return CopyText(dataTypeDefinition_, typeName);
}

ZEPResult ZEPPropertyDescriptor::SetDisplayed(bool displayed) {
  displayed_ = displayed;
  return S_OK;
}

ZEPResult ZEPPropertyDescriptor::SetEditorType(std::uint32_t editorKind) {
  editorKind_ = editorKind;
  return S_OK;
}

ZEPResult ZEPPropertyDescriptor::SetGroup(const char* group) { return CopyText(group_, group); }

ZEPResult ZEPPropertyDescriptor::SetRequired(bool required) {
  required_ = required;
  return S_OK;
}

ZEPResult ZEPPropertyDescriptor::SetDefaultValue(const char* value) {
  const ZEPResult result = CopyText(defaultValue_, value);
  // Set for an empty text too, so HasDefaultValue tells an empty default from none at all.
  if (ZEPSucceeded(result)) hasDefault_ = true;
  return result;
}

ZEPResult ZEPPropertyDescriptor::SetTooltip(const char* tooltip) {
  const ZEPResult result = CopyText(tooltip_, tooltip);
  if (ZEPSucceeded(result)) hasTooltip_ = true;
  return result;
}

// Takes the first required property whose short name, not full name, is node_type. That property
// must be listed with its default set before SetScope runs on a property with a node scope.
bool ZEPPropertyDescriptor::FindNodeType(std::string* nodeType) const {
  if (node_ == nullptr) return false;
  ZEPPtr<IZEPPropertyDescriptorEnum> required;
  if (ZEPFailed(node_->EnumRequiredPropertyDescriptors(required.GetAddressOf())) || !required) {
    return false;
  }
  IZEPPropertyDescriptor* item = nullptr;
  for (ZEPResult r = required->GetFirst(&item); r == S_OK; r = required->GetNext(&item)) {
    if (std::string_view(item->GetName()) == "node_type") {
      *nodeType = item->GetDefaultValue();
      return true;
    }
  }
  return false;
}

// For a node property named size, in plugin demo with node type add, scope node_private gives the
// namespace all::node::demo::add::internal and the full name all::node::demo::add::internal::size.
ZEPResult ZEPPropertyDescriptor::SetScope(const char* scope) {
  if (scope == nullptr) return E_INVALIDARG;
  return CopyGuard([&] {
    const std::string_view s(scope);
    // Starts from the current namespace, so a kind that is neither node nor graph keeps it and
    // just gets its full name rebuilt.
    std::string nameSpace = namespace_;
    if (kind_ == ZEP_PROPERTY_DESCRIPTOR_NODE) {
      std::string nodeType;
      const bool hasNodeType =
          (s == "node_specific" || s == "node_private") && FindNodeType(&nodeType);
      if (s == "global") {
        nameSpace = "all::node";
      } else if (s == "plugin_specific") {
        nameSpace = "all::node::" + plugin_;
      } else if (s == "plugin_private") {
        nameSpace = "all::node::" + plugin_ + "::internal";
      } else if (s == "node_specific" && hasNodeType) {
        nameSpace = "all::node::" + plugin_ + "::" + nodeType;
      } else if (s == "node_private" && hasNodeType) {
        nameSpace = "all::node::" + plugin_ + "::" + nodeType + "::internal";
      } else {
        // Other text is itself the namespace. The two node scopes also end here when the node has
        // no type, so node_private then gives node_private::size.
        nameSpace = s;
      }
    } else if (kind_ == ZEP_PROPERTY_DESCRIPTOR_GRAPH) {
      if (s == "global") {
        nameSpace = "all::graph";
      } else if (s == "plugin_specific") {
        nameSpace = "all::graph::" + plugin_;
      } else if (s == "plugin_private") {
        nameSpace = "all::graph::" + plugin_ + "::internal";
      } else {
        // A graph has no node type, so node_specific and node_private are taken literally here.
        nameSpace = s;
      }
    }
    std::string fullName = nameSpace + "::" + name_;
    // Built completely before anything is stored, so a failed copy changes nothing.
    if (kind_ == ZEP_PROPERTY_DESCRIPTOR_NODE || kind_ == ZEP_PROPERTY_DESCRIPTOR_GRAPH) {
      std::string storedScope(s);
      scope_.swap(storedScope);
    }
    namespace_.swap(nameSpace);
    fullName_.swap(fullName);
    return S_OK;
  });
}

ZEPResult ZEPPropertyDescriptor::AddMappedString(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return E_INVALIDARG;
  return CopyGuard([&] {
    // Makes room first, so the push_back below cannot throw and leave a key in the map that the
    // walk would miss.
    keyOrder_.reserve(keyOrder_.size() + 1);
    auto [it, inserted] = mappedStrings_.try_emplace(key, value);
    // try_emplace keeps an existing value, so the newer one is assigned here. Adding a=1, b=2, a=3
    // leaves a=3, a count of 2 and a walk of a, b, a.
    if (!inserted) it->second = value;
    keyOrder_.push_back(&it->first);
    return S_OK;
  });
}

ZEPResult ZEPPropertyDescriptor::GetFirstMappedStringKey(const char** key) {
  keyCursor_ = 0;
  if (!ResetOut(key)) return E_INVALIDARG;
  if (keyOrder_.empty()) return S_FALSE;
  *key = keyOrder_.front()->c_str();
  return S_OK;
}

ZEPResult ZEPPropertyDescriptor::GetNextMappedStringKey(const char** key) {
  if (!ResetOut(key)) return E_INVALIDARG;
  // Steps before reading, so GetFirstMappedStringKey must come first or the walk starts at the
  // second key. At the end the cursor stops at the size, and further calls keep returning S_FALSE.
  if (keyCursor_ < keyOrder_.size()) ++keyCursor_;
  if (keyCursor_ >= keyOrder_.size()) return S_FALSE;
  *key = keyOrder_[keyCursor_]->c_str();
  return S_OK;
}

void ZEPPropertyDescriptor::ClearMappedStrings() {
  // The key order holds pointers into the map, so both have to be emptied together.
  keyOrder_.clear();
  mappedStrings_.clear();
  keyCursor_ = 0;
}

std::uint32_t ZEPPropertyDescriptor::GetMappedStringCount() {
  return static_cast<std::uint32_t>(mappedStrings_.size());
}

ZEPResult ZEPPropertyDescriptor::GetMappedStringValue(const char* key, const char** value) {
  if (key == nullptr || !ResetOut(value)) return E_INVALIDARG;
  if (dataType_ != kEnumType) return E_UNEXPECTED;
  const auto it = mappedStrings_.find(std::string_view(key));
  if (it == mappedStrings_.end()) return ZEP_E_NOT_FOUND;
  *value = it->second.c_str();
  return S_OK;
}

ZEPResult ZEPPropertyDescriptor::GetMappedStringKey(const char* value, const char** key) {
  if (value == nullptr || !ResetOut(key)) return E_INVALIDARG;
  if (dataType_ != kEnumType) return E_UNEXPECTED;
  // A linear search in key order: when several keys share the value, the byte-wise smallest one is
  // returned.
  for (const auto& [k, v] : mappedStrings_) {
    if (v == value) {
      *key = k.c_str();
      return S_OK;
    }
  }
  return ZEP_E_NOT_FOUND;
}

ZEPResult CreatePropertyDescriptor(const char* plugin, std::uint32_t kind, IZEPNodeDescriptor* node,
                                   IZEPPropertyDescriptor** out) noexcept {
  // ResetOut is tested first so that a null plugin still leaves the output cleared.
  if (!ResetOut(out) || plugin == nullptr) return E_INVALIDARG;
  return Guard([&] {
    *out = new ZEPPropertyDescriptor(plugin, kind, node);
    return S_OK;
  });
}

}  // namespace zep

/*
 * Implements the named lists behind the toolbox and the property views. A view creates its
 * categories or groups on first request, owns them, and finds them again by name through an index.
 * Each category or group in turn holds counted references to the descriptors added to it and
 * releases them when it is destroyed. Walks go through a single cursor in each object, so two
 * walks over the same object disturb each other.
 */
#include "config/view_config.h"

#include <string_view>

#include "foundation/guard.h"
#include "foundation/text.h"

namespace zep {

namespace {

// Appends a counted item that the list then holds one reference to.
template <class T>
ZEPResult AppendCounted(std::vector<T*>& items, T* item) {
  if (item == nullptr) return E_INVALIDARG;
  return GuardValue(E_UNEXPECTED, [&] {
    // The reference is taken after the push_back, so a failed append leaves the item's count
    // untouched. The same item can be added twice and then holds two references.
    items.push_back(item);
    item->AddRef();
    return S_OK;
  });
}

template <class Entry, class Index, class List, class Out>
ZEPResult GetOrAdd(Index& index, List& list, const char* name, Out** out) {
  // Returns the existing entry for a known name, so asking for "Math" twice yields the same object
  // and one list item. The caller gets a pointer that the view still owns and must not delete it.
  if (!ResetOut(out) || name == nullptr) return E_INVALIDARG;
  const auto found = index.find(std::string_view(name));
  if (found != index.end()) {
    *out = found->second;
    return S_OK;
  }
  return Guard([&] {
    // Room is made before the index is touched. Otherwise a throwing push_back would destroy the
    // entry while the index still pointed at it.
    list.reserve(list.size() + 1);
    auto entry = std::make_unique<Entry>(name);
    // If this throws, the unique_ptr frees the new entry and neither container has changed.
    index.emplace(name, entry.get());
    *out = entry.get();
    list.push_back(std::move(entry));
    return S_OK;
  });
}

template <class Index, class Out>
ZEPResult FindIn(const Index& index, const char* name, Out** out) {
  // Unlike GetOrAdd, a lookup never creates an entry: an unknown name gives ZEP_E_NOT_FOUND and a
  // null output.
  if (!ResetOut(out) || name == nullptr) return E_INVALIDARG;
  const auto found = index.find(std::string_view(name));
  if (found == index.end()) return ZEP_E_NOT_FOUND;
  *out = found->second;
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ZEPCategoryDescriptor::~ZEPCategoryDescriptor() {
  // Gives back the one reference that AppendCounted took for each list position.
  for (IZEPNodeDescriptor* descriptor : descriptors_) descriptor->Release();
}

const char* ZEPCategoryDescriptor::GetName() { return name_.c_str(); }

ZEPResult ZEPCategoryDescriptor::SetIcon(const char* icon) {
  if (icon == nullptr) return E_INVALIDARG;
  return GuardValue(E_UNEXPECTED, [&] {
    icon_ = icon;
    return S_OK;
  });
}

const char* ZEPCategoryDescriptor::GetIcon() { return TextOrNull(icon_); }

ZEPResult ZEPCategoryDescriptor::AddNodeDescriptor(IZEPNodeDescriptor* descriptor) {
  return AppendCounted(descriptors_, descriptor);
}

ZEPResult ZEPCategoryDescriptor::GetFirstNodeDescriptor(IZEPNodeDescriptor** descriptor) {
  // The cursor writes through the pointer unconditionally, so null has to be stopped before the
  // call.
  if (descriptor == nullptr) return E_INVALIDARG;
  return cursor_.First(descriptors_, descriptor);
}

ZEPResult ZEPCategoryDescriptor::GetNextNodeDescriptor(IZEPNodeDescriptor** descriptor) {
  if (descriptor == nullptr) return E_INVALIDARG;
  return cursor_.Next(descriptors_, descriptor);
}

// ---------------------------------------------------------------------------------------------

ZEPGroupDescriptor::~ZEPGroupDescriptor() {
  for (IZEPPropertyDescriptor* descriptor : descriptors_) descriptor->Release();
}

const char* ZEPGroupDescriptor::GetName() { return name_.c_str(); }
void ZEPGroupDescriptor::SetExpanded(bool expanded) { expanded_ = expanded; }
void ZEPGroupDescriptor::SetDisplayed(bool displayed) { displayed_ = displayed; }
bool ZEPGroupDescriptor::IsExpanded() { return expanded_; }
bool ZEPGroupDescriptor::IsDisplayed() { return displayed_; }

// Adding to a group does not set the property's own group text; the list and that text are kept
// separately.
ZEPResult ZEPGroupDescriptor::AddPropertyDescriptor(IZEPPropertyDescriptor* descriptor) {
  return AppendCounted(descriptors_, descriptor);
}

ZEPResult ZEPGroupDescriptor::GetFirstPropertyDescriptor(IZEPPropertyDescriptor** descriptor) {
  if (descriptor == nullptr) return E_INVALIDARG;
  return cursor_.First(descriptors_, descriptor);
}

ZEPResult ZEPGroupDescriptor::GetNextPropertyDescriptor(IZEPPropertyDescriptor** descriptor) {
  if (descriptor == nullptr) return E_INVALIDARG;
  return cursor_.Next(descriptors_, descriptor);
}

// ---------------------------------------------------------------------------------------------

const char* ZEPToolboxViewConfig::GetName() {
  return TextOrNull(pluginName_);
}

// Categories are listed in the order they were first requested, while the index is sorted by name;
// walks follow the list.
ZEPResult ZEPToolboxViewConfig::GetOrAddCategory(const char* name,
                                                  IZEPCategoryDescriptor** category) {
  return GetOrAdd<ZEPCategoryDescriptor>(index_, categories_, name, category);
}

ZEPResult ZEPToolboxViewConfig::FindCategory(const char* name, IZEPCategoryDescriptor** category) {
  return FindIn(index_, name, category);
}

ZEPResult ZEPToolboxViewConfig::GetFirstCategory(IZEPCategoryDescriptor** category) {
  if (category == nullptr) return E_INVALIDARG;
  return cursor_.First(categories_, category);
}

ZEPResult ZEPToolboxViewConfig::GetNextCategory(IZEPCategoryDescriptor** category) {
  if (category == nullptr) return E_INVALIDARG;
  return cursor_.Next(categories_, category);
}

// ---------------------------------------------------------------------------------------------

ZEPResult ZEPPropertyViewConfig::GetOrAddGroup(const char* name, IZEPGroupDescriptor** group) {
  // A new group starts expanded and displayed; finding an existing one leaves its flags as they
  // are.
  return GetOrAdd<ZEPGroupDescriptor>(index_, groups_, name, group);
}

ZEPResult ZEPPropertyViewConfig::FindGroup(const char* name, IZEPGroupDescriptor** group) {
  return FindIn(index_, name, group);
}

// Rewinds the cursor of this view alone; the walks inside its groups have cursors of their own.
ZEPResult ZEPPropertyViewConfig::GetFirstGroup(IZEPGroupDescriptor** group) {
  if (group == nullptr) return E_INVALIDARG;
  return cursor_.First(groups_, group);
}

ZEPResult ZEPPropertyViewConfig::GetNextGroup(IZEPGroupDescriptor** group) {
  if (group == nullptr) return E_INVALIDARG;
  return cursor_.Next(groups_, group);
}

}  // namespace zep

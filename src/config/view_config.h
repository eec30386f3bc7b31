// The view configurations of a plugin: the toolbox with its categories of node kinds, and the
// node and graph property views with their groups.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "zep/config.h"

namespace zep {

// The one-cursor walk shared by the views, categories and groups: GetFirst rewinds and delivers
// the first item, GetNext the item after the last one delivered; S_FALSE and null at the end.
template <class Item>
class Cursor {
 public:
  // Rewinding and then sharing Next means an empty list needs no special case: it gives S_FALSE
  // and null at once.
  template <class Items, class Out>
  ZEPResult First(const Items& items, Out** out) {
    next_ = 0;
    return Next(items, out);
  }
  template <class Items, class Out>
  ZEPResult Next(const Items& items, Out** out) {
    *out = nullptr;
    // The position stays at the size once the end is reached. After a walk over 3 items it is 3,
    // so an item appended then is delivered by the following Next.
    if (next_ >= items.size()) {
      next_ = items.size();
      return S_FALSE;
    }
    *out = Item::Get(items[next_++]);
    return S_OK;
  }

 private:
  // An index rather than an iterator, so it survives the vector reallocating when items are added
  // during a walk.
  std::size_t next_ = 0;
};

// Owned by its toolbox view through a unique_ptr and not reference counted itself, so a pointer to
// it is good while that view lives. It does hold counted references to the node descriptors it
// lists.
class ZEPCategoryDescriptor final : public IZEPCategoryDescriptor,
                                    public ZEPInstanceCounter<ZEPCategoryDescriptor> {
 public:
  explicit ZEPCategoryDescriptor(std::string name) : name_(std::move(name)) {}
  ~ZEPCategoryDescriptor() override;
  // A copy would hold the same descriptor pointers without references of its own, and both
  // destructors would release them.
  ZEPCategoryDescriptor(const ZEPCategoryDescriptor&) = delete;
  ZEPCategoryDescriptor& operator=(const ZEPCategoryDescriptor&) = delete;

  const char* GetName() override;
  ZEPResult SetIcon(const char* icon) override;
  const char* GetIcon() override;
  ZEPResult AddNodeDescriptor(IZEPNodeDescriptor* descriptor) override;
  ZEPResult GetFirstNodeDescriptor(IZEPNodeDescriptor** descriptor) override;
  ZEPResult GetNextNodeDescriptor(IZEPNodeDescriptor** descriptor) override;

 private:
  // Lets Cursor read a list of plain pointers; Owned does the same job for lists of unique_ptr.
  // Neither adds a reference, so items come out of a walk borrowed.
  struct Raw {
    template <class T>
    static T* Get(T* item) { return item; }
  };

  std::string name_;
  std::string icon_;
  // One reference per node descriptor.
  std::vector<IZEPNodeDescriptor*> descriptors_;
  Cursor<Raw> cursor_;
};

// Follows the category's ownership rules: the property view owns the group, and the group holds
// references to its properties.
class ZEPGroupDescriptor final : public IZEPGroupDescriptor,
                                 public ZEPInstanceCounter<ZEPGroupDescriptor> {
 public:
  explicit ZEPGroupDescriptor(std::string name) : name_(std::move(name)) {}
  ~ZEPGroupDescriptor() override;
  ZEPGroupDescriptor(const ZEPGroupDescriptor&) = delete;
  // Copying is barred for the same reason as in the category: the references would be released
  // twice.
  ZEPGroupDescriptor& operator=(const ZEPGroupDescriptor&) = delete;

  const char* GetName() override;
  void SetExpanded(bool expanded) override;
  void SetDisplayed(bool displayed) override;
  bool IsExpanded() override;
  bool IsDisplayed() override;
  ZEPResult AddPropertyDescriptor(IZEPPropertyDescriptor* descriptor) override;
  ZEPResult GetFirstPropertyDescriptor(IZEPPropertyDescriptor** descriptor) override;
  ZEPResult GetNextPropertyDescriptor(IZEPPropertyDescriptor** descriptor) override;

 private:
  struct Raw {
    template <class T>
    static T* Get(T* item) { return item; }
  };

  std::string name_;
  // Both flags start true, so a group that is never configured is shown and open.
  bool expanded_ = true;
  bool displayed_ = true;
  // One reference per property descriptor.
  std::vector<IZEPPropertyDescriptor*> descriptors_;
  Cursor<Raw> cursor_;
};

// Reaches the object held by a unique_ptr for the cursors.
struct Owned {
  template <class T>
  static T* Get(const std::unique_ptr<T>& item) { return item.get(); }
};

// Keeps each category twice, as the owner in a list and as a plain pointer in an index. The two
// must be changed together, which GetOrAddCategory does.
class ZEPToolboxViewConfig final : public ZEPObject<IZEPToolboxViewConfig>,
                                   public ZEPInstanceCounter<ZEPToolboxViewConfig> {
 public:
  explicit ZEPToolboxViewConfig(std::string pluginName) : pluginName_(std::move(pluginName)) {}

  const char* GetName() override;
  ZEPResult GetOrAddCategory(const char* name, IZEPCategoryDescriptor** category) override;
  ZEPResult FindCategory(const char* name, IZEPCategoryDescriptor** category) override;
  ZEPResult GetFirstCategory(IZEPCategoryDescriptor** category) override;
  ZEPResult GetNextCategory(IZEPCategoryDescriptor** category) override;

 private:
  // Private, so outside code can neither delete the view directly nor put it on the stack.
  // Categories need a public destructor because unique_ptr deletes them.
  ~ZEPToolboxViewConfig() override = default;

  std::vector<std::unique_ptr<ZEPCategoryDescriptor>> categories_;
  // Points at objects owned by the list above. They are separate heap objects, so the pointers
  // hold when the vector grows. The transparent comparison allows lookup by string_view without
  // building a string.
  std::map<std::string, ZEPCategoryDescriptor*, std::less<>> index_;
  Cursor<Owned> cursor_;
  std::string pluginName_;
};

class ZEPPropertyViewConfig final : public ZEPObject<IZEPPropertyViewConfig>,
                                    public ZEPInstanceCounter<ZEPPropertyViewConfig> {
 public:
  ZEPPropertyViewConfig() = default;

  ZEPResult GetOrAddGroup(const char* name, IZEPGroupDescriptor** group) override;
  ZEPResult FindGroup(const char* name, IZEPGroupDescriptor** group) override;
  ZEPResult GetFirstGroup(IZEPGroupDescriptor** group) override;
  ZEPResult GetNextGroup(IZEPGroupDescriptor** group) override;

 private:
  ~ZEPPropertyViewConfig() override = default;

  std::vector<std::unique_ptr<ZEPGroupDescriptor>> groups_;
  // Names compare byte by byte, so "Size" and "size" are two groups.
  std::map<std::string, ZEPGroupDescriptor*, std::less<>> index_;
  Cursor<Owned> cursor_;
};

}  // namespace zep

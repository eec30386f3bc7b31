// ZEPPropertyModel: the store of property values embedded in every graph, node and edge.
//
// Kept compact because a model may hold millions of them: values sit in one vector sorted by
// property id, numbers inline, each text in one allocation of its own; the buffer behind
// GetPropertyValueText is allocated on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/compact_vector.h"
#include "zep/property.h"

namespace zep {

class ZEPPropertyModel : public IZEPPropertyModel {
 public:
  // Adds a reference to `manager` (which may be null: then every look-up by name fails).
  explicit ZEPPropertyModel(IZEPPropertyManager* manager) noexcept;
  ZEPPropertyModel(const ZEPPropertyModel&) = delete;
  ZEPPropertyModel& operator=(const ZEPPropertyModel&) = delete;
  ~ZEPPropertyModel() override;

  ZEPResult SetPropertyValue(IZEPProperty* property, const ZEPPropertyValue* value) override;
  ZEPResult SetPropertyValueText(const char* nameSpace, const char* name, const char* text) override;
  ZEPResult GetPropertyValue(IZEPProperty* property, ZEPPropertyValue* value) override;
  ZEPResult GetPropertyValueText(const char* nameSpace, const char* name, const char** text) override;
  ZEPResult RemovePropertyValue(IZEPProperty* property) override;
  ZEPResult RemovePropertyValueByName(const char* nameSpace, const char* name) override;
  ZEPResult EnumProperties(IZEPPropertyEnum** properties) override;

  // SetPropertyValueText for a property the caller holds already (the one the manager files
  // under the namespace and name): the same checks and result, without the look-up by name.
  ZEPResult SetValueText(IZEPProperty* property, const char* text);

  // Value to text: renders `value` by the property's data type into this container's text
  // buffer; `*text` stays valid until the next conversion on this container.
  virtual ZEPResult FormatValue(IZEPProperty* property, const char** text, const ZEPPropertyValue& value);
  // Text to value by the property's data type; for the text types `value.text` points at `text`.
  // `value` is changed only on success.
  virtual ZEPResult ParseValue(IZEPProperty* property, const char* text, ZEPPropertyValue& value);

  // Borrowed; the container holds a reference.
  IZEPPropertyManager* GetPropertyManager() const noexcept { return manager_; }
  // Number of stored entries, those left without a value by a failed conversion included.
  std::size_t GetValueCount() const noexcept { return values_.size(); }
  // Calls visit(property id, record) for every stored entry in id order, as EnumProperties lists
  // them; a record's text stays valid until the container changes.
  template <class Visit>
  void ForEachValue(Visit&& visit) const {
    for (const Entry& entry : values_) visit(entry.Id(), entry.Record());
  }
  // SetPropertyValue past its checks and the manager's count of writes, for an owner that
  // writes one value of one property (of id `id`) to many containers, has seen the checks pass
  // (CheckValue) and keeps track of what it wrote. `slot` is where the
  // last container kept that property: containers of alike objects mostly keep their values in
  // the same places, so the entry is found there without a search; it receives this one's.
  ZEPResult SetCheckedValue(std::int32_t id, const ZEPPropertyValue& value, std::size_t& slot);
  // The checks of SetPropertyValue, which depend on the property and the value only.
  static ZEPResult CheckValue(IZEPProperty* property, const ZEPPropertyValue* value);
  // Asks for the stored values ahead of such a write: all of their cache lines, since the
  // search for the entry starts in the middle.
  void PrefetchValues() const noexcept {
    if (values_.empty()) return;
    const char* first = reinterpret_cast<const char*>(values_.data());
    const char* last = reinterpret_cast<const char*>(values_.data() + values_.size()) - 1;
    for (const char* line = first; line < last; line += 64) __builtin_prefetch(line);
    __builtin_prefetch(last);
  }
  // Room for `count` entries in all, for an owner that knows it will hold about that many.
  // Throws std::bad_alloc.
  void Reserve(std::size_t count) { values_.reserve(count); }

 private:
  // One stored value: 16 bytes, a number inline or an owned text.
  class Entry {
   public:
    explicit Entry(std::int32_t id) noexcept : id_(id) {}
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&& other) noexcept;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() { FreeText(); }

    std::int32_t Id() const noexcept { return id_; }
    std::uint32_t Kind() const noexcept { return kind_; }
    ZEPPropertyValue Record() const noexcept;
    // Replaces the value by a copy of `record` (its text included). Throws std::bad_alloc and
    // then keeps the old value.
    void Assign(const ZEPPropertyValue& record);

   private:
    void FreeText() noexcept;
    void TakeValue(Entry& other) noexcept;

    std::int32_t id_;
    std::uint32_t kind_ = ZEP_VALUE_NONE;
    union {
      std::uint64_t raw_ = 0;
      char* text_;
    };
  };

  // The entry of `id`, or where it would be inserted.
  Entry* LowerBound(std::int32_t id) noexcept;
  Entry* FindEntry(std::int32_t id) noexcept;
  // The property of (namespace, name) through the manager, or null.
  IZEPProperty* Lookup(const char* nameSpace, const char* name) noexcept;
  // Tells the manager of a write of the values of `id` (see WatchValueWrites).
  void CountWrite(std::int32_t id) const noexcept;

  IZEPPropertyManager* manager_;
  CompactVector<Entry> values_;
  std::unique_ptr<std::string> textBuffer_;
};

}  // namespace zep

/*
 * Stores property values by property id and converts them to and from text. A write arrives as a
 * typed record, which CheckValue tests against the property's data type, or as text, which
 * ParseValue turns into a record; both end in Entry::Assign, which copies the text. The vector
 * must stay sorted by id because lookups use binary search, so inserts go where LowerBound points.
 * Calls by name first ask the manager for the property, then work with its id. Properties obtained
 * this way are borrowed and not released here.
 */
#include "properties/property_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/ours.h"
#include "properties/property_manager.h"
#include "properties/value_text.h"

namespace zep {

namespace {

using PropertyEnum = ZEPListEnum<IZEPPropertyEnum, IZEPProperty>;

// The kind a record for SetPropertyValue must have; file properties take only texts.
std::uint32_t RecordKindOf(std::int32_t dataType) noexcept {
  return dataType == ZEP_DATA_TYPE_FILE ? ZEP_VALUE_NONE : ValueKindOf(dataType);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry

ZEPPropertyModel::Entry::Entry(Entry&& other) noexcept : id_(other.id_) { TakeValue(other); }

ZEPPropertyModel::Entry& ZEPPropertyModel::Entry::operator=(Entry&& other) noexcept {
  // Without this test a self-move would free the text and then take over an empty entry.
  if (this != &other) {
    FreeText();
    id_ = other.id_;
    TakeValue(other);
  }
  return *this;
}

// Moves ownership of the text block without freeing what this entry held, so the assignment
// operator calls FreeText first. The source ends with no kind, which keeps its destructor from
// deleting the block a second time.
void ZEPPropertyModel::Entry::TakeValue(Entry& other) noexcept {
  kind_ = other.kind_;
  if (kind_ == ZEP_VALUE_TEXT) {
    text_ = other.text_;
  } else {
    raw_ = other.raw_;
  }
  other.kind_ = ZEP_VALUE_NONE;
  other.raw_ = 0;
}

void ZEPPropertyModel::Entry::FreeText() noexcept {
  // The kind says which union member is live, so only a text entry may be deleted. Resetting it
  // makes a repeated call harmless.
  if (kind_ == ZEP_VALUE_TEXT) delete[] text_;
  kind_ = ZEP_VALUE_NONE;
  raw_ = 0;
}

// The record borrows the entry's text, so it must not outlive the next change to this entry.
ZEPPropertyValue ZEPPropertyModel::Entry::Record() const noexcept {
  if (kind_ == ZEP_VALUE_TEXT) return ZEPPropertyValue{0, text_, kind_};
  return ZEPPropertyValue{raw_, nullptr, kind_};
}

void ZEPPropertyModel::Entry::Assign(const ZEPPropertyValue& record) {
  if (record.valueKind == ZEP_VALUE_TEXT) {
    // A null text is stored as an empty one, so an entry of text kind has a block to read.
    const char* source = record.text != nullptr ? record.text : "";
    const std::size_t size = std::strlen(source) + 1;
    // A text no longer than the one stored reuses its block (the source may be that block).
    if (kind_ == ZEP_VALUE_TEXT && std::strlen(text_) + 1 >= size) {
      // Stored "hello" takes 6 bytes, so "abc" with 4 fits and needs no allocation. Later fits are
      // judged by the shorter text: "hello" would then get a new block. Source and target may
      // overlap, hence memmove.
      std::memmove(text_, source, size);
      return;
    }
    // The allocation comes before FreeText, so an exception leaves the old value untouched.
    char* copy = new char[size];
    std::memcpy(copy, source, size);
    FreeText();
    text_ = copy;
  } else {
    FreeText();
    raw_ = record.rawValue;
  }
  kind_ = record.valueKind;
}

// ---------------------------------------------------------------------------------------------
// ZEPPropertyModel

ZEPPropertyModel::ZEPPropertyModel(IZEPPropertyManager* manager) noexcept : manager_(manager) {
  if (manager_ != nullptr) manager_->AddRef();
}

ZEPPropertyModel::~ZEPPropertyModel() {
  // Members are destroyed only after this body, so the explicit clear frees the entries while the
  // manager reference is still held.
  values_.clear();
  if (manager_ != nullptr) manager_->Release();
}

ZEPPropertyModel::Entry* ZEPPropertyModel::LowerBound(std::int32_t id) noexcept {
  // With ids 2, 5 and 9, a search for 5 gives index 1, 6 gives index 2 and 10 gives end(). Callers
  // therefore compare both the end and the id before using the result.
  return std::lower_bound(values_.begin(), values_.end(), id,
                          [](const Entry& entry, std::int32_t key) { return entry.Id() < key; });
}

ZEPPropertyModel::Entry* ZEPPropertyModel::FindEntry(std::int32_t id) noexcept {
  const auto at = LowerBound(id);
  return at != values_.end() && at->Id() == id ? &*at : nullptr;
}

// Null covers a missing manager, a failed search and an unknown name alike; the callers report all
// three as E_UNEXPECTED.
IZEPProperty* ZEPPropertyModel::Lookup(const char* nameSpace, const char* name) noexcept {
  if (manager_ == nullptr) return nullptr;
  IZEPProperty* property = nullptr;
  if (ZEPFailed(manager_->FindProperty(nameSpace, name, &property))) return nullptr;
  return property;
}

ZEPResult ZEPPropertyModel::CheckValue(IZEPProperty* property, const ZEPPropertyValue* value) {
  if (property == nullptr || value == nullptr || value->valueKind == ZEP_VALUE_NONE) return E_INVALIDARG;
  const std::uint32_t expected = RecordKindOf(property->GetDataType());
  // This comes before the kind comparison, so a file property gives E_UNEXPECTED for a record of
  // whatever kind, rather than a type mismatch.
  if (expected == ZEP_VALUE_NONE) return E_UNEXPECTED;
  if (value->valueKind != expected) return ZEP_E_TYPE_MISMATCH;
  if (expected == ZEP_VALUE_TEXT && !IsVisibleText(value->text)) return E_INVALIDARG;
  return S_OK;
}

void ZEPPropertyModel::CountWrite(std::int32_t id) const noexcept {
  if (auto* manager = Ours<ZEPPropertyManager>(manager_)) manager->CountValueWrite(id);
}

ZEPResult ZEPPropertyModel::SetPropertyValue(IZEPProperty* property, const ZEPPropertyValue* value) {
  const ZEPResult checked = CheckValue(property, value);
  if (ZEPFailed(checked)) return checked;
  const std::int32_t id = property->GetId();
  // Counted before the write, so a write that then fails for lack of memory is counted too.
  CountWrite(id);
  // An index past the end can match no entry, which makes SetCheckedValue search.
  std::size_t slot = values_.size();
  return SetCheckedValue(id, *value, slot);
}

ZEPResult ZEPPropertyModel::SetCheckedValue(std::int32_t id, const ZEPPropertyValue& value, std::size_t& slot) {
  return CopyGuard([&] {
    // The slot is only a hint: range and id are both tested, so a stale one costs a search but
    // cannot write to the wrong property.
    if (slot < values_.size() && values_[slot].Id() == id) {
      values_[slot].Assign(value);
      return S_OK;
    }
    auto at = LowerBound(id);
    // For ids 2, 5 and 9, writing id 7 sets the slot to 2 and inserts there, moving 9 to index 3.
    // A next container holding 2, 5, 7 and 9 then finds its entry at once.
    slot = static_cast<std::size_t>(at - values_.begin());
    if (at != values_.end() && at->Id() == id) {
      at->Assign(value);
    } else {
      // The value is filled in before the insertion, so a failed text copy adds no entry.
      Entry entry(id);
      entry.Assign(value);
      values_.insert(at, std::move(entry));
    }
    return S_OK;
  });
}

ZEPResult ZEPPropertyModel::SetPropertyValueText(const char* nameSpace, const char* name, const char* text) {
  if (nameSpace == nullptr || name == nullptr || !IsVisibleText(text)) return E_INVALIDARG;
  IZEPProperty* property = Lookup(nameSpace, name);
  if (property == nullptr) return E_UNEXPECTED;
  return SetValueText(property, text);
}

ZEPResult ZEPPropertyModel::SetValueText(IZEPProperty* property, const char* text) {
  if (property == nullptr || !IsVisibleText(text)) return E_INVALIDARG;
  return CopyGuard([&]() -> ZEPResult {
    const std::int32_t id = property->GetId();
    // Counted ahead of the conversion because even a failed one may add an entry.
    CountWrite(id);
    auto at = LowerBound(id);
    // The entry comes first: a text that does not convert leaves it without a value.
    if (at == values_.end() || at->Id() != id) at = values_.insert(at, Entry(id));
    ZEPPropertyValue record{0, nullptr, ZEP_VALUE_NONE};
    // An entry that existed before keeps its old value when this fails. Overrides of ParseValue
    // must not add or remove values here, since `at` points into the vector.
    const ZEPResult result = ParseValue(property, text, record);
    if (ZEPFailed(result)) return result;
    // For text types the record still points at the caller's text; this makes the owned copy.
    at->Assign(record);
    return result;
  });
}

ZEPResult ZEPPropertyModel::GetPropertyValue(IZEPProperty* property, ZEPPropertyValue* value) {
  if (property == nullptr || value == nullptr) return E_INVALIDARG;
  const Entry* entry = FindEntry(property->GetId());
  // An entry left without a value is still found: the call succeeds and the record has kind
  // ZEP_VALUE_NONE.
  if (entry == nullptr) return ZEP_E_NOT_FOUND;
  *value = entry->Record();
  return S_OK;
}

ZEPResult ZEPPropertyModel::GetPropertyValueText(const char* nameSpace, const char* name, const char** text) {
  if (!ResetOut(text) || nameSpace == nullptr || name == nullptr) return E_INVALIDARG;
  IZEPProperty* property = Lookup(nameSpace, name);
  if (property == nullptr) return E_UNEXPECTED;
  const Entry* entry = FindEntry(property->GetId());
  if (entry == nullptr) return ZEP_E_NOT_FOUND;
  return FormatValue(property, text, entry->Record());
}

ZEPResult ZEPPropertyModel::RemovePropertyValue(IZEPProperty* property) {
  if (property == nullptr) return E_INVALIDARG;
  const std::int32_t id = property->GetId();
  const auto at = LowerBound(id);
  if (at == values_.end() || at->Id() != id) return ZEP_E_NOT_FOUND;
  // Only reached when there is something to remove, so a miss is not counted as a write.
  CountWrite(id);
  values_.erase(at);
  return S_OK;
}

ZEPResult ZEPPropertyModel::RemovePropertyValueByName(const char* nameSpace, const char* name) {
  if (nameSpace == nullptr || name == nullptr) return E_INVALIDARG;
  IZEPProperty* property = Lookup(nameSpace, name);
  if (property == nullptr) return E_UNEXPECTED;
  return RemovePropertyValue(property);
}

ZEPResult ZEPPropertyModel::EnumProperties(IZEPPropertyEnum** properties) {
  if (!ResetOut(properties)) return E_INVALIDARG;
  // Without a manager the result is an empty enumeration, not an error. The list is built in id
  // order and handed over whole, so later changes to the values do not alter its membership.
  return Guard([&] {
    PropertyEnum::List list;
    list.reserve(values_.size());
    if (manager_ != nullptr) {
      for (const Entry& entry : values_) {
        IZEPProperty* property = nullptr;
        // An id that the manager no longer knows is skipped.
        if (manager_->FindPropertyById(entry.Id(), &property) == S_OK && property != nullptr) {
          list.push_back(property);
        }
      }
    }
    *properties = PropertyEnum::CreateSnapshot(std::move(list));
    return S_OK;
  });
}

ZEPResult ZEPPropertyModel::FormatValue(IZEPProperty* property, const char** text, const ZEPPropertyValue& value) {
  if (!ResetOut(text) || property == nullptr) return E_INVALIDARG;
  return Guard([&] {
    // One buffer serves all conversions of this container, so a caller that needs two texts at
    // once must copy the first.
    if (!textBuffer_) textBuffer_ = std::make_unique<std::string>();
    const ZEPResult result = FormatValueText(property->GetDataType(), value, *textBuffer_);
    if (ZEPSucceeded(result)) *text = textBuffer_->c_str();
    return result;
  });
}

ZEPResult ZEPPropertyModel::ParseValue(IZEPProperty* property, const char* text, ZEPPropertyValue& value) {
  // Unlike SetValueText, this rejects only a null text and leaves the rest to the conversion.
  if (property == nullptr || text == nullptr) return E_INVALIDARG;
  return ParseValueText(property->GetDataType(), text, value);
}

}  // namespace zep

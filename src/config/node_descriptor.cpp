/*
 * Stores what is known of one node kind: its texts, the settings of its input and output ports,
 * and its property descriptors. Port settings are kept sparsely, and a port without an entry reads
 * as one with default values. The port count of a direction has to be set before the settings of
 * single ports, whose setters check the index against it. Property descriptors are held in one
 * owning list, with a name index and a list of the required ones beside it that must change
 * together with it.
 */
#include "config/node_descriptor.h"

#include <new>
#include <string_view>

#include "config/config_limits.h"
#include "config/property_descriptor.h"
#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/text.h"
#include "zep/guids.h"

namespace zep {

namespace {

using PropertyDescriptorEnum = ZEPListEnum<IZEPPropertyDescriptorEnum, IZEPPropertyDescriptor>;

// Null is refused and leaves the field as it was, so a text once set cannot be taken back to null
// through the setters.
ZEPResult CopyText(std::string& field, const char* text) {
  if (text == nullptr) return E_INVALIDARG;
  return CopyGuard([&] {
    field = text;
    return S_OK;
  });
}

}  // namespace

// Only properties_ holds references; releasing through the index or required_ as well would give
// the same reference back twice.
ZEPNodeDescriptor::~ZEPNodeDescriptor() {
  for (IZEPPropertyDescriptor* descriptor : properties_) descriptor->Release();
}

// Null for a value that is neither input nor output. Getters then answer with a neutral value,
// while the port setters ignore the call and return S_OK.
ZEPNodeDescriptor::Direction* ZEPNodeDescriptor::DirectionOf(std::uint32_t direction) {
  if (direction == ZEP_DESCRIPTOR_INPUT) return &input_;
  if (direction == ZEP_DESCRIPTOR_OUTPUT) return &output_;
  return nullptr;
}

std::int32_t ZEPNodeDescriptor::GetTypeId() { return typeId_; }
const char* ZEPNodeDescriptor::GetName() { return TextOrNull(name_); }
const char* ZEPNodeDescriptor::GetNamespace() { return TextOrNull(namespace_); }
const char* ZEPNodeDescriptor::GetAlias() { return TextOrNull(alias_); }
const char* ZEPNodeDescriptor::GetIcon() { return TextOrNull(icon_); }
const char* ZEPNodeDescriptor::GetCategory() { return TextOrNull(category_); }
const char* ZEPNodeDescriptor::GetHelpText() { return TextOrNull(helpText_); }
bool ZEPNodeDescriptor::HasHelpText() { return hasHelpText_; }

// An unknown direction gives -1, which keeps it apart from a known one with 0 ports.
std::int32_t ZEPNodeDescriptor::GetPortCount(std::uint32_t direction) {
  const Direction* d = DirectionOf(direction);
  return d != nullptr ? d->count : -1;
}

bool ZEPNodeDescriptor::IsPortCountEditable(std::uint32_t direction) {
  const Direction* d = DirectionOf(direction);
  return d != nullptr && d->countEditable;
}

// Not a pure read: asking may create entries, also beyond the count. With count 2 and port 1
// editable, asking for 2 and then 3 gives true both times; asking for 3 first gives false, since
// port 2 then has only its default entry.
bool ZEPNodeDescriptor::IsPortDataTypeEditable(std::uint32_t direction, std::int32_t index) {
  return GuardValue(false, [&] {
    Direction* d = DirectionOf(direction);
    if (d == nullptr || index < 0) return false;
    if (d->InRange(index)) return d->ports[index].dataTypeEditable;
    // A port beyond the specified ones takes the flag of the port before it, so asking in
    // increasing order carries the last specified port's flag to every added port.
    PortEntry& entry = d->ports[index];
    // The lookup on the right may insert the preceding port; `entry` stays valid because a
    // std::map does not move its elements.
    if (index >= 1) entry.dataTypeEditable = d->ports[index - 1].dataTypeEditable;
    return entry.dataTypeEditable;
  });
}

bool ZEPNodeDescriptor::IsPortForceMatch(std::uint32_t direction, std::int32_t index) {
  const Direction* d = DirectionOf(direction);
  if (d == nullptr || !d->InRange(index)) return false;
  // Uses find, so that a query adds no entry; a missing one counts as false, the default in
  // PortEntry.
  const auto it = d->ports.find(index);
  return it != d->ports.end() && it->second.forceMatch;
}

const char* ZEPNodeDescriptor::GetPortDataType(std::uint32_t direction, std::int32_t index) {
  const Direction* d = DirectionOf(direction);
  if (d == nullptr || !d->InRange(index)) return nullptr;
  // Has to equal the initial dataType of PortEntry, or a port's type would change as soon as
  // another setting created its entry. It is static because the caller gets a pointer into it.
  static const std::string kDefaultType = "int";
  const auto it = d->ports.find(index);
  return it != d->ports.end() ? it->second.dataType.c_str() : kDefaultType.c_str();
}

// Only makes the descriptor; it joins this node kind through AddPropertyDescriptor. The namespace
// is read at the time of the call, so it should be set before. The zep:: prefix is needed because
// the method hides the free function of the same name.
ZEPResult ZEPNodeDescriptor::CreatePropertyDescriptor(const GUID* iid,
                                                      IZEPPropertyDescriptor** descriptor) {
  if (!ResetOut(descriptor)) return E_INVALIDARG;
  if (!ZEPIsGuid(iid, GUID_92109FFA)) return E_NOINTERFACE;
  return zep::CreatePropertyDescriptor(GetNamespace(), ZEP_PROPERTY_DESCRIPTOR_NODE, this,
                                       descriptor);
}

// Name and required flag are read once, here: a later change of either in the descriptor moves it
// neither in the index nor in the required list. A second descriptor with the same full name is
// refused and gets no reference.
ZEPResult ZEPNodeDescriptor::AddPropertyDescriptor(IZEPPropertyDescriptor* descriptor) {
  if (descriptor == nullptr) return E_INVALIDARG;
  return GuardValue(E_UNEXPECTED, [&] {
    const char* fullName = descriptor->GetFullName();
    if (fullName == nullptr) return E_INVALIDARG;
    if (propertyIndex_.find(std::string_view(fullName)) != propertyIndex_.end()) {
      return ZEP_E_ALREADY_EXISTS;
    }
    const bool required = descriptor->IsRequired();
    // Space is reserved first so that the two push_back calls cannot throw. The emplace is then
    // the last step that can, and it adds nothing if it does, so the three containers and the
    // reference count change together or not at all.
    properties_.reserve(properties_.size() + 1);
    if (required) required_.reserve(required_.size() + 1);
    propertyIndex_.emplace(fullName, descriptor);
    properties_.push_back(descriptor);
    if (required) required_.push_back(descriptor);
    descriptor->AddRef();
    return S_OK;
  });
}

// The result is borrowed: no reference is added, so the caller must not release it without an
// AddRef of its own.
ZEPResult ZEPNodeDescriptor::FindPropertyDescriptor(const char* fullName,
                                                    IZEPPropertyDescriptor** descriptor) {
  if (!ResetOut(descriptor) || fullName == nullptr) return E_INVALIDARG;
  const auto it = propertyIndex_.find(std::string_view(fullName));
  if (it == propertyIndex_.end()) return ZEP_E_NOT_FOUND;
  *descriptor = it->second;
  return S_OK;
}

ZEPResult ZEPNodeDescriptor::EnumPropertyDescriptors(IZEPPropertyDescriptorEnum** descriptors) {
  if (!ResetOut(descriptors)) return E_INVALIDARG;
  return Guard([&] {
    *descriptors = PropertyDescriptorEnum::CreateView(&properties_);
    return S_OK;
  });
}

// Lists the descriptors that were required when they were added, in that order.
ZEPResult ZEPNodeDescriptor::EnumRequiredPropertyDescriptors(
    IZEPPropertyDescriptorEnum** descriptors) {
  if (!ResetOut(descriptors)) return E_INVALIDARG;
  return Guard([&] {
    *descriptors = PropertyDescriptorEnum::CreateView(&required_);
    return S_OK;
  });
}

ZEPResult ZEPNodeDescriptor::SetTypeId(std::int32_t typeId) {
  typeId_ = typeId;
  return S_OK;
}

ZEPResult ZEPNodeDescriptor::SetName(const char* name) { return CopyText(name_, name); }
ZEPResult ZEPNodeDescriptor::SetNamespace(const char* nameSpace) {
  return CopyText(namespace_, nameSpace);
}
ZEPResult ZEPNodeDescriptor::SetAlias(const char* alias) { return CopyText(alias_, alias); }
ZEPResult ZEPNodeDescriptor::SetIcon(const char* icon) { return CopyText(icon_, icon); }
ZEPResult ZEPNodeDescriptor::SetCategory(const char* category) {
  return CopyText(category_, category);
}

// The flag is set only after a successful copy and is not cleared again, so HasHelpText tells that
// a text was given, whatever it contains.
ZEPResult ZEPNodeDescriptor::SetHelpText(const char* helpText) {
  const ZEPResult result = CopyText(helpText_, helpText);
  if (ZEPSucceeded(result)) hasHelpText_ = true;
  return result;
}

// The direction is tested first, so an unknown one gives S_OK even with a bad index or a null
// type. With count 2 the indices 0 and 1 are accepted, -1 and 2 refused.
ZEPResult ZEPNodeDescriptor::SetPortDataType(std::uint32_t direction, std::int32_t index,
                                             const char* dataType) {
  Direction* d = DirectionOf(direction);
  if (d == nullptr) return S_OK;
  if (!d->InRange(index) || dataType == nullptr) return E_INVALIDARG;
  return CopyGuard([&] {
    d->ports[index].dataType = dataType;
    return S_OK;
  });
}

// Entries beyond a smaller count are kept, only out of reach: going from 4 to 2 and back to 4
// shows port 3 with its earlier settings. A refused count leaves the old one in place.
ZEPResult ZEPNodeDescriptor::SetPortCount(std::uint32_t direction, std::int32_t count) {
  Direction* d = DirectionOf(direction);
  if (d == nullptr) return S_OK;
  if (count < 0 || count > kMaxPortsPerDirection) return E_INVALIDARG;
  d->count = count;
  return S_OK;
}

ZEPResult ZEPNodeDescriptor::SetPortCountEditable(std::uint32_t direction, bool editable) {
  if (Direction* d = DirectionOf(direction)) d->countEditable = editable;
  return S_OK;
}

// The flag of the last port reaches further than its own index: IsPortDataTypeEditable hands it on
// to ports past the count.
ZEPResult ZEPNodeDescriptor::SetPortDataTypeEditable(std::uint32_t direction, std::int32_t index,
                                                     bool editable) {
  Direction* d = DirectionOf(direction);
  if (d == nullptr) return S_OK;
  if (!d->InRange(index)) return E_INVALIDARG;
  return Guard([&] {
    d->ports[index].dataTypeEditable = editable;
    return S_OK;
  });
}

ZEPResult ZEPNodeDescriptor::SetPortForceMatch(std::uint32_t direction, std::int32_t index,
                                               bool forceMatch) {
  Direction* d = DirectionOf(direction);
  if (d == nullptr) return S_OK;
  if (!d->InRange(index)) return E_INVALIDARG;
  // Setting the flag on a port without an entry creates one, with type "int" and a data type that
  // is not editable.
  return Guard([&] {
    d->ports[index].forceMatch = forceMatch;
    return S_OK;
  });
}

// A new descriptor has type id -1 and no ports in either direction, so the setters for single
// ports refuse every index until SetPortCount has been called.
ZEPResult CreateNodeDescriptor(IZEPNodeDescriptor** out) noexcept {
  if (!ResetOut(out)) return E_INVALIDARG;
  return Guard([&] {
    *out = new ZEPNodeDescriptor();
    return S_OK;
  });
}

}  // namespace zep

// Null-safe texts at the interfaces: getters hand out null for "not set", and messages and
// stored fields want the empty text instead.
#pragma once

#include <string>
#include <string_view>

namespace zep {

constexpr const char* OrEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

// An owned copy, for keys and comparisons (a null text is the empty one).
inline std::string TextOf(const char* text) { return OrEmpty(text); }

// A view for look-ups without a copy.
constexpr std::string_view ViewOf(const char* text) noexcept { return OrEmpty(text); }

// A stored text as a getter reports it: null while it is empty.
inline const char* TextOrNull(const std::string& text) noexcept { return text.empty() ? nullptr : text.c_str(); }

// The name of a graph, node or anything else with GetName, for a message: empty for a null
// object or an unnamed one.
template <class Named>
const char* NameOf(Named* object) noexcept {
  return object != nullptr ? OrEmpty(object->GetName()) : "";
}

}  // namespace zep

// What the --json outputs share: property values as typed JSON, "none" as null, and a writer
// that streams a large document piece by piece in the layout nlohmann's dump(2) gives.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "model_access.h"

namespace zepgraph {

using Json = nlohmann::ordered_json;

// A value text as the JSON value of its data type: booleans as true/false, the integer and
// floating kinds as numbers, everything else as a string; null when there is no text. A text
// that does not read as its type (or a non-finite number, which JSON cannot hold) stays a string.
Json TypedValue(std::int32_t dataType, const std::optional<std::string>& text);

// The properties of a container as {full name: typed value}.
Json PropertiesJson(IZEPPropertyModel* container);

// Text or null.
inline Json NullableText(const char* text) { return text != nullptr ? Json(text) : Json(nullptr); }
// An id of the model, or null for "none" (ZEP_ID_UNASSIGNED).
inline Json IdOrNull(std::uint32_t id) { return id == ZEP_ID_UNASSIGNED ? Json(nullptr) : Json(id); }

// Writes one JSON document incrementally: objects and arrays are opened and closed by the
// caller, members and elements are small values dumped at once. The layout is that of
// dump(2), so a streamed document reads like one built whole.
class JsonStream {
 public:
  explicit JsonStream(std::ostream& out) : out_(out) {}

  void OpenObject(const char* key = nullptr) { Open(key, '{'); }
  void OpenArray(const char* key = nullptr) { Open(key, '['); }
  void Close();
  // A member of the open object (key) or an element of the open array (no key).
  void Value(const char* key, const Json& value);
  void Value(const Json& value) { Value(nullptr, value); }
  // Ends the document with a newline.
  void Finish();

 private:
  void Open(const char* key, char bracket);
  void Separate(const char* key);
  void Indent(std::size_t depth);

  std::ostream& out_;
  std::string closers_;  // the brackets still open, innermost last
  bool empty_ = true;    // the innermost open bracket has no member yet
  std::string buffer_;
};

}  // namespace zepgraph

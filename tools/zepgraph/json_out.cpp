/*
 * Parses value texts into typed JSON and writes nested JSON to a stream piece by piece. In
 * JsonStream, opening a bracket and writing a value both go through Separate, which puts the
 * comma, line break and key before an item. The stack of closing brackets gives the depth, and one
 * flag tells whether the innermost bracket is still empty. The caller must pass keys inside
 * objects and none inside arrays, since this is not checked here.
 */
#include "json_out.h"

#include <charconv>
#include <cmath>

namespace zepgraph {

namespace {

template <class Number>
std::optional<Number> Read(const std::string& text) {
  Number number{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  // The number must fill the whole text: "12x" stops at the x and "" is an error, so both give no
  // value, as does a number out of range.
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

}  // namespace

Json TypedValue(std::int32_t dataType, const std::optional<std::string>& text) {
  if (!text) return nullptr;
  switch (dataType) {
    case ZEP_DATA_TYPE_BOOLEAN:
      if (*text == "true") return true;
      if (*text == "false") return false;
      break;
    case ZEP_DATA_TYPE_CHAR:
    case ZEP_DATA_TYPE_SHORT:
    case ZEP_DATA_TYPE_INT:
    case ZEP_DATA_TYPE_LONG_LONG:
      if (const auto number = Read<std::int64_t>(*text)) return *number;
      break;
    case ZEP_DATA_TYPE_UNSIGNED_CHAR:
    case ZEP_DATA_TYPE_UNSIGNED_SHORT:
    case ZEP_DATA_TYPE_UNSIGNED_INT:
    case ZEP_DATA_TYPE_UNSIGNED_LONG_LONG:
      if (const auto number = Read<std::uint64_t>(*text)) return *number;
      break;
    case ZEP_DATA_TYPE_FLOAT:
    case ZEP_DATA_TYPE_DOUBLE:
      // from_chars also reads "inf" and "nan", hence the finite test.
      if (const auto number = Read<double>(*text); number && std::isfinite(*number)) return *number;
      break;
    default: break;
  }
  return *text;
}

Json PropertiesJson(IZEPPropertyModel* container) {
  Json properties = Json::object();
  for (const PropertyText& property : Properties(container)) {
    // If a full name occurs twice, the later value replaces the earlier one.
    properties[property.fullName] = TypedValue(property.dataType, property.value);
  }
  return properties;
}

void JsonStream::Indent(std::size_t depth) {
  out_ << '\n';
  for (std::size_t i = 0; i < depth; ++i) out_ << "  ";
}

void JsonStream::Separate(const char* key) {
  if (closers_.empty()) return;
  if (!empty_) out_ << ',';
  Indent(closers_.size());
  empty_ = false;
  if (key != nullptr) out_ << Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) << ": ";
}

void JsonStream::Open(const char* key, char bracket) {
  Separate(key);
  out_ << bracket;
  closers_ += bracket == '{' ? '}' : ']';
  empty_ = true;
}

void JsonStream::Close() {
  if (closers_.empty()) return;
  const char closer = closers_.back();
  closers_.pop_back();
  // An empty bracket closes on its own line, as {} or [].
  if (!empty_) Indent(closers_.size());
  out_ << closer;
  // The enclosing bracket now holds at least the one just closed, so its next item needs a comma.
  empty_ = false;
}

void JsonStream::Value(const char* key, const Json& value) {
  Separate(key);
  // Nested lines take the depth of the member.
  // Texts of the model need not be UTF-8: such bytes become U+FFFD rather than ending the output.
  buffer_ = value.dump(2, ' ', false, Json::error_handler_t::replace);
  const std::size_t depth = closers_.size();
  std::size_t start = 0;
  // dump escapes line breaks inside strings, so each newline found here separates lines of the
  // layout and can safely be followed by extra indentation.
  for (std::size_t newline = buffer_.find('\n'); newline != std::string::npos; newline = buffer_.find('\n', start)) {
    out_.write(buffer_.data() + start, static_cast<std::streamsize>(newline - start));
    Indent(depth);
    start = newline + 1;
  }
  out_.write(buffer_.data() + start, static_cast<std::streamsize>(buffer_.size() - start));
}

void JsonStream::Finish() {
  while (!closers_.empty()) Close();
  out_ << '\n';
}

}  // namespace zepgraph

// Property values as Python values: numbers, booleans and texts read from the stored records;
// values set through the library's text forms, checked against the property's data type,
// range and mapped strings first, since the library keeps the low bits of an 8- or 16-bit
// number and ignores the range.
#include <charconv>
#include <cmath>
#include <cstring>

#include "binding.h"

namespace zeppy {

namespace {

// Every stored width, signed and unsigned 64 bits included, and one more bit for the sign.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// "all::node::x_position" split at its last "::", or a bare name with its namespace.
class PropertyName {
 public:
  // A given namespace leaves the name as it is, even one containing "::". Without it,
  // "all::node::x_position" becomes the namespace "all::node" and the name "x_position".
  PropertyName(std::string_view name, const std::optional<std::string>& nameSpace) {
    if (nameSpace) {
      nameSpace_ = *nameSpace;
      name_ = std::string(name);
      return;
    }
    const std::size_t split = name.rfind("::");
    // Both halves must have text: "x" has no separator, "::x" has an empty namespace (split is 0),
    // and "a::" has an empty name (1 + 2 reaches the size 3).
    if (split == std::string_view::npos || split == 0 || split + 2 >= name.size()) {
      throw py::key_error("\"" + std::string(name) + "\" is not a full property name (namespace::name)");
    }
    nameSpace_ = std::string(name.substr(0, split));
    name_ = std::string(name.substr(split + 2));
  }

  // The pointers from NameSpace and Name last only as long as this object, so callers keep it in a
  // local variable through the library call.
  const char* NameSpace() const { return nameSpace_.c_str(); }
  const char* Name() const { return name_.c_str(); }
  std::string Full() const { return nameSpace_ + "::" + name_; }

 private:
  std::string nameSpace_;
  std::string name_;
};

// Returns null both for a failed lookup and for a success that yields no property, so callers have
// one case to test. The result is borrowed and must not be released.
IZEPProperty* Find(Session& session, const PropertyName& name) {
  IZEPProperty* property = nullptr;  // borrowed from the manager
  const ZEPResult found = session.Properties()->FindProperty(name.NameSpace(), name.Name(), &property);
  return ZEPSucceeded(found) && property != nullptr ? property : nullptr;
}

IZEPProperty* FindOrRaise(Session& session, const PropertyName& name) {
  IZEPProperty* property = Find(session, name);
  if (property == nullptr) throw py::key_error("no property \"" + name.Full() + "\" is defined");
  return property;
}

py::object ToPython(const ZEPPropertyValue& record) {
  // The stored kind decides which member is read, not the property's data type. Read handles the
  // one case where the two differ on purpose, user-defined numbers kept as text.
  switch (record.valueKind) {
    case ZEP_VALUE_BOOLEAN: return py::bool_(ZEPPropertyValueAs<bool>(record));
    case ZEP_VALUE_INT8: return py::int_(ZEPPropertyValueAs<signed char>(record));
    case ZEP_VALUE_UINT8: return py::int_(ZEPPropertyValueAs<unsigned char>(record));
    case ZEP_VALUE_INT16: return py::int_(ZEPPropertyValueAs<std::int16_t>(record));
    case ZEP_VALUE_UINT16: return py::int_(ZEPPropertyValueAs<std::uint16_t>(record));
    case ZEP_VALUE_INT32: return py::int_(ZEPPropertyValueAs<std::int32_t>(record));
    case ZEP_VALUE_UINT32: return py::int_(ZEPPropertyValueAs<std::uint32_t>(record));
    case ZEP_VALUE_INT64: return py::int_(ZEPPropertyValueAs<std::int64_t>(record));
    case ZEP_VALUE_UINT64: return py::int_(ZEPPropertyValueAs<std::uint64_t>(record));
    case ZEP_VALUE_FLOAT: return py::float_(ZEPPropertyValueAs<float>(record));
    case ZEP_VALUE_DOUBLE: return py::float_(ZEPPropertyValueAs<double>(record));
    case ZEP_VALUE_TEXT: return Str(record.text);
    default: return py::none();
  }
}

// ---------------------------------------------------------------------------------------------
// From a Python value to the text form of the property's data type.

enum class Shape { Boolean, Integer, Real, Text, None };

// What Converter needs to know of a data type. The bounds count only for Shape::Integer, and the
// default, Shape::None, makes TextOf refuse every value.
struct TypeInfo {
  Shape shape = Shape::None;
  Int128 low = 0;  // exact bounds of the stored width, for integers
  Int128 high = 0;
};

// Held in 128 bits so that the lowest signed and the highest unsigned 64-bit number can be
// compared in one signed type, without wrapping.
constexpr Int128 kInt64Min = static_cast<Int128>(INT64_MIN);
constexpr Int128 kInt64Max = static_cast<Int128>(INT64_MAX);
constexpr Int128 kUInt64Max = static_cast<Int128>(UINT64_MAX);

// Takes the C name of a type, either from TypeOf or from a user's definition. The match is exact,
// and a name that is neither an integer nor a floating type is treated as text.
TypeInfo IntegerBounds(std::string_view base) {
  struct Named {
    std::string_view name;
    Int128 low, high;
  };
  // "long" and "unsigned long" have 32-bit bounds here whatever width the compiler gives them, so
  // 2147483648 is refused for "long" but taken for "long long".
  static const Named kNames[] = {
      {"char", INT8_MIN, INT8_MAX},         {"unsigned char", 0, UINT8_MAX},
      {"short", INT16_MIN, INT16_MAX},      {"unsigned short", 0, UINT16_MAX},
      {"int", INT32_MIN, INT32_MAX},        {"unsigned int", 0, UINT32_MAX},
      {"long", INT32_MIN, INT32_MAX},       {"unsigned long", 0, UINT32_MAX},
      {"long long", kInt64Min, kInt64Max}, {"unsigned long long", 0, kUInt64Max},
  };
  for (const Named& named : kNames) {
    if (named.name == base) return TypeInfo{Shape::Integer, named.low, named.high};
  }
  if (base == "float" || base == "double") return TypeInfo{Shape::Real, 0, 0};
  return TypeInfo{Shape::Text, 0, 0};
}

TypeInfo TypeOf(IZEPProperty* property) {
  switch (property->GetDataType()) {
    case ZEP_DATA_TYPE_BOOLEAN: return TypeInfo{Shape::Boolean, 0, 0};
    case ZEP_DATA_TYPE_CHAR: return IntegerBounds("char");
    case ZEP_DATA_TYPE_UNSIGNED_CHAR: return IntegerBounds("unsigned char");
    case ZEP_DATA_TYPE_SHORT: return IntegerBounds("short");
    case ZEP_DATA_TYPE_UNSIGNED_SHORT: return IntegerBounds("unsigned short");
    case ZEP_DATA_TYPE_INT: return IntegerBounds("int");
    case ZEP_DATA_TYPE_UNSIGNED_INT: return IntegerBounds("unsigned int");
    case ZEP_DATA_TYPE_LONG_LONG: return IntegerBounds("long long");
    case ZEP_DATA_TYPE_UNSIGNED_LONG_LONG: return IntegerBounds("unsigned long long");
    case ZEP_DATA_TYPE_FLOAT:
    case ZEP_DATA_TYPE_DOUBLE: return TypeInfo{Shape::Real, 0, 0};
    case ZEP_DATA_TYPE_USER_DEFINED: {
      // "vision$unsigned short": numbers of the base type, in the range the definition gave.
      const std::string definition = Text(property->GetDataTypeDefinition());
      const std::size_t dollar = definition.find('$');
      // Here the dollar is at index 6, so the rest from index 7 is "unsigned short", with bounds 0
      // to 65535. A definition without a dollar is used whole as the base name.
      return IntegerBounds(dollar == std::string::npos ? definition : definition.substr(dollar + 1));
    }
    case ZEP_DATA_TYPE_STRING:
    case ZEP_DATA_TYPE_ENUM:
    case ZEP_DATA_TYPE_CODE:
    case ZEP_DATA_TYPE_HEXADECIMAL:
    case ZEP_DATA_TYPE_FILE: return TypeInfo{Shape::Text, 0, 0};
    // An unlisted data type has no text form to check against, so setting it is refused while
    // reading still works through the stored kind.
    default: return TypeInfo{};
  }
}

// The result is a view into the argument, which must outlive it. Text made only of blanks gives an
// empty view, and the callers test for that.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// std::to_string has no form for 128 bits, so the digits are taken from the right and put in
// front.
std::string ToText(Int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  // Negated as an unsigned number, where wrapping is defined, so even the lowest value has a
  // magnitude. For -128 this gives 128; the loop then takes 8, 2 and 1, and the sign is added at
  // the end.
  UInt128 magnitude = negative ? -static_cast<UInt128>(value) : static_cast<UInt128>(value);
  std::string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

std::string ToText(double value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // with a point in any locale: 0.1 stays "0.1". The buffer holds the longest such text with room
  // to spare.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Turns one Python value into the text that SetPropertyValueText is given. It only reads the
// property and throws on a bad value, so a refusal happens before the container is changed.
class Converter {
 public:
  Converter(IZEPProperty* property, std::string fullName)
      : property_(property), fullName_(std::move(fullName)), type_(TypeOf(property)) {}

  std::string TextOf(py::handle value) const {
    switch (type_.shape) {
      case Shape::Boolean: return Boolean(value);
      case Shape::Integer: return Integer(value);
      case Shape::Real: return Real(value);
      case Shape::Text: return TextValue(value);
      case Shape::None: break;
    }
    Refuse("the property has no data type");
  }

 private:
  // For a value of an acceptable Python type whose content is wrong. WrongType covers the type
  // itself and raises TypeError, so Python code can tell the two apart.
  [[noreturn]] void Refuse(const std::string& why) const {
    throw Error{E_INVALIDARG, "cannot set " + fullName_ + ": " + why, {}};
  }
  [[noreturn]] void WrongType(py::handle value, const char* wanted) const {
    throw py::type_error(fullName_ + " takes " + wanted + ", not " + std::string(py::str(value.get_type().attr("__name__"))));
  }

  std::string Boolean(py::handle value) const {
    // Only a real bool or a text is taken: the number 1 raises TypeError, while the text "1" means
    // true. Texts are compared exactly, so "True" and " true" are refused.
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True ? "true" : "false";
    if (!PyUnicode_Check(value.ptr())) WrongType(value, "a bool");
    const std::string text = value.cast<std::string>();
    if (text == "true" || text == "1") return "true";
    if (text == "false" || text == "0") return "false";
    Refuse("\"" + text + "\" is not a boolean (true, false, 1 or 0)");
  }

  std::string Integer(py::handle value) const {
    Int128 number = 0;
    if (PyUnicode_Check(value.ptr())) {
      // Text and number both end up in 128 bits and then pass the same two checks below. A bool is
      // kept out although Python counts it as an int, and a float such as 3.0 fails because it has
      // no __index__.
      number = ParseInteger(value.cast<std::string>());
    } else if (!PyBool_Check(value.ptr()) && PyIndex_Check(value.ptr())) {
      number = FromPython(value);
    } else {
      WrongType(value, "an int");
    }
    // The width comes first, as the library would cut the number down: 70000 for an unsigned short
    // is above 65535 and would be kept as 4464.
    if (number < type_.low || number > type_.high) {
      Refuse(ToText(number) + " does not fit its type (" + ToText(type_.low) + " to " + ToText(type_.high) + ")");
    }
    // Where long double is wider than double, this keeps digits a double would lose:
    // 9007199254740993 would round to 9007199254740992 and pass a maximum of that value.
    const long double exact = static_cast<long double>(number);
    if (exact < static_cast<long double>(property_->GetMinimum()) || exact > static_cast<long double>(property_->GetMaximum())) {
      Refuse(ToText(number) + " is outside its range [" + ToText(property_->GetMinimum()) + ", " +
             ToText(property_->GetMaximum()) + "]");
    }
    return ToText(number);
  }

  Int128 FromPython(py::handle value) const {
    // PyNumber_Index returns a new reference, which the py::object takes over. It also admits
    // integer types other than int, as long as they define __index__.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow == 0) {
      // -1 is both a valid number and the error mark, so the pending exception decides.
      if (small == -1 && PyErr_Occurred()) throw py::error_already_set();
      return small;
    }
    // Numbers from 9223372036854775808 to 18446744073709551615 fit only the unsigned read.
    // Anything larger sets OverflowError, which must be cleared before Refuse calls into Python
    // again and throws its own Error. Numbers too low for 64 signed bits skip this step.
    if (overflow > 0) {
      const unsigned long long large = PyLong_AsUnsignedLongLong(index.ptr());
      if (!PyErr_Occurred()) return static_cast<Int128>(large);
      PyErr_Clear();
    }
    Refuse(std::string(py::str(index)) + " does not fit its type (" + ToText(type_.low) + " to " + ToText(type_.high) + ")");
  }

  Int128 ParseInteger(const std::string& given) const {
    std::string_view text = Trimmed(given);
    // std::from_chars accepts a minus but no plus, so a leading plus is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The sign picks the parser, so that together they cover both the signed and the unsigned
    // 64-bit range. The narrower bounds of the property are left to Integer.
    if (!text.empty() && text.front() == '-') {
      std::int64_t number = 0;
      const auto [stop, error] = std::from_chars(begin, end, number);
      if (error == std::errc() && stop == end && !text.empty()) return number;
      if (error == std::errc::result_out_of_range) Refuse("\"" + given + "\" does not fit its type");
    } else {
      std::uint64_t number = 0;
      const auto [stop, error] = std::from_chars(begin, end, number);
      // The whole text must be used up: "12abc" stops after "12" and "1.5" at the point, and both
      // end as not a whole number. "18446744073709551616" is one too large and is reported as not
      // fitting instead.
      if (error == std::errc() && stop == end && !text.empty()) return static_cast<Int128>(number);
      if (error == std::errc::result_out_of_range) Refuse("\"" + given + "\" does not fit its type");
    }
    Refuse("\"" + given + "\" is not a whole number");
  }

  std::string Real(py::handle value) const {
    double number = 0;
    if (PyUnicode_Check(value.ptr())) {
      const std::string given = value.cast<std::string>();
      const std::string_view text = Trimmed(given);
      const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      // from_chars also stops early on trailing characters, so "1.5x" is refused and not cut to
      // 1.5.
      if (text.empty() || error != std::errc() || stop != text.data() + text.size()) {
        Refuse("\"" + given + "\" is not a number");
      }
    } else if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()))) {
      // Reached by a bool, which would otherwise count as 0 or 1, and by anything that is neither
      // a float nor usable as an integer.
      WrongType(value, "a float");
    } else {
      number = PyFloat_AsDouble(value.ptr());
      // -1.0 is also a valid number, so only a pending exception means failure, for example an int
      // too large for a double.
      if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    }
    // Must come before the range check: a NaN compares false with both bounds and would pass it.
    // from_chars reads "nan" and "inf", so texts can bring such values too.
    if (!std::isfinite(number)) Refuse(ToText(number) + " is not a finite number");
    if (number < property_->GetMinimum() || number > property_->GetMaximum()) {
      Refuse(ToText(number) + " is outside its range [" + ToText(property_->GetMinimum()) + ", " +
             ToText(property_->GetMaximum()) + "]");
    }
    return ToText(number);
  }

  std::string TextValue(py::handle value) const {
    if (!PyUnicode_Check(value.ptr())) WrongType(value, "a str");
    std::string text = value.cast<std::string>();
    // Blanks only decide whether the text counts as empty; a text that passes is kept with its
    // outer blanks.
    if (Trimmed(text).empty()) Refuse("an empty text is not a value (del removes a value)");
    // An enumeration without mapped strings has nothing to check against and takes any text.
    if (property_->GetDataType() == ZEP_DATA_TYPE_ENUM && property_->GetMappedStringCount() > 0) return Mapped(std::move(text));
    return text;
  }

  // An enumerated value is stored as a value of its mapped strings; a display text (key) is
  // taken for its value.
  std::string Mapped(std::string text) const {
    const char* key = nullptr;
    // Tried first, so a text that is both a value and a display text stays a value. With the value
    // "1" shown as "High", "1" is kept, "High" becomes "1", and "Mid" is refused.
    if (ZEPSucceeded(property_->GetMappedStringKey(text.c_str(), &key))) return text;
    const char* mapped = nullptr;
    if (ZEPSucceeded(property_->GetMappedStringValue(text.c_str(), &mapped)) && mapped != nullptr) return mapped;
    std::string allowed;
    // Runs only once both lookups have failed, to list the accepted values in the error.
    for (ZEPResult r = property_->GetFirstMappedStringKey(&key); r == S_OK && key != nullptr;
         r = property_->GetNextMappedStringKey(&key)) {
      if (ZEPSucceeded(property_->GetMappedStringValue(key, &mapped))) allowed += (allowed.empty() ? "" : ", ") + Text(mapped);
    }
    Refuse("\"" + text + "\" is not one of its values (" + allowed + ")");
  }

  IZEPProperty* property_;
  std::string fullName_;
  TypeInfo type_;
};

// A value as Python reads it: user-defined numbers ("vision$unsigned short") are stored as texts,
// and read as the numbers they are.
py::object Read(IZEPProperty* property, const ZEPPropertyValue& record) {
  if (record.valueKind == ZEP_VALUE_TEXT && record.text != nullptr && property->GetDataType() == ZEP_DATA_TYPE_USER_DEFINED) {
    const Shape shape = TypeOf(property).shape;
    const std::string_view text = Trimmed(record.text);
    const char* end = text.data() + text.size();
    if (shape == Shape::Integer) {
      std::int64_t number = 0;
      const auto [stop, error] = std::from_chars(text.data(), end, number);
      // Only a text that is a number from end to end becomes one: " 300 " reads as 300. Otherwise
      // control falls through to ToPython, which returns the text itself.
      if (error == std::errc() && stop == end && !text.empty()) return py::int_(number);
    } else if (shape == Shape::Real) {
      double number = 0;
      const auto [stop, error] = std::from_chars(text.data(), end, number);
      if (error == std::errc() && stop == end && !text.empty()) return py::float_(number);
    }
  }
  return ToPython(record);
}

}  // namespace

// Also checks the name: without a namespace, one that cannot be split raises KeyError.
std::string FullName(std::string_view name, const std::optional<std::string>& nameSpace) {
  return PropertyName(name, nameSpace).Full();
}

py::object GetValue(Session& session, IZEPPropertyModel* container, std::string_view name,
                    const std::optional<std::string>& nameSpace, bool raiseWhenMissing) {
  const PropertyName parsed(name, nameSpace);
  IZEPProperty* property = raiseWhenMissing ? FindOrRaise(session, parsed) : Find(session, parsed);
  ZEPPropertyValue record{};
  // An undefined property, a failed read and an entry without a value all count as missing. With
  // raiseWhenMissing they raise KeyError, otherwise they give None.
  if (property == nullptr || ZEPFailed(container->GetPropertyValue(property, &record)) || record.valueKind == ZEP_VALUE_NONE) {
    if (raiseWhenMissing) throw py::key_error(parsed.Full());
    return py::none();
  }
  return Read(property, record);
}

void SetValue(Session& session, IZEPPropertyModel* container, std::string_view name,
              const std::optional<std::string>& nameSpace, py::handle value) {
  const PropertyName parsed(name, nameSpace);
  IZEPProperty* property = FindOrRaise(session, parsed);
  // Converted before anything is read or changed in the container, so a refused value leaves it
  // untouched.
  const std::string text = Converter(property, parsed.Full()).TextOf(value);

  // A failed conversion would leave an entry without a value behind: the old value comes back.
  ZEPPropertyValue old{};
  const bool had = ZEPSucceeded(container->GetPropertyValue(property, &old)) && old.valueKind != ZEP_VALUE_NONE;
  // The record holds only a pointer to its text, so the characters are copied before the set below
  // can replace them.
  const std::string oldText = had && old.text != nullptr ? std::string(old.text) : std::string();
  session.BeginOperation();
  const ZEPResult result = container->SetPropertyValueText(parsed.NameSpace(), parsed.Name(), text.c_str());
  if (ZEPSucceeded(result)) return;
  // Three ways back: no earlier value means the new entry is removed, a text is rebuilt from the
  // copy, and other kinds are set again from the record itself.
  if (!had) {
    (void)container->RemovePropertyValue(property);
  } else if (old.valueKind == ZEP_VALUE_TEXT) {
    ZEPPropertyValue restored = ZEPMakeTextPropertyValue(oldText.c_str());
    // If the record form is rejected, the text form is tried with the same characters.
    if (ZEPFailed(container->SetPropertyValue(property, &restored))) {
      (void)container->SetPropertyValueText(parsed.NameSpace(), parsed.Name(), oldText.c_str());
    }
  } else {
    (void)container->SetPropertyValue(property, &old);
  }
  // The result is a failure by now, so this throws. It has to follow the restoring, which would
  // otherwise be skipped.
  session.Require(result, "cannot set " + parsed.Full() + " to \"" + text + "\"");
}

// Returns false when there was nothing to remove, whether the property is undefined or just has no
// entry here. Only other failures raise.
bool RemoveValue(Session& session, IZEPPropertyModel* container, std::string_view name,
                 const std::optional<std::string>& nameSpace) {
  const PropertyName parsed(name, nameSpace);
  IZEPProperty* property = Find(session, parsed);
  if (property == nullptr) return false;
  session.BeginOperation();
  const ZEPResult result = container->RemovePropertyValueByName(parsed.NameSpace(), parsed.Name());
  if (result == ZEP_E_NOT_FOUND) return false;
  session.Require(result, "cannot remove " + parsed.Full());
  return true;
}

namespace {

template <class Visit>
void EachValue(Session& session, IZEPPropertyModel* container, Visit&& visit) {
  ZEPPtr<IZEPPropertyEnum> properties;
  session.Require(container->EnumProperties(properties.GetAddressOf()), "cannot list the properties");
  // Success without an enumerator is taken as an empty list.
  if (!properties) return;
  IZEPProperty* property = nullptr;
  for (ZEPResult r = properties->GetFirst(&property); r == S_OK; r = properties->GetNext(&property)) {
    ZEPPropertyValue record{};
    // Entries without a readable value are passed over, which matches GetValue treating them as
    // missing.
    if (ZEPFailed(container->GetPropertyValue(property, &record)) || record.valueKind == ZEP_VALUE_NONE) continue;
    visit(property, record);
  }
}

// Matches whole name parts: under "all::node" come "all::node" and "all::node::label", but not
// "all::nodes", whose next character is "s".
bool Within(const char* nameSpace, const std::string& under) {
  const std::size_t size = under.size();
  // Once strncmp finds the prefix equal, index size is at most the terminator, and size + 1 is
  // read only after a colon, so the reads stay inside the string.
  return nameSpace != nullptr && std::strncmp(nameSpace, under.c_str(), size) == 0 &&
         (nameSpace[size] == '\0' || (nameSpace[size] == ':' && nameSpace[size + 1] == ':'));
}

}  // namespace

py::dict Values(Session& session, IZEPPropertyModel* container, const std::optional<std::string>& under, NameCache* names) {
  py::dict values;
  EachValue(session, container, [&](IZEPProperty* property, const ZEPPropertyValue& record) {
    if (under && !Within(property->GetNamespace(), *under)) return;
    if (names == nullptr) {
      values[Str(property->GetFullName())] = Read(property, record);
      return;
    }
    // With a cache, the Python str of a property's name is made once and shared by later calls
    // that pass the same cache, looked up by the property's pointer.
    auto found = names->find(property);
    if (found == names->end()) found = names->emplace(property, Str(property->GetFullName())).first;
    values[found->second] = Read(property, record);
  });
  return values;
}

std::vector<std::string> ValueNames(Session& session, IZEPPropertyModel* container) {
  std::vector<std::string> names;
  // Uses the same walk as Values without a filter, so both cover the same properties, but no value
  // is converted here.
  EachValue(session, container, [&](IZEPProperty* property, const ZEPPropertyValue&) { names.push_back(Text(property->GetFullName())); });
  return names;
}

}  // namespace zeppy

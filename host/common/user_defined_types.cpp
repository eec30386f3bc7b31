// ZEPCreateUserDefinedDataTypeManager: the user-defined data types of the process, loaded from
// the definition files of a "data_types" directory (format: docs/data-types.md).
//
// A property asks a manager made without context whether a type is defined, expecting the
// answer of the model's manager, so the definitions live in one table of the process that every
// manager reads and fills.
#include <pugixml.hpp>

#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guard.h"
#include "foundation/messages.h"
#include "foundation/reference.h"
#include "host_support.h"
#include "zep/common.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/ptr.h"

namespace {

class DefinitionTable {
 public:
  void Add(const std::vector<std::string>& names) {
    const std::lock_guard<std::mutex> lock(mutex_);
    names_.insert(names.begin(), names.end());
  }

  bool Contains(std::string_view name) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return names_.find(name) != names_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> names_;
};

// Never destroyed: managers may still ask it from the destructors of other static objects.
DefinitionTable& Definitions() {
  static DefinitionTable* const table = new DefinitionTable;
  return *table;
}

// The built-in data type names that a user-defined type may be based on.
constexpr std::string_view kBaseTypes[] = {
    "bool",  "boolean",      "string",   "char",  "unsigned char",      "short",
    "unsigned short",        "int",      "unsigned int",                "long long",
    "unsigned long long",    "long",     "unsigned long",               "float",
    "double", "hexadecimal", "file",     "enum",  "mapped-string",      "code",
};

bool IsPrefixCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// "prefix$base type": a non-empty prefix of letters, digits, "_", "-" and ".", one "$", and a
// built-in base type name.
bool IsDefinitionName(std::string_view name) {
  const std::size_t dollar = name.find('$');
  if (dollar == std::string_view::npos || dollar == 0) return false;
  for (char c : name.substr(0, dollar)) {
    if (!IsPrefixCharacter(c)) return false;
  }
  const std::string_view base = name.substr(dollar + 1);
  for (std::string_view known : kBaseTypes) {
    if (base == known) return true;
  }
  return false;
}

// The names of one definition file, or an explanation of why it is malformed.
bool ReadDefinitionFile(const std::string& path, std::vector<std::string>& names, std::string& problem) {
  zephost::detail::TextBuffer text;
  std::string why;
  if (ZEPFailed(zephost::detail::ReadWholeFile(path, text, zephost::detail::kXmlLimits.maxDocumentBytes, &why))) {
    problem = "the file cannot be read (" + why + ")";
    return false;
  }
  pugi::xml_document tree;
  std::string malformed;
  const ZEPResult parsed = zephost::detail::ParseXml(tree, text.data(), text.size(), malformed);
  if (parsed == E_OUTOFMEMORY) throw std::bad_alloc();
  if (ZEPFailed(parsed)) {
    problem = "not well-formed XML (" + malformed + ")";
    return false;
  }
  const pugi::xml_node root = tree.document_element();
  if (std::strcmp(root.name(), "data_types") != 0) {
    problem = "the root element is not <data_types>";
    return false;
  }
  for (const pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "type") != 0) {
      problem = std::string("unexpected element <") + child.name() + ">";
      return false;
    }
    const pugi::xml_attribute name = child.attribute("name");
    if (!name) {
      problem = "a <type> element has no \"name\"";
      return false;
    }
    if (!IsDefinitionName(name.value())) {
      problem = std::string("\"") + name.value() + "\" is not of the form prefix$base type";
      return false;
    }
    names.emplace_back(name.value());
  }
  return true;
}

class UserDefinedDataTypeManager final : public zep::ZEPObject<IZEPUserDefinedDataTypeManager> {
 public:
  explicit UserDefinedDataTypeManager(IZEPContext* context) : context_(context) {}

  ZEPResult Reserved3() override { return E_FAIL; }

  ZEPResult LoadDirectory(const char* path) override {
    if (path == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      const std::string directory = zephost::detail::NativePath(path);
      std::vector<std::string> files;
      const ZEPResult listed = zephost::detail::ListMatchingFiles(directory, "*.xml", files);
      if (ZEPFailed(listed)) return listed;
      ZEPResult result = S_OK;
      for (const std::string& file : files) {
        const std::string filePath = directory + "/" + file;
        std::vector<std::string> names;
        std::string problem;
        if (ReadDefinitionFile(filePath, names, problem)) {
          Definitions().Add(names);
        } else {
          // A broken file contributes nothing; the others still load.
          Complain(filePath, problem);
          if (ZEPSucceeded(result)) result = ZEP_E_INVALID_DATA;
        }
      }
      return result;
    });
  }

  ZEPResult Reserved5() override { return E_FAIL; }
  ZEPResult Reserved6() override { return E_FAIL; }
  ZEPResult Reserved7() override { return E_FAIL; }
  ZEPResult Reserved8() override { return E_FAIL; }

  bool IsDefined(const char* typeName) override {
    if (typeName == nullptr) return false;
    return zep::GuardValue(false, [&] { return Definitions().Contains(typeName); });
  }

 private:
  ~UserDefinedDataTypeManager() override = default;

  void Complain(const std::string& path, const std::string& problem) {
    zep::Messages::Of(context_).Error("Data type file (%s) ignored: %s.", path.c_str(), problem.c_str());
  }

  IZEPContext* const context_;  // borrowed; may be null
};

}  // namespace

ZEPResult ZEPCreateUserDefinedDataTypeManager(IZEPContext* context, const GUID* iid, void** manager) {
  if (!zep::ResetOut(manager)) return E_INVALIDARG;
  if (!ZEPIsGuid(iid, GUID_E4DD7720)) return E_NOINTERFACE;
  return zep::Guard([&] {
    IZEPUserDefinedDataTypeManager* created = new UserDefinedDataTypeManager(context);
    *manager = created;
    return S_OK;
  });
}

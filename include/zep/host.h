// The host services that the module finds through the context: the context itself, the debug
// message sink, the plug-in registry, the file finder, the progress sink, the rule result service
// and the user-defined data type manager of zep_common. The XML parser is in zep/xml.h.
//
// Objects handed to RegisterService and Register are counted interfaces passed as void*: the
// pointer must point at an interface whose IZEPReference part sits at the same address (every
// IZEP... interface that derives from IZEPReference first), and it is handed back unchanged.
#pragma once

#include <cstdint>

#include "zep/base.h"
#include "zep/common.h"

// printf-style checking of the debug sink's entries; argument numbers count `this` as 1.
#define ZEP_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))

// The service registry of the host. The context is borrowed: objects that store it add no
// reference.
class IZEPContext : public IZEPReference {
 public:
  // 3: not negative: the service, AddRef'd, in *object (the caller releases it); negative: no
  // such service, *object is left alone.
  virtual ZEPResult QueryService(const GUID* service, void** object) = 0;
  // 4: the context keeps a reference of its own to `object`.
  virtual ZEPResult RegisterService(const GUID* service, void* object) = 0;

 protected:
  ~IZEPContext() = default;
};

// Service GUID_48846183: texts for the user. Every entry takes a printf-style format and its
// arguments; the sink formats the text. Levels: 0 a failure, 1 a warning, 5 detail.
class IZEPDebugMessage : public IZEPReference {
 public:
  // 3: failures of the module's own set-up.
  virtual void ReportError(const char* format, ...) ZEP_PRINTF_FORMAT(2, 3) = 0;
  // 4: a plain message with a level.
  virtual void Trace(std::uint32_t level, const char* format, ...) ZEP_PRINTF_FORMAT(3, 4) = 0;
  // 5: a report without level (the GraphML writer's element failures).
  virtual void Report(const char* format, ...) ZEP_PRINTF_FORMAT(2, 3) = 0;
  // 6: a message with a level.
  virtual void Message(std::uint32_t level, const char* format, ...) ZEP_PRINTF_FORMAT(3, 4) = 0;
  // 7: a notice.
  virtual void Notice(const char* format, ...) ZEP_PRINTF_FORMAT(2, 3) = 0;

 protected:
  ~IZEPDebugMessage() = default;
};

// Service GUID_7B6ADF96: plug-in objects by category ("readers", "writers", "layouts") and
// interface id (listeners register under GUID_DD3EF7C7).
class IZEPPluginRegistry : public IZEPReference {
 public:
  // 3: the objects registered under `iface`, in registration order, as pairs {iface, object};
  // an empty enumerator when there are none. The enumerator holds a reference to each object.
  virtual ZEPResult EnumRegistered(const GUID* iface, IZEPInterfaceEnum** enumerator) = 0;
  virtual ZEPResult Reserved4() = 0;
  // 5: the registry keeps a reference of its own to `object`.
  virtual ZEPResult Register(const char* category, const GUID* iface, void* object) = 0;

 protected:
  ~IZEPPluginRegistry() = default;
};

// Service GUID_3EFDA0FC: lists the files of a directory; holds the result of the last search.
class IZEPFileFinder : public IZEPReference {
 public:
  // 3: ZEP_E_NO_DIRECTORY when the directory does not exist or holds no match.
  virtual ZEPResult FindFiles(const char* directory, const char* pattern) = 0;
  // 4, 5: the matching names without directory; S_OK while a name is delivered. A name stays
  // valid until the next search or the finder's release.
  virtual ZEPResult GetFirstFile(const char** name) = 0;
  virtual ZEPResult GetNextFile(const char** name) = 0;

 protected:
  ~IZEPFileFinder() = default;
};

// Service GUID_D222C1CE (optional): progress texts. Callers ignore the results.
class IZEPProgressSink : public IZEPReference {
 public:
  virtual ZEPResult Reserved3() = 0;
  virtual ZEPResult Reserved4() = 0;
  // 5, 6
  virtual ZEPResult SetStatusText(const char* text) = 0;
  virtual ZEPResult SetTitle(const char* text) = 0;

 protected:
  ~IZEPProgressSink() = default;
};

// One finding of a rule check.
class IZEPRuleResult : public IZEPReference {
 public:
  // 3 to 6: what the rule check sets, in the order subject, kind, level, rule id.
  virtual ZEPResult SetRuleId(std::uint32_t ruleId) = 0;
  virtual ZEPResult SetLevel(std::uint32_t level) = 0;
  // The result keeps a reference to its subject (a node or an edge); null clears it.
  virtual ZEPResult SetSubject(IZEPReference* subject) = 0;
  virtual ZEPResult SetResultKind(std::uint32_t kind) = 0;
  // 7 to 10: what the host reads back; the subject is borrowed from the result.
  virtual std::uint32_t GetRuleId() = 0;
  virtual std::uint32_t GetLevel() = 0;
  virtual IZEPReference* GetSubject() = 0;
  virtual std::uint32_t GetResultKind() = 0;

 protected:
  ~IZEPRuleResult() = default;
};

// The findings of one check of one graph, and the reports of its subgraphs.
class IZEPRuleReport : public IZEPReference {
 public:
  // 3: a new, unfiled result (count 1 for the caller).
  virtual ZEPResult CreateResult(IZEPRuleResult** result) = 0;
  // 4: files the result; the report keeps a reference of its own.
  virtual ZEPResult AddResult(IZEPRuleResult* result) = 0;
  // 5: a report nested in this one (count 1 for the caller; this report keeps one too).
  virtual ZEPResult CreateChildReport(const char* graphName, IZEPRuleReport** report) = 0;

 protected:
  ~IZEPRuleReport() = default;
};

// Service GUID_DE6469ED: collects the findings of the semantic rule check.
class IZEPRuleResultService : public IZEPReference {
 public:
  // 3: a new top-level report (count 1 for the caller; the service keeps one too).
  virtual ZEPResult CreateReport(const char* graphName, IZEPRuleReport** report) = 0;
  // 4: the id of a rule; the same title and description give the same id again.
  virtual ZEPResult RegisterRule(const char* title, const char* description, std::uint32_t* ruleId) = 0;
  // 5: called before the report of a single node or edge check is created.
  virtual ZEPResult PrepareCheck() = 0;

 protected:
  ~IZEPRuleResultService() = default;
};

// From zep_common (ZEPCreateUserDefinedDataTypeManager, interface id GUID_E4DD7720): the
// definitions of user-defined data types, named "prefix$base type" ("vision$unsigned short").
class IZEPUserDefinedDataTypeManager : public IZEPReference {
 public:
  virtual ZEPResult Reserved3() = 0;
  // 4: loads every definition file of a directory; ZEP_E_NO_DIRECTORY when the directory does
  // not exist or holds no definition file.
  virtual ZEPResult LoadDirectory(const char* path) = 0;
  virtual ZEPResult Reserved5() = 0;
  virtual ZEPResult Reserved6() = 0;
  virtual ZEPResult Reserved7() = 0;
  virtual ZEPResult Reserved8() = 0;
  // 9: true when any manager of the process has loaded a definition of that type.
  virtual bool IsDefined(const char* typeName) = 0;

 protected:
  ~IZEPUserDefinedDataTypeManager() = default;
};

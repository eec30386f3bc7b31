// ZEPPropertyViewHints: how the host's property editor presents one property.
#pragma once

#include <cstdint>
#include <string>

#include "zep/property.h"

namespace zep {

// Holds its texts by value, so the default copy gives independent hints: changing the alias of one
// leaves the other's alone.
class ZEPPropertyViewHints final : public IZEPPropertyViewHints {
 public:
  ZEPPropertyViewHints() = default;
  ZEPPropertyViewHints(const ZEPPropertyViewHints&) = default;
  ZEPPropertyViewHints& operator=(const ZEPPropertyViewHints&) = default;
  ~ZEPPropertyViewHints() override = default;

  const char* GetAlias() override;
  ZEPResult SetAlias(const char* alias) override;
  const char* GetToolTip() override;
  ZEPResult SetToolTip(const char* toolTip) override;
  std::uint32_t GetEditorKind() override;
  void SetEditorKind(std::uint32_t kind) override;
  bool IsDisplayed() override;
  void SetDisplayed(bool displayed) override;
  const char* GetGroup() override;
  ZEPResult SetGroup(const char* group) override;

 private:
  std::string alias_;
  std::string toolTip_;
  std::string group_;
  // Hidden until SetDisplayed(true) is called; code that skips the call, as for an unset table
  // column, leaves this value in force.
  bool displayed_ = false;
  // Stored as given, without a check against the known editor kinds.
  std::uint32_t editorKind_ = ZEP_EDITOR_NONE;
};

}  // namespace zep

/*
 * Holds the display settings of a property, with setters that copy the given text into the
 * object's own strings. The three text setters share AssignText, so they treat null and lack of
 * memory alike. A pointer from a text getter should be used before the next change of that text.
 */
#include "properties/property_view_hints.h"

#include "foundation/guard.h"
#include "foundation/text.h"

namespace zep {

namespace {


ZEPResult AssignText(std::string& target, const char* text) noexcept {
  if (text == nullptr) return E_INVALIDARG;
  // A failed copy keeps the old text; the hints report it as out of memory.
  const ZEPResult result = Guard([&] {
    target.assign(text);
    return S_OK;
  });
  // The lambda itself returns only S_OK, so E_UNEXPECTED here can come only from Guard.
  return result == E_UNEXPECTED ? E_OUTOFMEMORY : result;
}

}  // namespace

const char* ZEPPropertyViewHints::GetAlias() { return TextOrNull(alias_); }
ZEPResult ZEPPropertyViewHints::SetAlias(const char* alias) { return AssignText(alias_, alias); }
const char* ZEPPropertyViewHints::GetToolTip() { return TextOrNull(toolTip_); }
ZEPResult ZEPPropertyViewHints::SetToolTip(const char* toolTip) { return AssignText(toolTip_, toolTip); }
std::uint32_t ZEPPropertyViewHints::GetEditorKind() { return editorKind_; }
void ZEPPropertyViewHints::SetEditorKind(std::uint32_t kind) { editorKind_ = kind; }
bool ZEPPropertyViewHints::IsDisplayed() { return displayed_; }
void ZEPPropertyViewHints::SetDisplayed(bool displayed) { displayed_ = displayed; }
const char* ZEPPropertyViewHints::GetGroup() { return TextOrNull(group_); }
ZEPResult ZEPPropertyViewHints::SetGroup(const char* group) { return AssignText(group_, group); }

}  // namespace zep

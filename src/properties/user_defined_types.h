// The one question the property system asks the user-defined data type manager of zep_common.
#pragma once

#include "zep/base.h"

namespace zep {

// Creates a user-defined data type manager (no context), asks whether `typeName` is defined and
// releases the manager. A failed creation is returned as is.
ZEPResult IsUserDefinedTypeDefined(const char* typeName, bool* defined) noexcept;

}  // namespace zep

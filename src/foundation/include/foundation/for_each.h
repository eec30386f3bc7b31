// The walk over an interface enumerator (GetFirst, then GetNext until S_FALSE).
#pragma once

#include "zep/base.h"

namespace zep {

// Calls `visit` for every item of `items`; the first failure of `visit` or of the enumerator
// ends the walk and is the result, otherwise the enumerator's end (S_FALSE). A null enumerator
// has no items, and a null item (a host's enumerator may hand one out) is passed over.
template <class Enum, class Item, class Visit>
ZEPResult ForEach(Enum* items, Visit&& visit) {
  if (items == nullptr) return S_FALSE;
  Item* item = nullptr;
  ZEPResult step = items->GetFirst(&item);
  while (step == S_OK) {
    if (item != nullptr) {
      const ZEPResult visited = visit(item);
      if (ZEPFailed(visited)) return visited;
    }
    step = items->GetNext(&item);
  }
  return step;
}

}  // namespace zep

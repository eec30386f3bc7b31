// The host's item object of an edge. A host that shows edges keeps a pointer to its item in the
// edge's user data; the module then tells the item when the edge goes away or is renumbered.
// Only the operations named here are called, and only when the user data is not 0; the other
// slots belong to the host.
#pragma once

#include <cstdint>

#include "zep/base.h"

class IZEPEdgeHostItem {
 public:
  // 0: the item's object changed; the module passes the edge kind and null when the edge is gone.
  virtual void SetObject(const GUID* kind, void* object) = 0;
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  // 4: the edge's port indexes changed.
  virtual void Refresh() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  // 9: called with 1 after the edge was removed with its port.
  virtual void SetState(std::uint32_t state) = 0;
  virtual void Reserved10() = 0;
  virtual void Reserved11() = 0;
  virtual void Reserved12() = 0;
  // 13: the last call for an edge removed with its port.
  virtual void Discard() = 0;

 protected:
  ~IZEPEdgeHostItem() = default;
};

namespace zep {

// The host item kept in an edge's user data, or null.
inline IZEPEdgeHostItem* HostItemOf(std::uint64_t userData) noexcept {
  return reinterpret_cast<IZEPEdgeHostItem*>(static_cast<std::uintptr_t>(userData));
}

}  // namespace zep

// Ours<T>(pointer): the object behind an interface pointer as this module's own class T, or null
// for an object implemented elsewhere. T is final, so its exact type decides; this costs one
// type comparison where a dynamic_cast searches the class hierarchy.
#pragma once

#include <typeinfo>

namespace zep {

template <class T, class I>
T* Ours(I* object) noexcept {
  if (object == nullptr || typeid(*object) != typeid(T)) return nullptr;
  return static_cast<T*>(object);
}

}  // namespace zep

#pragma once

#include <type_traits>
#include <typeinfo>

// dynamic_cast<T*>(p) with a shortcut for an object whose dynamic type is
// exactly T: one type comparison instead of a walk of the class graph, which
// per draw costs more than the draw's own bookkeeping. Other objects (of a
// class derived from T, or of another class) take the dynamic_cast.
template <typename T, typename B>
T* fast_cast(B* p) {
  static_assert(std::is_polymorphic_v<B>);
  if (!p) return nullptr;
  if (typeid(*p) == typeid(T)) return static_cast<T*>(p);
  return dynamic_cast<T*>(p);
}

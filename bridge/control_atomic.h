// Atomic access to the words of the shared block. The block is plain mapped memory written by two
// processes, so every access goes through these (C++17 has no atomic_ref).
#ifndef PELWARK_BRIDGE_CONTROL_ATOMIC_H
#define PELWARK_BRIDGE_CONTROL_ATOMIC_H

#include <cstdint>

namespace pelwark::control_atomic {

// The word's own type decides; the value converts to it.
template <typename T>
struct WordOf {
  using type = T;
};
template <typename T>
using Value = typename WordOf<T>::type;

template <typename T>
inline T Load(const T* word) {
  return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}

template <typename T>
inline void Exchange(T* word, Value<T> value) {
  (void)__atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

template <typename T>
inline T FetchAdd(T* word, Value<T> amount) {
  return __atomic_fetch_add(word, amount, __ATOMIC_SEQ_CST);
}

// expected is updated with the value found on a mismatch.
template <typename T>
inline bool CompareExchange(T* word, T& expected, Value<T> desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

// EQ band fields: relaxed, ordered by the sequence counter and its fences.
template <typename T>
inline T LoadRelaxed(const T* field) {
  T value;
  __atomic_load(field, &value, __ATOMIC_RELAXED);
  return value;
}

template <typename T>
inline void StoreRelaxed(T* field, Value<T> value) {
  __atomic_store(field, &value, __ATOMIC_RELAXED);
}

}  // namespace pelwark::control_atomic

#endif  // PELWARK_BRIDGE_CONTROL_ATOMIC_H

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "brackwen-base/bytes.h"

namespace brackwen {

/// Overwrites the bytes with zeros in a way that the compiler may not remove.
void secure_zero(MutableByteView bytes);

/// Wipes the whole buffer of a text, spare capacity included, and leaves the text empty.
void secure_zero(std::string& text);

/// Wipes memory before releasing it, so a container that grows leaves no copy behind either.
template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>& /*other*/) {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* memory, size_t count) {
    secure_zero({reinterpret_cast<uint8_t*>(memory), count * sizeof(T)});
    std::allocator<T>().deallocate(memory, count);
  }

  friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

/// Key material or a passphrase: wiped when released.
using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

/// Equality whose running time says nothing about where two secrets of one length differ.
bool constant_time_equals(ByteView a, ByteView b);

}  // namespace brackwen

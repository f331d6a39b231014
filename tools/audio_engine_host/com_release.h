// Releases a COM interface pointer the host holds and clears it, so a second release is harmless.
#pragma once

namespace pelwark::host {

template <class T>
void ReleaseAndClear(T*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

}  // namespace pelwark::host

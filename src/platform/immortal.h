// SPDX-License-Identifier: MIT
// An object built on first use and never destroyed: the emulated hardware
// (video memory, keyboard, mouse, the detached terminal) and the event queue
// stay usable by static destructors that run at the end of the process, in
// whatever order the translation units were initialised.
#pragma once

#include <new>

template <class T>
class Immortal {
  public:
    Immortal() { ::new (static_cast<void*>(storage_)) T(); }
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;
    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

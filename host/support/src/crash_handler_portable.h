// What the systems' crash handlers share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin {

// " at address 0x0000000c", without a formatting library.
struct AddressText {
  char text[40];
  explicit AddressText(const void* address) {
    const char* lead = " at address 0x";
    size_t used = 0;
    while (*lead) text[used++] = *lead++;
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    for (int shift = static_cast<int>(sizeof value) * 8 - 4; shift >= 0;
         shift -= 4) {
      text[used++] = "0123456789abcdef"[(value >> shift) & 0xF];
    }
    text[used] = '\0';
  }
};

}  // namespace standin

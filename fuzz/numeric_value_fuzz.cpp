// numericValue on any text: no undefined behaviour whatever the number's size or form, and a
// leading plain integer within 16 bits reads as itself.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int16_t value = q2::numericValue(text);
  size_t digits = 0;
  while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
    ++digits;
  }
  // A letter that cannot continue a number, or the end, closes a plain integer.
  const bool plain =
      digits > 0 && (digits == text.size() ||
                     (std::isalpha(static_cast<unsigned char>(text[digits])) &&
                      std::string_view("eEdD").find(text[digits]) == std::string_view::npos));
  if (plain && value != std::atoi(text.substr(0, digits).c_str())) std::abort();
  return 0;
}

// Where a sysop's command writes its text: standard output or standard
// error for the program, a string for a test. The commands write through
// this rather than a stream, so the program links no stream or locale
// code of the standard library.
#pragma once

#include <charconv>
#include <concepts>
#include <limits>
#include <string_view>

namespace ovend {

class CommandOutput {
 public:
  virtual ~CommandOutput() = default;
  virtual void Write(std::string_view text) = 0;
};

// Texts (std::string and string literals too) and single characters as
// they stand, whole numbers in decimal.
inline CommandOutput& operator<<(CommandOutput& out, std::string_view text) {
  out.Write(text);
  return out;
}

inline CommandOutput& operator<<(CommandOutput& out, char c) {
  out.Write(std::string_view(&c, 1));
  return out;
}

// A whole number's type: no character type (a stream would write those as
// characters) and no bool.
template <typename T>
concept WholeNumber = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, signed char> && !std::same_as<T, unsigned char> &&
                      !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                      !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <WholeNumber Number>
CommandOutput& operator<<(CommandOutput& out, Number n) {
  // The sign and at most digits10 + 1 digits.
  char digits[std::numeric_limits<Number>::digits10 + 2];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.Write(std::string_view(digits, static_cast<size_t>(end - digits)));
  return out;
}

}  // namespace ovend

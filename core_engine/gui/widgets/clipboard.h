#pragma once

#include <cstdint>
#include <string>

// The toolkit's text clipboard. It lives in memory only and exchanges
// nothing with the operating system's. One per process; main thread only.
class Clipboard {
 public:
  static constexpr uint32_t kDefaultMaxLength = 2048;

  // False, changing nothing, when the instance exists already.
  static bool create();
  static void destroy();
  // Null before create.
  static Clipboard* get_instance();

  // Keeps the first max-length bytes.
  void set_text(const std::string& new_text);
  const std::string& get_text() const { return text; }
  // The stored text is not cut again; the next set_text is.
  void set_max_length(uint32_t length) { max_length = length; }
  uint32_t get_max_length() const { return max_length; }

 private:
  Clipboard() = default;

  std::string text;
  uint32_t max_length = kDefaultMaxLength;
};

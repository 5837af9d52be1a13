#pragma once

// A pattern compiled once in Tcl's basic regular-expression syntax; match
// searches the whole text.
class regex {  // NOLINT(readability-identifier-naming): the name scripts use
 public:
  explicit regex(const char* pattern);
  ~regex();
  regex(const regex&) = delete;
  regex& operator=(const regex&) = delete;

  bool match(const char* text);
  int get_status() const { return status; }

 private:
  int status = -1;
  void* compiled = nullptr;  // the pattern object that carries the compiled form
};

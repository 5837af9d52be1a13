#pragma once

// A pattern compiled once in Tcl's basic regular-expression syntax; match
// searches the whole text. Patterns come from scripts, so the ones whose match
// could run without end are refused like bad ones: back-references (\1 to \9)
// and a leading "***". A refused or bad pattern has a nonzero status and
// matches nothing.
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

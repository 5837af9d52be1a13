#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

// Captures what the code writes to the standard error stream while it
// lives.
class ErrorCapture {
 public:
  ErrorCapture() : previous(std::cerr.rdbuf(text.rdbuf())) {}
  ~ErrorCapture() { std::cerr.rdbuf(previous); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  std::string str() const { return text.str(); }

 private:
  std::ostringstream text;
  std::streambuf* previous;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Turns fuzz input bytes into a Lua chunk of calls into the core package, the
// helper globals and the class name of a Lua entity, each statement confined
// to a protected call, so one failing call never stops the ones after it.
//
// Input: a sequence of statements. A statement is a kind byte and the bytes
// of that kind (see script_writer.cpp): a value stored in one of eight slots
// V[1]..V[8], a global or class function called with hostile arguments, a
// method looked up on the object itself, an index read or write, a length or
// pairs walk, a full collection, a file call on a name inside the working
// folder, a step of the frame clock, one of a few fixed scenes (class
// functions that misbehave), a signal kept while its owner ends, a kept
// value used again, or a GUI handler scene (a handler that deletes its
// widget, a parent or the top of the tree, or unparents it, from a signal
// that input, a frame or a call runs). Bytes past the end read as 0.
//
// The grammar holds no call that writes a file outside the working folder,
// starts a download or ends the process: file calls take their names from a
// fixed list of relative names, and method lookups on the object never name
// a file call, `start` or `new`.
class ScriptWriter {
 public:
  ScriptWriter(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The fixed prelude: a chunk that makes the helpers of one input (the
  // slots, the list of what `new` made, the functions the statements call)
  // and returns them, for write's chunk to take as its arguments.
  static const char* prelude();
  // The statements' chunk: it takes the prelude's results, runs the
  // statements and the epilogue that deletes what `new` made.
  std::string write();

  // Statements beyond this many are left out, which bounds the time per input.
  static constexpr int kMaxStatements = 96;

 private:
  uint8_t byte();
  uint32_t word();
  std::string text();
  std::string number();
  std::string value(int depth);
  std::string arguments(size_t max_count, bool& in_thread);
  std::string statement();

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

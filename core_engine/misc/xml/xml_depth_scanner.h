#pragma once

#include <cstddef>

// Measures how deeply TinyXML will nest the elements of a text, without
// building anything. TinyXML parses elements recursively, so a deep text
// would run the native stack out; this walk follows the same grammar without
// recursion (comments, CDATA, declarations and other "<!" or "<?" nodes,
// quoted attribute values, entities, self-closing tags, the byte-order mark
// and the encoding a declaration selects) and reuses TinyXML's own readers
// for everything that is not an element, so it stops where TinyXML stops.
class XmlDepthScanner {
 public:
  // `text` ends with a zero byte followed by at least kPadding more, so a
  // UTF-8 lead byte cut short by the end stays inside the buffer.
  static constexpr size_t kPadding = 8;

  explicit XmlDepthScanner(const char* text) : text(text) {}

  // Deepest element nesting (the root element is 1); the walk ends as soon as
  // it passes `limit`, so a result above `limit` means "deeper than that".
  int measure(int limit);

  // Where the walk ended: the byte offset of the first construct TinyXML
  // refuses, or of the end of what it reads.
  size_t end_offset() const { return end; }
  // True when TinyXML will stop with an error before the end.
  bool stopped_on_error() const { return failed; }

 private:
  const char* text;
  size_t end = 0;
  bool failed = false;
};

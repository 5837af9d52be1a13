#pragma once

#include <string>
#include <string_view>

#include <tinyxml.h>

// The one entry point through which the client parses XML text. Every XML
// reader (xml_to_table, render paths, the colour-correction file, weather,
// effects, terrain descriptors, XML GUI descriptions) goes through it: it
// keeps TinyXML inside its buffer (the text is copied with zero bytes after
// it, so a multi-byte character cut short by the end cannot carry the parser
// past it) and refuses documents nested deeper than a limit before TinyXML's
// recursive parser sees them. The caller learns why a text was refused and
// logs its own message.

// Deepest element nesting read by default; the root element is depth 1.
constexpr int kXmlMaxDepth = 256;

enum class XmlRefusal {
  NONE,             // parsed without error
  TOO_DEEP,         // nested deeper than the limit; not parsed
  NOT_WELL_FORMED,  // TinyXML stopped on an error
};

struct XmlParseResult {
  XmlRefusal refusal = XmlRefusal::NONE;
  // Deepest nesting found; above the limit only when refused as TOO_DEEP.
  int depth = 0;
  // Why, for a refused text: TinyXML's error with its row and column, or the
  // depth against the limit.
  std::string detail;
};

// Replaces the contents of `document` with the parse of `text` (up to its
// first zero byte). A TOO_DEEP text leaves the document empty; a text that
// is not well-formed leaves what TinyXML read before the error.
XmlParseResult parse_xml(std::string_view text, TiXmlDocument& document,
                         int max_depth = kXmlMaxDepth);

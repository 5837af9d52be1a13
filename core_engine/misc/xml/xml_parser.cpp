#include "core_engine/misc/xml/xml_parser.h"

#include <string>

#include "core_engine/misc/xml/xml_depth_scanner.h"

XmlParseResult parse_xml(std::string_view text, TiXmlDocument& document, int max_depth) {
  document.Clear();
  document.ClearError();
  XmlParseResult result;
  // TinyXML reads up to the first zero byte; the ones after it are room for
  // a multi-byte character that the end cuts short.
  std::string buffer(text.substr(0, text.find('\0')));
  buffer.append(XmlDepthScanner::kPadding, '\0');

  XmlDepthScanner scanner(buffer.c_str());
  result.depth = scanner.measure(max_depth);
  if (result.depth > max_depth) {
    result.refusal = XmlRefusal::TOO_DEEP;
    result.detail = "nested more than " + std::to_string(max_depth) + " elements deep";
    return result;
  }

  document.Parse(buffer.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (document.Error()) {
    result.refusal = XmlRefusal::NOT_WELL_FORMED;
    result.detail = std::string(document.ErrorDesc()) + " (row " +
                    std::to_string(document.ErrorRow()) + ", column " +
                    std::to_string(document.ErrorCol()) + ")";
  }
  return result;
}

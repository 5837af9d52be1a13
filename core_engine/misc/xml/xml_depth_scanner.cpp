#include "core_engine/misc/xml/xml_depth_scanner.h"

#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

namespace {

// TinyXML's own character-level readers, which it keeps protected.
struct TinyXmlReaders : TiXmlBase {
  using TiXmlBase::IsAlpha;
  using TiXmlBase::ReadName;
  using TiXmlBase::SkipWhiteSpace;
  using TiXmlBase::StringEqual;
};
using R = TinyXmlReaders;

enum class Node { NONE, DECLARATION, COMMENT, CDATA, UNKNOWN, ELEMENT };

// What a node starting at `p` is, as TinyXML tells them apart.
Node identify(const char* p, TiXmlEncoding encoding) {
  p = R::SkipWhiteSpace(p, encoding);
  if (!p || *p != '<') return Node::NONE;
  if (R::StringEqual(p, "<?xml", true, encoding)) return Node::DECLARATION;
  if (R::StringEqual(p, "<!--", false, encoding)) return Node::COMMENT;
  if (R::StringEqual(p, "<![CDATA[", false, encoding)) return Node::CDATA;
  if (R::StringEqual(p, "<!", false, encoding)) return Node::UNKNOWN;
  if (R::IsAlpha(static_cast<unsigned char>(p[1]), encoding) || p[1] == '_') return Node::ELEMENT;
  return Node::UNKNOWN;
}

// Reads a node that holds no elements with TinyXML's own reader of its
// kind; the end of what it read, or null where TinyXML fails. A declaration
// also reports the encoding it names.
const char* read_leaf(Node kind, const char* p, TiXmlEncoding encoding, std::string* named) {
  switch (kind) {
    case Node::DECLARATION: {
      TiXmlDeclaration declaration;
      p = declaration.Parse(p, nullptr, encoding);
      if (named) *named = declaration.Encoding();
      return p;
    }
    case Node::COMMENT: {
      TiXmlComment comment;
      return comment.Parse(p, nullptr, encoding);
    }
    case Node::CDATA: {
      TiXmlText text("");
      text.SetCDATA(true);
      return text.Parse(p, nullptr, encoding);
    }
    default: {
      TiXmlUnknown unknown;
      return unknown.Parse(p, nullptr, encoding);
    }
  }
}

// An element whose start tag is read and whose content is being walked.
struct Open {
  const char* name;
  size_t length;
};

}  // namespace

int XmlDepthScanner::measure(int limit) {
  const char* p = text;
  failed = false;
  int deepest = 0;
  std::vector<Open> open;
  std::string name_text;
  auto stop = [&](const char* at, bool error) {
    failed = error;
    end = at ? static_cast<size_t>(at - text) : std::strlen(text);
    return deepest;
  };

  // The document level: a byte-order mark selects UTF-8 at once, else the
  // first declaration does.
  TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) encoding = TIXML_ENCODING_UTF8;
  p = R::SkipWhiteSpace(p, encoding);
  while (p && *p) {
    const Node kind = identify(p, encoding);
    if (kind == Node::NONE) return stop(p, false);
    if (kind != Node::ELEMENT) {
      std::string named;
      const char* start = p;
      p = read_leaf(kind, p, encoding, &named);
      if (encoding == TIXML_ENCODING_UNKNOWN && kind == Node::DECLARATION) {
        encoding = named.empty() ||
                           R::StringEqual(named.c_str(), "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                           R::StringEqual(named.c_str(), "UTF8", true, TIXML_ENCODING_UNKNOWN)
                       ? TIXML_ENCODING_UTF8
                       : TIXML_ENCODING_LEGACY;
      }
      if (!p) return stop(start, true);
      p = R::SkipWhiteSpace(p, encoding);
      continue;
    }

    // An element, walked without recursion: `open` holds the elements whose
    // content is being read, innermost last.
    bool start_tag = true;
    for (;;) {
      if (start_tag) {
        // The start tag: "<", the name, attributes, then ">" or "/>". The
        // element counts from here: TinyXML keeps it even when its name
        // cannot be read.
        const int level = static_cast<int>(open.size()) + 1;
        if (level > deepest) {
          deepest = level;
          if (deepest > limit) return stop(p, false);
        }
        p = R::SkipWhiteSpace(p, encoding);
        if (!p || *p != '<') return stop(p, true);
        p = R::SkipWhiteSpace(p + 1, encoding);
        const char* name = p;
        p = R::ReadName(p, &name_text, encoding);
        if (!p || !*p) return stop(name, true);
        open.push_back({name, static_cast<size_t>(p - name)});
        bool closed = false;
        for (;;) {
          p = R::SkipWhiteSpace(p, encoding);
          if (!p || !*p) return stop(p, true);
          if (*p == '/') {
            if (p[1] != '>') return stop(p, true);
            p += 2;
            closed = true;
            break;
          }
          if (*p == '>') {
            ++p;
            break;
          }
          TiXmlAttribute attribute;
          const char* at = p;
          p = attribute.Parse(p, nullptr, encoding);
          if (!p || !*p) return stop(at, true);
        }
        if (closed) open.pop_back();
      }
      if (open.empty()) break;

      // The content of the innermost open element: text and nodes up to
      // its end tag.
      const char* with_space = p;
      p = R::SkipWhiteSpace(p, encoding);
      start_tag = false;
      while (p && *p) {
        if (*p != '<') {
          TiXmlText text_node("");
          p = text_node.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : with_space, nullptr,
                              encoding);
        } else if (R::StringEqual(p, "</", false, encoding)) {
          break;
        } else {
          const Node inner = identify(p, encoding);
          if (inner == Node::NONE) return stop(p, true);
          if (inner == Node::ELEMENT) {
            start_tag = true;
            break;
          }
          p = read_leaf(inner, p, encoding, nullptr);
        }
        with_space = p;
        p = R::SkipWhiteSpace(p, encoding);
      }
      if (start_tag) continue;
      if (!p || !*p) return stop(p, true);
      // The end tag must name the innermost open element.
      const Open& element = open.back();
      if (std::strncmp(p, "</", 2) != 0 || std::strncmp(p + 2, element.name, element.length) != 0) {
        return stop(p, true);
      }
      const char* at = p;
      p = R::SkipWhiteSpace(p + 2 + element.length, encoding);
      if (!p || *p != '>') return stop(at, true);
      ++p;
      open.pop_back();
      if (open.empty()) break;
    }
    p = R::SkipWhiteSpace(p, encoding);
  }
  return stop(p, false);
}

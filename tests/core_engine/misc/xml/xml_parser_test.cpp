/*
 * Checks the reading of XML text into a TinyXML document under a limit on element depth. parse_xml
 * fills the given document and returns the measured depth, a reason for refusal and a detail text.
 * The first test compares that depth with a walk over the tree TinyXML built, since tags inside
 * comments, quotes or entities must be counted as TinyXML reads them. The others cover the limit,
 * malformed text, the point where reading stops and the fate of earlier contents.
 */
#include "core_engine/misc/xml/xml_parser.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Element depth of what TinyXML built (the root element is 1), walked
// without recursion.
int tree_depth(const TiXmlDocument& doc) {
  int deepest = 0;
  // Each entry pairs a node with its depth. For <r><a><b/></a></r> the entries are r with 1, a
  // with 2 and b with 3. The walk starts from each top-level element, because TinyXML also keeps a
  // second root.
  std::vector<std::pair<const TiXmlNode*, int>> todo;
  for (const TiXmlElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) {
    todo.push_back({e, 1});
  }
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    deepest = std::max(deepest, depth);
    for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
      todo.push_back({e, depth + 1});
    }
  }
  return deepest;
}

// A depth of 2 with "<a>" and "</a>" gives <a><a></a></a>. An empty `open` leaves just the closing
// tags.
std::string nested(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

struct DepthCase {
  const char* what;
  std::string text;
  int depth;
};

TEST(XmlParserTest, MeasuresTheDepthTinyXmlBuilds) {
  // Simply counting angle brackets would go wrong on many of these: in the first, four closing
  // tags in a comment precede an element tree that is really 3 deep.
  const DepthCase cases[] = {
      {"closing tags inside a comment", "<!-- </a></a></a></a> --><r><a><b/></a></r>", 3},
      {"tags inside CDATA", "<r><![CDATA[<x><y><z>]]><a/></r>", 2},
      {"declaration, doctype and quoted > and />",
       "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"x/>y\" b='>'><c/></r>", 2},
      {"processing instruction and <! declaration", "<?pi data?><!ELEMENT r ANY><r><a/></r>", 2},
      {"siblings", "<r><a/><a/><a/><b><c/></b></r>", 3},
      {"text and end tags with space", "<r>text<a>t</a >tail<b/></r>", 2},
      {"entities in attribute values", "<r a=\"&#x3c;b&gt;\" c='&quot;'><d/></r>", 2},
      // TinyXML reads a numeric entity up to the next ';' whatever lies
      // between, here a quote and a '<'.
      {"a numeric entity that swallows a quote", "<r a=\"&#x<\"x1;\"><b><c/></b></r>", 3},
      {"byte-order mark and UTF-8 names", "\xEF\xBB\xBF<?xml version=\"1.0\"?><r><\xC3\xA9/></r>",
       2},
      {"a space after '<' makes an unknown node", "<r>< a/></r>", 1},
      {"a second root", "<r/><s><t/></s>", 2},
      // TinyXML keeps an element whose name it could not read.
      {"a start tag cut short", "<r><b><a", 3},
      {"no element", "<!-- only a comment -->", 0},
      {"empty text", "", 0},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.what);
    TiXmlDocument doc;
    const XmlParseResult result = parse_xml(c.text, doc);
    EXPECT_EQ(result.depth, c.depth);
    // Both depths are held to the same number, also for text that is not well formed: <r><b><a is
    // 3 deep by either count.
    EXPECT_EQ(tree_depth(doc), c.depth);
  }
}

struct RefusalCase {
  const char* what;
  std::string text;
  XmlRefusal refusal;
};

TEST(XmlParserTest, RefusesTooDeepAndReportsMalformedText) {
  // A scan that counted the tags in this comment would be off by 1000 levels when the real
  // elements begin.
  const std::string closing_comment = "<!--" + nested(1000, "", "</a>") + "-->";
  const RefusalCase cases[] = {
      {"exactly at the limit", nested(kXmlMaxDepth, "<a>", "</a>"), XmlRefusal::NONE},
      {"one level deeper", nested(kXmlMaxDepth + 1, "<a>", "</a>"), XmlRefusal::TOO_DEEP},
      {"deep behind a comment of closing tags", closing_comment + nested(100000, "<a>", "</a>"),
       XmlRefusal::TOO_DEEP},
      {"deep with \"/>\" in every start tag", nested(100000, "<a v=\"/>\">", "</a>"),
       XmlRefusal::TOO_DEEP},
      {"deep with '>' in single quotes", nested(100000, "<a v='>'>", "</a>"), XmlRefusal::TOO_DEEP},
      {"mismatched end tag", "<r><a></r>", XmlRefusal::NOT_WELL_FORMED},
      {"empty text", "", XmlRefusal::NOT_WELL_FORMED},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    TiXmlDocument doc;
    const XmlParseResult result = parse_xml(c.text, doc);
    EXPECT_EQ(result.refusal, c.refusal);
    // The detail text is empty exactly when nothing was refused.
    EXPECT_EQ(result.detail.empty(), c.refusal == XmlRefusal::NONE) << result.detail;
    if (c.refusal == XmlRefusal::TOO_DEEP) {
      // The expected text fixes the limit as 256, whereas the cases above follow kXmlMaxDepth, so
      // a new limit needs this line changed too.
      EXPECT_EQ(result.detail, "nested more than 256 elements deep");
      // Text refused for its depth leaves no partial tree behind.
      EXPECT_EQ(doc.FirstChild(), nullptr);
    }
  }
}

TEST(XmlParserTest, AWideDocumentIsReadWhole) {
  std::string text = "<r>";
  // The limit concerns nesting and not size: ten thousand siblings under one root are still only 2
  // deep.
  for (int i = 0; i < 10000; ++i) text += "<e" + std::to_string(i) + "/>";
  text += "</r>";
  TiXmlDocument doc;
  const XmlParseResult result = parse_xml(text, doc);
  EXPECT_EQ(result.refusal, XmlRefusal::NONE);
  EXPECT_EQ(result.depth, 2);
  int children = 0;
  for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e;
       e = e->NextSiblingElement()) {
    ++children;
  }
  EXPECT_EQ(children, 10000);
}

TEST(XmlParserTest, CharactersCutShortByTheEndStayInsideTheBuffer) {
  // A declaration selects UTF-8; the last two-byte lead byte has only the
  // end of the text after it.
  std::string text = "<?xml,aa><" + std::string(111, '\xB3') + "aa>";
  text += "\xD1\xD1\xD1\xD1\xD1\x51\xD1\xD1\xD1\xD1\xD1\xD1\xD1";
  TiXmlDocument doc;
  const XmlParseResult result = parse_xml(text, doc);
  EXPECT_EQ(result.refusal, XmlRefusal::NOT_WELL_FORMED);
  // The depth is reported even for refused text; one element was built before the input broke off.
  EXPECT_EQ(result.depth, 1);
}

TEST(XmlParserTest, ReadsUpToTheFirstZeroByte) {
  // The explicit length of 11 + 1 + 18 = 30 is needed because a string made from the literal alone
  // would end at the zero byte. The second root is 3 deep, so a depth of 2 shows that it was not
  // read.
  const std::string text("<r><a/></r>\0<r><b><c/></b></r>", 30);
  TiXmlDocument doc;
  const XmlParseResult result = parse_xml(text, doc);
  EXPECT_EQ(result.refusal, XmlRefusal::NONE);
  EXPECT_EQ(result.depth, 2);
  ASSERT_NE(doc.RootElement(), nullptr);
  EXPECT_NE(doc.RootElement()->FirstChildElement("a"), nullptr);
}

TEST(XmlParserTest, ReplacesWhatTheDocumentHeld) {
  TiXmlDocument doc;
  parse_xml("<old/>", doc);
  // The refusal must clear away <old/> as well, and it is reported through the result alone,
  // without setting the document's own error.
  parse_xml(nested(kXmlMaxDepth + 1, "<a>", "</a>"), doc);
  EXPECT_EQ(doc.FirstChild(), nullptr);
  EXPECT_FALSE(doc.Error());
}

}  // namespace

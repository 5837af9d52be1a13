/*
 * Feeds XPMReader small images held as arrays of text lines and checks the pixels, sizes and log
 * messages that come back. A load takes two steps: load(lines, count) checks the image and keeps
 * it, then load(buffer, format) or decode(format) turns it into pixels. Most tests go through
 * decode() or rgb_of(), which run both steps on a new reader. The fixture's logger records what
 * the reader reports, so tests can also assert silence.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/filereaders/xpm_reader.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns the strings and offers them as the pointer array the reader takes. The pointers refer into
// `text`, so `text` must not change after construction, and a copy of an Image would still point
// at the source's strings.
struct Image {
  std::vector<std::string> text;
  std::vector<const char*> lines;
  explicit Image(std::vector<std::string> t) : text(std::move(t)) {
    for (const auto& s : text) lines.push_back(s.c_str());
  }
};

// The buffer can be sized only after the first load, because get_data_size() depends on the image.
// Bytes start as 0xEE so that places the reader did not write stand out, and `ok` is false if
// either step failed.
Bytes decode(const std::vector<std::string>& text, int format, bool* ok = nullptr) {
  Image image(text);
  XPMReader reader;
  bool loaded = reader.load(image.lines.data(), image.lines.size());
  Bytes out(reader.get_data_size(format), 0xEE);
  bool decoded = loaded && reader.load(out.data(), format);
  if (ok) *ok = decoded;
  return out;
}

// Drops each fourth byte, the alpha, so transparent and opaque pixels of the same colour look
// alike here.
Bytes rgb_of(const std::vector<std::string>& text) {
  Bytes rgba = decode(text, 0);
  Bytes rgb;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return rgb;
}

class XPMReaderTest : public testing::Test {
 protected:
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& l : logger.calls) out.push_back(l.message);
    return out;
  }
  RecordingLogger logger;
};

// Two pixels in one row, two colours, one character per pixel: opaque red, then transparent.
const std::vector<std::string> SAMPLE = {"2 1 2 1", "a c #FF0000", "b c None", "ab"};
}  // namespace

TEST_F(XPMReaderTest, SampleInEveryFormat) {
  Image image(SAMPLE);
  XPMReader reader(image.lines.data(), image.lines.size());
  EXPECT_EQ(reader.get_width(), 2);
  EXPECT_EQ(reader.get_height(), 1);
  // Two pixels take 2 * 4, 2 * 2 and 2 * 1 bytes in formats 0, 1 and 2. Format 7 is sized at one
  // byte per pixel as well.
  EXPECT_EQ(reader.get_data_size(0), 8u);
  EXPECT_EQ(reader.get_data_size(1), 4u);
  EXPECT_EQ(reader.get_data_size(2), 2u);
  EXPECT_EQ(reader.get_data_size(7), 2u);

  EXPECT_EQ(decode(SAMPLE, 0), (Bytes{0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}));
  Bytes words = decode(SAMPLE, 1);
  uint16_t w[2];
  std::memcpy(w, words.data(), 4);
  // Opaque red sets the top five bits (0xF800) and the lowest bit (0x0001). The transparent pixel
  // leaves that lowest bit clear along with the rest.
  EXPECT_EQ(w[0], 0xF801);
  EXPECT_EQ(w[1], 0x0000);
  // Both bytes equal the mean of the channels: (255 + 0 + 0) / 3 = 85, and (255 + 0 + 255) / 3 =
  // 170 if None is taken as magenta.
  EXPECT_EQ(decode(SAMPLE, 2), (Bytes{85, 170}));

  // This form keeps the pixels inside the reader, where get_data() finds them until clear() drops
  // them.
  ASSERT_TRUE(reader.decode(2));
  EXPECT_EQ(Bytes(reader.get_data(), reader.get_data() + 2), (Bytes{85, 170}));
  reader.clear();
  EXPECT_EQ(reader.get_data(), nullptr);
  EXPECT_TRUE(logger.calls.empty());

  // Unknown formats write nothing.
  Bytes untouched(2, 0xEE);
  EXPECT_FALSE(reader.load(untouched.data(), 3));
  EXPECT_EQ(untouched, Bytes(2, 0xEE));
  EXPECT_FALSE(reader.decode(3));
  EXPECT_EQ(reader.get_data(), nullptr);
}

TEST_F(XPMReaderTest, ColourLines) {
  struct Case {
    std::string line;
    Bytes rgb;
  };
  // Digits count in either case and those after the sixth are ignored. A value that is too short,
  // a colour name or a missing value gives opaque black without a warning.
  const std::vector<Case> cases = {
      {"x c #ff00ff", {255, 0, 255}},
      {"x c #FFFFFF", {255, 255, 255}},
      {"x c #ffffff", {255, 255, 255}},
      {"x c #aBcDeF99", {0xAB, 0xCD, 0xEF}},
      {"x c #FFF", {0, 0, 0}},
      {"x c red", {0, 0, 0}},
      {"x", {0, 0, 0}},
      // The word c marks the line, so the value of m is parsed and fixes it.
      {"x m #102030 c #FFFFFF", {0x10, 0x20, 0x30}},
      {"x c #FFFFFF m #102030", {255, 255, 255}},
      // Without c the first value fills the colour and later keys keep it.
      {"x m #102030 g #405060", {0x10, 0x20, 0x30}},
      {"x s symbol m #102030", {0x10, 0x20, 0x30}},
      {"x\tc\t#102030", {0x10, 0x20, 0x30}},
      {"x c NONE", {255, 0, 255}},
  };
  for (const Case& c : cases) {
    Bytes rgba = decode({"1 1 1 1", c.line, "x"}, 0);
    // Magenta doubles as the mark for transparency, so "#ff00ff" and "NONE" both expect four zero
    // bytes, while other colours get alpha 255.
    Bytes expected_rgba =
        c.rgb == Bytes{255, 0, 255} ? Bytes{0, 0, 0, 0} : Bytes{c.rgb[0], c.rgb[1], c.rgb[2], 255};
    EXPECT_EQ(rgba, expected_rgba) << c.line;
  }
  EXPECT_TRUE(logger.calls.empty());
}

TEST_F(XPMReaderTest, BadColourDigitsWarnOncePerCharacter) {
  // A bad digit counts as 0 and parsing goes on, so "1g" becomes 0x10 and "2h" becomes 0x20.
  EXPECT_EQ(rgb_of({"1 1 1 1", "x c #1g2h30", "x"}), (Bytes{0x10, 0x20, 0x30}));
  ASSERT_EQ(logger.calls.size(), 4u);  // two bad digits, two decodings
  for (const auto& l : logger.calls) {
    EXPECT_EQ(l.message, "(unknown color)!\n");
    EXPECT_EQ(l.level, Logger::WARNING);
    EXPECT_EQ(l.module, "XPM Reader");
    EXPECT_EQ(l.source, "core_engine/misc/filereaders/xpm_reader");
  }
}

TEST_F(XPMReaderTest, PixelsRunOnAcrossLinesAndLongCodesSkipUnknowns) {
  const std::vector<std::string> one_line = {"2 2 2 1", "a c #FF0000", "b c #0000FF", "abba"};
  // The four pixels of a 2 x 2 image may stand in one line, since rows need not match text lines.
  EXPECT_EQ(rgb_of(one_line), (Bytes{255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0}));
  const std::vector<std::string> long_codes = {"3 1 2 3", "aaa c #FF0000", "bbb c #0000FF",
                                               "aaazzzbbb", "aaa"};
  // With three characters per pixel the unknown "zzz" takes up no pixel, so the third pixel comes
  // from the next line's "aaa".
  EXPECT_EQ(rgb_of(long_codes), (Bytes{255, 0, 0, 0, 0, 255, 255, 0, 0}));
  const std::vector<std::string> two_chars = {"2 1 2 2", "ab c #FF0000", "ba c #00FF00", "baab"};
  EXPECT_EQ(rgb_of(two_chars), (Bytes{0, 255, 0, 255, 0, 0}));
  // A later colour with the same short code wins; for long codes the first.
  EXPECT_EQ(rgb_of({"1 1 2 1", "a c #FF0000", "a c #00FF00", "a"}), (Bytes{0, 255, 0}));
  EXPECT_EQ(rgb_of({"1 1 2 3", "aaa c #FF0000", "aaa c #00FF00", "aaa"}), (Bytes{255, 0, 0}));
  EXPECT_TRUE(logger.calls.empty());
}

TEST_F(XPMReaderTest, MalformedImagesAreRefused) {
  struct Case {
    std::vector<std::string> text;
    std::string message;
  };
  const std::string missing = "XPM data ends before its last line\n";
  const std::string header =
      "XPM header needs a width, height, color count and characters per pixel of at least 1\n";
  const std::string no_color = "XPM pixel code without a color\n";
  // An empty message marks an image that must load. Header limits are tested without colour lines,
  // so they have to be checked before those lines are needed. An unknown code is an error with one
  // or two characters per pixel, but with three it is skipped, so "aaazzz" runs out of data
  // instead. In the last case 0x2 * 010 is 2 * 8 = 16 pixels.
  const std::vector<Case> cases = {
      {{"16 16 40000 1"}, "XPM data wth colors > 32766 not supported\n"},
      {{"16 16 1 6"}, "XPM data with characters per pixel > 5 not supported\n"},
      {{"32768 1 1 1"}, "Image width > 32767 pixels for data\n"},
      {{"1 32768 1 1"}, "Image height > 32767 pixels for data\n"},
      {{"99999999999999999999 1 1 1"}, "Image width > 32767 pixels for data\n"},
      {{"0 1 1 1", "a c #000000", ""}, header},
      {{"1 -1 1 1", "a c #000000", "a"}, header},
      {{"1 1 0 1", "a"}, header},
      {{"1 1 1 0", "a c #000000", "a"}, header},
      {{"2 1"}, header},
      {{""}, header},
      {{"4097 4097 1 1"}, "XPM image with more than 16777216 pixels not supported\n"},
      {{}, missing},
      {{"1 1 2 1", "a c #000000"}, missing},
      {{"2 2 1 1", "a c #000000", "aa", "a"}, missing},
      {{"2 1 2 3", "aaa c #000000", "bbb c #000000", "aaazzz"}, missing},
      {{"2 1 1 1", "a c #000000", "ab"}, no_color},
      {{"2 1 1 1", "a c #000000", "a\x7f"}, no_color},
      {{"2 1 1 1", "a c #000000", "a\x80"}, no_color},
      {{"1 1 1 2", "a c #000000", "a\x1f"}, no_color},
      {{"2 1 1 2", "aa c #000000", "aaa"}, missing},
      {{"0x2 010 1 1", "a c #000000", "aaaaaaaaaaaaaaaa"}, ""},  // hex and octal numbers
  };
  for (const Case& c : cases) {
    logger.calls.clear();
    Image image(c.text);
    XPMReader reader;
    bool ok = reader.load(image.lines.data(), image.lines.size());
    EXPECT_EQ(ok, c.message.empty()) << c.text.size();
    if (c.message.empty()) {
      EXPECT_EQ(reader.get_width() * reader.get_height(), 16);
      continue;
    }
    EXPECT_EQ(reader.get_width(), 0);
    EXPECT_EQ(reader.get_height(), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << (c.text.empty() ? "" : c.text[0]);
    ASSERT_EQ(logger.calls.size(), 1u);
    EXPECT_EQ(logger.calls[0].level, Logger::ERROR_SEVERE);

    // The buffer of a later decoding stays untouched and the error is logged
    // again (without lines there is nothing to decode).
    Bytes buffer(4, 0xEE);
    // A refused image still keeps its lines, so this load parses them again and reports the same
    // error.
    EXPECT_FALSE(reader.load(buffer.data(), 0));
    EXPECT_EQ(buffer, Bytes(4, 0xEE));
    EXPECT_EQ(logger.calls.size(), c.text.empty() ? 1u : 2u);
    EXPECT_FALSE(reader.decode(0));
    EXPECT_EQ(reader.get_data(), nullptr);
  }
}

TEST_F(XPMReaderTest, NullLinesAreMissingLines) {
  const char* lines[] = {"1 1 1 1", nullptr, "a"};
  XPMReader reader;
  EXPECT_FALSE(reader.load(lines, 3));
  const char* pixels[] = {"1 1 1 1", "a c #000000", nullptr};
  EXPECT_FALSE(reader.load(pixels, 3));
  EXPECT_FALSE(reader.load(nullptr, 5));
  XPMReader empty;
  Bytes buffer(4, 0xEE);
  EXPECT_FALSE(empty.load(buffer.data(), 0));
  EXPECT_FALSE(empty.decode(0));
  EXPECT_EQ(buffer, Bytes(4, 0xEE));
}

TEST_F(XPMReaderTest, HeaderAndColourMessagesCarryTheLineOfTheirLoadForm) {
  struct Case {
    std::vector<std::string> text;
    const char* message;
    int level;
    // Both load forms report the same text but from different source lines, 430 apart in each
    // case, such as 116 and 546.
    int line_checking;  // load(lines)
    int line_decoding;  // load(buffer, format)
  };
  const Case cases[] = {
      {{"16 16 40000 1"},
       "XPM data wth colors > 32766 not supported\n",
       Logger::ERROR_SEVERE,
       116,
       546},
      {{"16 16 2 6"},
       "XPM data with characters per pixel > 5 not supported\n",
       Logger::ERROR_SEVERE,
       121,
       551},
      {{"40000 16 2 1"}, "Image width > 32767 pixels for data\n", Logger::ERROR_SEVERE, 126, 556},
      {{"16 40000 2 1"}, "Image height > 32767 pixels for data\n", Logger::ERROR_SEVERE, 131, 561},
      {{"1 1 1 1", "a c #FFx000", "a"}, "(unknown color)!\n", Logger::WARNING, 268, 698},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Image image(c.text);
    XPMReader reader;
    reader.load(image.lines.data(), image.lines.size());
    // Four bytes are enough: the one image that decodes has a single pixel, and the refused ones
    // write nothing.
    uint8_t buffer[4] = {};
    reader.load(buffer, 0);
    // take() must also empty the recorder, because each case expects exactly two calls of its own.
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 2u);
    const int lines[] = {c.line_checking, c.line_decoding};
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(calls[i].message, c.message);
      EXPECT_EQ(calls[i].module, "XPM Reader");
      EXPECT_EQ(calls[i].level, c.level);
      EXPECT_EQ(calls[i].source, "core_engine/misc/filereaders/xpm_reader");
      EXPECT_EQ(calls[i].line, lines[i]);
    }
  }
}

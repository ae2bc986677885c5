#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/parse/decode.hpp"

namespace brinvalk::parse {
namespace {

TEST(Decode, EvidenceOrder) {
  auto d = decode_body("\xEF\xBB\xBFh\xC3\xA9", "text/html; charset=iso-8859-1");
  EXPECT_EQ(d.text, "h\xC3\xA9");
  EXPECT_EQ(d.encoding, Encoding::Utf8);
  EXPECT_TRUE(d.from_bom);
  EXPECT_EQ(decode_body(std::string("\xFF\xFE" "a\0", 4), std::nullopt).text, "a");
  EXPECT_EQ(decode_body(std::string("\xFE\xFF\0a", 4), std::nullopt).encoding, Encoding::Utf16Be);
  EXPECT_EQ(decode_body("\x82\xA0", "text/html; charset=Shift_JIS").text, "\xE3\x81\x82");
  // Header without charset or with an unknown label: the meta decides.
  EXPECT_EQ(decode_body("<meta charset=windows-1251>\xE0", "text/html").text.substr(27), "\xD0\xB0");
  EXPECT_EQ(decode_body("<meta charset=windows-1251>\xE0", "text/html; charset=bogus").encoding, Encoding::Windows1251);
  // A meta declaring UTF-16 means UTF-8.
  EXPECT_EQ(decode_body("<meta charset='utf-16'>\xC3\xA9", std::nullopt).encoding, Encoding::Utf8);
  // One declaring x-user-defined means windows-1252; the header's keeps its own decoder.
  EXPECT_EQ(decode_body("<meta charset=x-user-defined>\xE9", std::nullopt).text.substr(29), "\xC3\xA9");
  EXPECT_EQ(decode_body("\xE9", "text/html; charset=x-user-defined").text, "\xEF\x9F\xA9");
  // Only the first 4096 bytes are searched.
  std::string late(4096, ' ');
  late += "<meta charset=windows-1251>";
  EXPECT_EQ(decode_body(late, std::nullopt).encoding, Encoding::Utf8);
  // Fallback: valid UTF-8, else windows-1252.
  EXPECT_EQ(decode_body("\xE9", std::nullopt).text, "\xC3\xA9");
  EXPECT_EQ(decode_body("caf\xC3\xA9", std::nullopt).encoding, Encoding::Utf8);
  EXPECT_EQ(decode_body("caf\xE9", "text/html; charset=utf-8").text, "caf\xEF\xBF\xBD");
  auto empty = decode_body("", std::nullopt);
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.encoding, Encoding::Utf8);
  EXPECT_FALSE(empty.from_bom);
}

TEST(Decode, ContentTypeAndMetaLabels) {
  struct Case {
    const char* value;
    std::optional<std::string> label;
  } cases[] = {
      {"text/html; charset=Shift_JIS", "shift_jis"},
      {"text/html;charset='utf-8'", "utf-8"},
      {"text/html; charset = utf-8", "utf-8"},
      {"text/html; charset=\"utf-8\"; x=y", "utf-8"},
      {"text/html", std::nullopt},
      {"text/html; charset=", std::nullopt},
      {"text/html; charset utf-8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_from_content_type(c.value), c.label) << c.value;
  EXPECT_EQ(sniff_meta_charset("<META http-equiv=Content-Type content='text/html; charset=KOI8-R'>"), "koi8-r");
  EXPECT_EQ(sniff_meta_charset("<meta\ncharset = \" utf-8\">"), "utf-8");
  EXPECT_EQ(sniff_meta_charset("<metadata charset=x>"), std::nullopt);
  // Neither a commented-out meta nor a description that mentions a charset declares one.
  EXPECT_EQ(sniff_meta_charset("<!-- <meta charset=windows-1251> --><meta charset=koi8-r>"), "koi8-r");
  EXPECT_EQ(sniff_meta_charset("<!-- <meta charset=windows-1251>"), std::nullopt);
  // "<!-->" and "<!--->" end where they open, as "<!---->" does; "--!>" ends one too.
  for (const char* comment : {"<!-->", "<!--->", "<!---->", "<!-- a --!>"})
    EXPECT_EQ(sniff_meta_charset(std::string(comment) + "<meta charset=koi8-r>"), "koi8-r") << comment;
  EXPECT_EQ(sniff_meta_charset("<meta name=description content=\"Set charset=big5\"><meta charset=koi8-r>"), "koi8-r");
  EXPECT_EQ(sniff_meta_charset("<meta content='text/html; charset=koi8-r' http-equiv=content-type>"), "koi8-r");
  EXPECT_EQ(decode_body("<meta name=description content='charset=big5'>Caf\xC3\xA9", std::nullopt).encoding, Encoding::Utf8);
}

// A body is read in a guess of the browser's only when it has bytes above
// 0x7F and no mark, charset parameter or meta declaration naming an encoding.
TEST(Decode, BrowserGuessesEncoding) {
  struct Case {
    std::string body;
    std::optional<std::string> content_type;
    bool guessed;
  } cases[] = {
      {"<p>caf\xc3\xa9", "text/html", true},
      {"<p>caf\xe9", std::nullopt, true},
      {"<p>caf\xc3\xa9", "text/html; charset=nonsense", true},
      {"<p>cafe", "text/html", false},
      {"<p>caf\xc3\xa9", "text/html; charset=utf-8", false},
      {"<meta charset=utf-8><p>caf\xc3\xa9", "text/html", false},
      {"\xEF\xBB\xBF<p>caf\xc3\xa9", "text/html", false},
  };
  for (const auto& c : cases) {
    core::FetchResult f;
    f.body = c.body;
    f.content_type = c.content_type;
    EXPECT_EQ(browser_guesses_encoding(f), c.guessed) << c.body;
  }
}

// A rendered DOM is UTF-8 whatever its markup names: as a file it is read
// so only with a byte order mark, unless it is ASCII or names UTF-8.
TEST(Decode, RenderedHtmlFiles) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string dom;
    bool marked;
  } cases[] = {
      {"<meta charset=\"iso-8859-1\"><title>Caf\xc3\xa9</title>", true},
      {"<meta charset=shift_jis><title>\xe6\x97\xa5</title>", true},
      {"<title>Caf\xc3\xa9</title>", true},
      {"<meta http-equiv=Content-Type content='text/html; charset=UTF-8'><p>Caf\xc3\xa9", false},
      {"<meta charset=iso-8859-1><p>cafe", false},
      {bom + "<meta charset=iso-8859-1><p>Caf\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rendered_html_file(c.dom), c.marked ? bom + c.dom : c.dom) << c.dom;
}

TEST(Decode, Labels) {
  EXPECT_EQ(encoding_for_label(" Latin1 "), Encoding::Windows1252);
  EXPECT_EQ(encoding_for_label("ISO-8859-1"), Encoding::Windows1252);
  EXPECT_EQ(encoding_for_label("unicode20utf8"), Encoding::Utf8);
  EXPECT_EQ(encoding_for_label("x-sjis"), Encoding::ShiftJis);
  EXPECT_EQ(encoding_for_label("iso-2022-kr"), Encoding::Replacement);
  EXPECT_EQ(encoding_for_label("utf-7"), std::nullopt);
  EXPECT_EQ(encoding_name(Encoding::ShiftJis), "Shift_JIS");
}

// Byte strings whose decoding the Encoding Standard fixes, checked by hand.
TEST(Decode, StandardDecoders) {
  struct Case {
    Encoding e;
    std::string in;
    std::string out;
  } cases[] = {
      {Encoding::Utf8, "\xE2\x82" "A\xF0\x9F\x98", "\xEF\xBF\xBD" "A\xEF\xBF\xBD"},
      {Encoding::Utf8, "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {Encoding::Utf8, "caf\xC3\xA9 \xF0\x9F\x98\x80 \xC3(\xF4\x90\x80\x80 ok", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok"},
      {Encoding::Windows1252, "\x80\x81\x9F", "\xE2\x82\xAC\xC2\x81\xC5\xB8"},
      {Encoding::Big5, "\x88\x62\x88\x64", "\xC3\x8A\xCC\x84\xC3\x8A\xCC\x8C"},
      {Encoding::Big5, "\x80", "\xEF\xBF\xBD"},
      {Encoding::EucKr, "\x81\x41", "\xEA\xB0\x82"},
      {Encoding::ShiftJis, "\x80", "\xC2\x80"},
      {Encoding::Gb18030, "\x80\x84\x31\xA4\x39\x81\x30\x81\x30", "\xE2\x82\xAC\xEF\xBF\xBF\xC2\x80"},
      {Encoding::Gb18030, "\xA6\xD9", "\xEF\xB8\x90"},
      {Encoding::Iso2022Jp, "\x1B$B0!\x1B(BA", "\xE4\xBA\x9C" "A"},
      {Encoding::Iso2022Jp, "\x1B(J\\\x1B(J", "\xC2\xA5"},
      {Encoding::Iso2022Jp, "\x1B(J\x1B(B", "\xEF\xBF\xBD"},
      {Encoding::XUserDefined, "A\x80\xFF", "A\xEF\x9E\x80\xEF\x9F\xBF"},
      {Encoding::Replacement, "abc", "\xEF\xBF\xBD"},
      {Encoding::Replacement, "", ""},
      {Encoding::Utf16Le, std::string("A\0\x00\xD8", 4), "A\xEF\xBF\xBD"},
      {Encoding::Utf16Le, std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_bytes(c.e, c.in), c.out) << encoding_name(c.e);
}

// Where UTF-8 stops decoding to itself: the parser reads a body up to there
// in place.
TEST(Decode, ValidUtf8Prefix) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0}, {"plain ascii text, longer than eight", 35}, {"ab\xC3\xA9", 4}, {"\xEF\xBB\xBF", 3},
      {"abcdefghij\xED\xA0\x80", 10},  // a surrogate
      {"ab\xF4\x90\x80\x80", 2},      // past U+10FFFF
      {"ab\xC0\xAF", 2},              // overlong
      {"ab\xE2\x82", 2},              // cut short
      {"\xF0\x9F\x98\x80\x80", 4},     // a stray continuation byte
  };
  for (const auto& [in, valid] : cases) {
    EXPECT_EQ(valid_utf8_prefix(in), valid) << in;
    EXPECT_EQ(decode_bytes(Encoding::Utf8, in) == in, valid == in.size()) << in;
  }
}

// Node's TextDecoder as an oracle over every two-byte input of every encoding
// it supports. It decodes through ICU's tables, which depart from the
// Encoding Standard; the departures are counted per encoding, so any change in
// our decoders shows up. Checked by hand, every one of them is the oracle's:
// - IBM866, Shift_JIS: ICU rotates the bytes 1A, 1C and 7F (IBM control
//   codes); Shift_JIS 80 is U+0080 in the Standard.
// - KOI8-U AE/BE are U+045E/U+040E; windows-874 DB-DE and FC-FF and
//   windows-1253 AA are unmapped; windows-1255 CA is U+05BA.
// - GBK FF, Big5 and EUC-KR lead/trail gaps: errors in the Standard, private
//   use code points in ICU; Big5 A3C0-A3E1 are control pictures; EUC-KR
//   A2E6/A2E7 are the euro and registered signs.
// - Error recovery: the Standard reads an ASCII trail byte again after a bad
//   pair and reports one error for a cut sequence at the end; ICU does the
//   opposite in both cases. EUC-JP: ICU passes 80-8D through as C1 controls.
// gb18030 (with the GB18030-2022 mappings), the single-byte encodings not
// named above and UTF-8/UTF-16 agree on every input.
TEST(Decode, MatchesTextDecoder) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("brinvalk-decode-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string input;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      input.push_back(char(a));
      input.push_back(char(b));
      input.push_back('\n');
    }
  {
    std::ofstream(dir / "in.bin", std::ios::binary) << input;
  }
  const char* encodings[] = {"IBM866", "ISO-8859-2", "ISO-8859-5", "ISO-8859-8", "KOI8-U", "macintosh",
                             "windows-874", "windows-1250", "windows-1251", "windows-1253", "windows-1255",
                             "x-mac-cyrillic", "GBK", "gb18030", "Big5", "EUC-JP", "Shift_JIS", "EUC-KR",
                             "UTF-16BE", "UTF-16LE", "UTF-8"};
  std::string script = "const fs=require('fs');const b=fs.readFileSync(process.argv[2]);"
                       "for(const e of process.argv.slice(4)){const lines=[];"
                       "for(let i=0;i<b.length;i+=3){lines.push(new TextDecoder(e,{ignoreBOM:true}).decode(b.subarray(i,i+2)));}"
                       "fs.writeFileSync(process.argv[3]+'/'+e+'.txt',JSON.stringify(lines));}";
  {
    std::ofstream(dir / "oracle.js") << script;
  }
  std::string cmd = "node " + (dir / "oracle.js").string() + " " + (dir / "in.bin").string() + " " + dir.string();
  for (auto e : encodings) cmd += std::string(" ") + e;
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  const std::map<std::string_view, int> known_differences = {
      {"IBM866", 1527}, {"KOI8-U", 1020},  {"windows-874", 4032}, {"windows-1253", 511}, {"windows-1255", 511},
      {"GBK", 1872},    {"Big5", 7145},    {"EUC-JP", 14681},     {"Shift_JIS", 2644},   {"EUC-KR", 17267},
  };
  for (auto name : encodings) {
    auto e = encoding_for_label(name);
    ASSERT_TRUE(e) << name;
    std::ifstream f(dir / (std::string(name) + ".txt"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    auto want = core::json::parse(text);
    ASSERT_TRUE(want) << name;
    const auto& lines = want->as_array();
    int per_encoding = 0;
    std::string samples;
    ASSERT_EQ(lines.size(), 65536u);
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        const std::string& w = lines[std::size_t(a * 256 + b)].as_string();
        std::string in{char(a), char(b)};
        std::string got = decode_bytes(*e, in);
        if (got == w) continue;
        if (++per_encoding <= 3)
          samples += std::string(name) + " " + std::to_string(a) + "," + std::to_string(b) + " ";
      }
    auto it = known_differences.find(name);
    EXPECT_EQ(per_encoding, it == known_differences.end() ? 0 : it->second) << name << ": " << samples;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brinvalk::parse

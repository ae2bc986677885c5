/*
 * Checks how a plugin's manifest is found, read and validated, and the exact wording of the errors
 * on the way. Text in TOML goes through parse_toml and then validate, with Python's tomllib as a
 * second opinion on syntax. JSON values go through from_json alone, so those cases show what the
 * reader accepts before validation. Further tests cover cutting the block out of a script's
 * leading comments and checking a single value against its setting. Running the TOML cases needs a
 * python3 that has tomllib, a shell and a writable temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/plugins/manifest.hpp"

namespace brinvalk::plugins {
namespace {

using core::json::Value;

// Python's tomllib decides whether a block is valid TOML.
bool tomllib_accepts(const std::string& text) {
  // The process id keeps test processes that run at the same time from writing each other's file.
  // Calls within one process reuse the name, so they must run one after another.
  auto path = std::filesystem::temp_directory_path() / ("brinvalk-toml-" + std::to_string(::getpid()) + ".toml");
  {
    // The inner scope closes the stream, and so flushes it, before Python opens the file. Binary
    // mode keeps line ends as the case wrote them.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // The path is passed as an argument, not pasted into the Python code. The code stands in single
  // quotes for the shell and so uses double quotes itself. Tracebacks are discarded because
  // rejected cases are expected.
  std::string cmd = "python3 -c 'import sys,tomllib; tomllib.load(open(sys.argv[1],\"rb\"))' '" + path.string() +
                    "' 2>/dev/null";
  // An uncaught parse error makes Python exit with a nonzero status. A missing python3 or tomllib
  // does the same and reads as "rejected", so without them the valid cases fail.
  int rc = std::system(cmd.c_str());
  std::filesystem::remove(path);
  return rc == 0;
}

struct TomlCase {
  const char* name;
  std::string toml;
  std::string error;  // empty: valid manifest; else a part of the error text
};

// Holds each case to two things: the outcome of parsing plus validation, and agreement with
// tomllib on whether the text is TOML at all. A manifest can be good TOML and still be refused, as
// with the date-time default.
TEST(ManifestToml, CasesAgreeWithTomllib) {
  // Some cases fix which of several errors is reported. With min 10, max 5 and default 7 both
  // bounds are broken, and the lower one is named. A number setting with min 10 and no default is
  // refused too, so the implied default is checked like a written one. The 64 and 65 byte ids
  // stand on either side of the length limit.
  const std::vector<TomlCase> cases = {
      {"minimal", "id = \"a\"\nname = \"A\"\n", ""},
      {"missing id", "name = \"A\"\n", "missing field `id`"},
      {"missing name", "id = \"a\"\n", "missing field `name`"},
      {"unknown keys ignored", "id = \"a\"\nname = \"A\"\nhomepage = \"x\"\n", ""},
      {"ID is not id", "ID = \"a\"\nname = \"A\"\n", "missing field `id`"},
      {"wrong kind", "id = 5\nname = \"A\"\n", "invalid type: integer `5`, expected a string"},
      {"Number rejected",
       "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"s\"\ntype = \"Number\"\n",
       "unknown variant `Number`, expected one of `bool`, `number`, `text`, `select`"},
      {"url not a setting type", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"s\"\ntype = \"url\"\n",
       "unknown variant `url`"},
      {"url column", "id = \"a\"\nname = \"A\"\n[[columns]]\nid = \"c\"\ntype = \"url\"\n", ""},
      {"column array form", "id = \"a\"\nname = \"A\"\ncolumns = [[\"views\"]]\n", ""},
      {"empty column array", "id = \"a\"\nname = \"A\"\ncolumns = [[]]\n",
       "invalid length 0, expected struct ColumnSpec with 3 elements"},
      {"long column array", "id = \"a\"\nname = \"A\"\ncolumns = [[\"a\", \"b\", \"text\", 1]]\n",
       "invalid length 4, expected fewer elements in array"},
      {"date-time default", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"s\"\ndefault = 1979-05-27T07:32:00Z\n",
       "default of 's' expects a string"},
      {"nan default", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"s\"\ntype = \"number\"\ndefault = nan\n", ""},
      {"nan min", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"s\"\ntype = \"number\"\nmin = nan\n", ""},
      {"min above default", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"n\"\ntype = \"number\"\nmin = 10\n",
       "default of 'n' must be >= 10"},
      {"above max", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"n\"\ntype = \"number\"\nmax = 1\ndefault = 1.5\n",
       "default of 'n' must be <= 1"},
      {"select without options", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"m\"\ntype = \"select\"\n",
       "select setting 'm' needs options"},
      {"select bad default",
       "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"m\"\ntype = \"select\"\noptions = [\"a\", \"b\"]\ndefault = \"c\"\n",
       "default of 'm' must be one of [\"a\", \"b\"]"},
      {"text default 3", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"t\"\ndefault = 3\n",
       "default of 't' expects a string"},
      {"duplicate column", "id = \"a\"\nname = \"A\"\n[[columns]]\nid = \"c\"\n[[columns]]\nid = \"c\"\n",
       "duplicate column id 'c'"},
      {"column and setting share an id", "id = \"a\"\nname = \"A\"\n[[columns]]\nid = \"c\"\n[[settings]]\nid = \"c\"\n",
       ""},
      {"hyphen in column id", "id = \"a\"\nname = \"A\"\n[[columns]]\nid = \"my-col\"\n",
       "column id 'my-col' must match [a-z0-9][a-z0-9_]{0,63}"},
      {"hyphen in plugin id", "id = \"my-plugin\"\nname = \"A\"\n", ""},
      {"underscore first", "id = \"_x\"\nname = \"A\"\n", "id '_x' must match [a-z0-9][a-z0-9_-]{0,63}"},
      {"upper case", "id = \"X1\"\nname = \"A\"\n", "id 'X1' must match"},
      {"64 bytes", "id = \"" + std::string(64, 'a') + "\"\nname = \"A\"\n", ""},
      {"65 bytes", "id = \"" + std::string(65, 'a') + "\"\nname = \"A\"\n", "must match"},
      {"blank name", "id = \"a\"\nname = \"  \"\n", "name must not be empty"},
      {"blank tab title", "id = \"a\"\nname = \"A\"\ntab_title = \" \"\n", "tab_title must not be empty"},
      {"id reported before name", "id = \"A\"\nname = \"\"\n", "id 'A' must match"},
      {"min above max", "id = \"a\"\nname = \"A\"\n[[settings]]\nid = \"n\"\ntype = \"number\"\nmin = 10\nmax = 5\ndefault = 7\n",
       "must be >= 10"},
      {"syntax: unclosed string", "id = \"a\nname = \"A\"\n", "TOML parse error"},
      {"syntax: bare value", "id = a\nname = \"A\"\n", "TOML parse error"},
      {"syntax: duplicate key", "id = \"a\"\nid = \"b\"\nname = \"A\"\n", "TOML parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Validation runs only on a manifest that parsed. Its result replaces m, so the checks below
    // see the first error of either step.
    auto m = manifest::parse_toml(c.toml);
    if (m) m = manifest::validate(std::move(*m));
    // The heading alone does not prove a syntax error, since errors of type carry it too. For id =
    // 5 the message starts with the heading, but the case expects "invalid type", so syntax stays
    // false and tomllib has to accept the text.
    bool syntax = !m && m.error().find("TOML parse error") == 0 &&
                  c.error.find("TOML parse error") != std::string::npos;
    EXPECT_EQ(tomllib_accepts(c.toml), !syntax);
    if (c.error.empty()) {
      // The streamed part is evaluated only if the check fails, so error() is not read from a
      // manifest that is valid.
      EXPECT_TRUE(m.has_value()) << m.error();
    } else {
      // Ends the whole test if a bad manifest is accepted, since the next line reads an error that
      // would not exist. The remaining cases are then not run.
      ASSERT_FALSE(m.has_value());
      EXPECT_NE(m.error().find(c.error), std::string::npos) << m.error();
    }
  }
}

TEST(ManifestToml, ErrorsNameTheBlockLineWithACaret) {
  // In "version = 3" the name takes columns 1 to 7, the equals sign is at 9 and the value at 11.
  // The caret stands under the value, not under the key.
  auto m = manifest::parse_toml("id = \"a\"\nname = \"A\"\nversion = 3\n");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(),
            "TOML parse error at line 3, column 11\n  |\n3 | version = 3\n  |           ^\n"
            "invalid type: integer `3`, expected a string");
}

TEST(ManifestToml, DefaultsAndNormalisation) {
  auto m = manifest::parse_toml(
      "id = \"a\"\nname = \"A\"\n[[columns]]\nid = \"c\"\n[[settings]]\nid = \"n\"\ntype = \"number\"\ndefault = 4\n"
      "[[settings]]\nid = \"m\"\ntype = \"select\"\noptions = [\"x\", \"y\"]\n[[settings]]\nid = \"s\"\nlabel = \"  \"\n");
  ASSERT_TRUE(m) << m.error();
  // Passes the manifest without moving from it. The values below are read from the validated
  // result.
  auto v = manifest::validate(*m);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->version, "0.1.0");
  // Neither the column's label nor its type is given: the label falls back to the id and the type
  // to text.
  EXPECT_EQ(v->columns[0].label, "c");
  EXPECT_EQ(v->columns[0].type, ColumnType::Text);
  EXPECT_EQ(v->settings[0].default_value.type(), Value::Type::UInt);  // an integer stays an integer
  // A select setting without a default takes its first option, here "x" out of "x" and "y".
  EXPECT_EQ(v->settings[1].default_value, Value("x"));
  // A label of blanks is kept as written, while a blank name or tab_title is an error.
  EXPECT_EQ(v->settings[2].label, "  ");
  EXPECT_EQ(v->settings[2].default_value, Value(""));
}

TEST(ManifestBlock, FindsTheLeadingCommentBlock) {
  struct Case {
    std::string script;
    std::optional<std::string> block;
  };
  // Blank lines may come before the block, but any other line there means no block. Indentation
  // and at most one space after the marker are dropped, so "//!  y" gives " y" and a bare marker
  // gives an empty line. The first line without a marker ends the block. With CRLF line ends the
  // carriage return goes but a space before it stays: "a \r\n" becomes "a \n".
  const std::vector<Case> cases = {
      {"\n\n//! id = \"a\"\n//! name = \"A\"\nreturn 1\n", "id = \"a\"\nname = \"A\"\n"},
      {"// note\n//! id = \"a\"\n", std::nullopt},
      {"  //!x\n\t//!  y\n//!\n", "x\n y\n\n"},
      {"//! a\n\n//! b\n", "a\n"},
      {"//! a \r\n//! b\r\n", "a \nb\n"},
      {"local x = 1\n", std::nullopt},
      {"", std::nullopt},
  };
  // Compares optionals, so a script without a block differs from one whose block is empty.
  for (const auto& c : cases) EXPECT_EQ(manifest::extract_comment_block(c.script), c.block) << c.script;
}

TEST(ManifestJson, RecordReaderTexts) {
  // Returns "ok" or the reader's error. Validation is left out, so "ok" says nothing about the
  // form of ids or the bounds of settings.
  auto read = [](std::string_view json) {
    auto v = core::json::parse(json);
    EXPECT_TRUE(v);
    auto m = manifest::from_json(*v);
    return m ? std::string("ok") : m.error();
  };
  // The id is missing here as well, but the wrong kind of a present field is reported first.
  EXPECT_EQ(read(R"({"author": 5})"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read(R"({})"), "missing field `id`");
  EXPECT_EQ(read("null"), "invalid type: null, expected struct Manifest");
  EXPECT_EQ(read(R"({"id":"a","name":"A","settings":[{"id":"s","type":3}]})"),
            "invalid type: integer `3`, expected string or map");
  // A type may be a plain name or an object whose single key is the name. The empty object in the
  // next check has no key to choose by and is refused.
  EXPECT_EQ(read(R"({"id":"a","name":"A","settings":[{"id":"s","type":{"number":null}}]})"), "ok");
  EXPECT_EQ(read(R"({"id":"a","name":"A","settings":[{"id":"s","type":{}}]})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(read(R"({"id":"a","name":"A","settings":[{"id":"s","min":true}]})"),
            "invalid type: boolean `true`, expected float");
  // Null counts as absent for the optional fields.
  EXPECT_EQ(read(R"({"id":"a","name":"A","tab_title":null,"settings":[{"id":"s","min":null}]})"), "ok");
  EXPECT_EQ(read(R"({"id":"a","name":"A","version":2.0})"), "invalid type: floating point `2.0`, expected a string");
  EXPECT_EQ(read(R"({"id":"a","name":["x"]})"), "invalid type: sequence, expected a string");
  EXPECT_EQ(read(R"({"id":"a","name":"A","author":"z","columns":{"c":1}})"), "invalid type: map, expected a sequence");
  // A script writes an empty list as an empty table, which converts to {}.
  EXPECT_EQ(read(R"({"id":"a","name":"A","columns":{},"settings":[{"id":"s","options":{}}]})"), "ok");
  EXPECT_EQ(read(R"({"id":"a","name":"b","version":"c","description":"d","author":"e","tab_title":null,"columns":[],"settings":[],"x":1})"), "ok");
  // A manifest may be written as an array, but one element is too few for its 8 fields.
  EXPECT_EQ(read(R"(["a"])"), "invalid length 1, expected struct Manifest with 8 elements");
  // A column in array form may leave out its later elements: the id alone is enough.
  EXPECT_EQ(read(R"({"id":"a","name":"A","version":"x","author":"y","description":"z","columns":[["c"]],"settings":[]})"), "ok");
  EXPECT_EQ(read(R"({"id":"a","name":"A","settings":[{"id":"s","type":"Number"}]})"),
            "unknown variant `Number`, expected one of `bool`, `number`, `text`, `select`");
  EXPECT_EQ(read(R"({"name":"x\"y","id":7})"), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(read(R"({"id":"a","name":"A","columns":[{"id":"c","type":"x\"y"}]})"),
            "unknown variant `x\"y`, expected one of `text`, `number`, `bool`, `url`");
  EXPECT_EQ(read(R"({"id":"a","name":"A","columns":[{"id":7}]})"), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(read(R"({"id":"a","name":"\"q\"","author":1})"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read(R"({"id":"a","name":"A","author":"x","version":"\"1\"","description":3})"),
            "invalid type: integer `3`, expected a string");
  EXPECT_EQ(read(R"({"id":"a","name":"A","version":"x","author":"y","description":"z","settings":[{"id":"s","options":"a"}]})"),
            "invalid type: string \"a\", expected a sequence");
}

TEST(SettingCheck, TypesAndBounds) {
  // The last three members are the options, the lower bound and the upper bound. An integer inside
  // the bounds comes back as it was, and the text "3" is not converted to a number.
  SettingSpec n{"n", "n", SettingType::Number, {}, "", {}, 0.5, 10};
  EXPECT_EQ(context::validate_setting(n, Value(3)).value(), Value(3));
  EXPECT_EQ(context::validate_setting(n, Value(0.1)).error(), "'n' must be >= 0.5");
  EXPECT_EQ(context::validate_setting(n, Value(11)).error(), "'n' must be <= 10");
  EXPECT_EQ(context::validate_setting(n, Value("3")).error(), "'n' expects a number");
  SettingSpec b{"b", "b", SettingType::Bool, {}, "", {}, {}, {}};
  EXPECT_EQ(context::validate_setting(b, Value(1)).error(), "'b' expects a boolean");
  // Options are listed in quotes, so a quote inside one is written with a backslash to keep the
  // list readable.
  SettingSpec s{"m", "m", SettingType::Select, {}, "", {"fast", "sl\"ow"}, {}, {}};
  EXPECT_EQ(context::validate_setting(s, Value("x")).error(), "'m' must be one of [\"fast\", \"sl\\\"ow\"]");
  // Control characters are written escaped, the C1 ones (U+0085, U+009B) as the C0 ones.
  SettingSpec c{"c", "c", SettingType::Select, {}, "", {"a\x01\x7f", "\xc2\x85\xc2\x9b\u00e9\t"}, {}, {}};
  EXPECT_EQ(context::validate_setting(c, Value("x")).error(),
            "'c' must be one of [\"a\\u{1}\\u{7f}\", \"\\u{85}\\u{9b}\u00e9\\t\"]");
}

}  // namespace
}  // namespace brinvalk::plugins

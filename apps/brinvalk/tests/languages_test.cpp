/*
 * Checks the reading of the language list, first the shipped file and then small texts passed to
 * the parser. Parsing returns either the entries or an error message, and the messages are
 * compared word for word. The last test covers the helper that reads one text field of an entry.
 */
#include <gtest/gtest.h>

#include "i18n/language_entry.hpp"
#include "i18n/languages.hpp"

namespace i18n = brinvalk::desktop::i18n;

TEST(LanguageList, TheShippedFile) {
  const auto& list = i18n::load_language_list();
  ASSERT_EQ(list.size(), 12U);
  // The order counts as well as the codes, since the indexes below rely on it.
  const char* kCodes[] = {"en", "it", "fr", "de", "es", "pt-BR", "pt-PT", "ja", "nl", "tr", "pl", "ko"};
  for (std::size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].code, kCodes[k]);
    EXPECT_FALSE(list[k].beta);
  }
  EXPECT_EQ(list[6].native_name, "Português (Portugal)");
  EXPECT_EQ(list[7].native_name, "日本語");
  EXPECT_EQ(list[11].native_name, "한국어");
  // The same address on a second call shows that the list is kept, so references to it stay valid
  // between calls.
  EXPECT_EQ(&i18n::load_language_list(), &list);  // read once
}

TEST(LanguageList, BrokenFilesNameTheFirstFault) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"[language]\ncode = \"en\"\n", "missing [[language]] tables"},
      {"language = \"en\"\n", "missing [[language]] tables"},
      {"# nothing\n", "missing [[language]] tables"},
      {"language = [1]\n", "language entry without `status`"},
      {"[[language]]\ncode = \"en\"\nnative_name = \"English\"\nstatus = \"final\"\n",
       "unknown status `final` (use shipped or beta)"},
      {"[[language]]\nstatus = \"final\"\n", "unknown status `final` (use shipped or beta)"},
      {"[[language]]\nnative_name = \"English\"\nstatus = \"shipped\"\n", "language entry without `code`"},
      {"[[language]]\ncode = \"en\"\nstatus = \"beta\"\n", "language entry without `native_name`"},
      {"[[language]]\ncode = \"en\"\nnative_name = \"English\"\nstatus = 1\n", "language entry without `status`"},
  };
  for (const auto& c : kCases) {
    const auto parsed = i18n::parse_language_list(c.text);
    // Stops before `error()` is read, which needs a failed result. The status is checked before
    // the code: an entry with status "final" and no code reports the status.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  EXPECT_FALSE(i18n::parse_language_list("[[language]\n"));  // the reader's own error
  // An explicit empty array is a valid list of no languages, unlike a file without the `language`
  // key.
  EXPECT_TRUE(i18n::parse_language_list("language = []\n")->empty());

  const auto beta = i18n::parse_language_list("[[language]]\ncode = \"sv\"\nnative_name = \"Svenska\"\nstatus = \"beta\"\n");
  ASSERT_TRUE(beta);
  // The status "beta" ends up as the entry's `true` flag.
  EXPECT_EQ(beta->front(), (i18n::LanguageEntry{"sv", "Svenska", true}));
}

TEST(LanguageList, EntryFieldReader) {
  auto table = toml::parse("code = \"en\"\nstatus = 3\n");
  ASSERT_TRUE(table);
  EXPECT_EQ(*i18n::language_entry_text(table.table(), "code"), "en");
  // A value of the wrong type gives the same message as an absent one.
  EXPECT_EQ(i18n::language_entry_text(table.table(), "status").error(), "language entry without `status`");
  EXPECT_EQ(i18n::language_entry_text(table.table(), "native_name").error(), "language entry without `native_name`");
  // An entry that is not a table is treated as one lacking the field.
  EXPECT_EQ(i18n::language_entry_text(toml::value<std::string>("en"), "code").error(), "language entry without `code`");
}

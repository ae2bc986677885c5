// Every screen and dialog in each language of the list and in "xx": no
// label, button or tab shows only part of its text, outside the cells that
// elide on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "../backend/backend_fixture.hpp"
#include "i18n/languages.hpp"
#include "language_walk.hpp"
#include "pseudo_cuts.hpp"

namespace brinvalk::desktop::app::testing {
namespace {

// Cells that cut their text on purpose (they show the whole of it elsewhere):
// a part of the widget's place. None yet: eliding widgets show the cut text.
constexpr std::string_view kElidingCells[] = {""};

bool allowed(const std::string& language, const QString& line) {
  const auto text = line.toStdString();
  const auto has = [&](std::string_view part) { return !part.empty() && text.find(part) != std::string::npos; };
  return std::any_of(std::begin(kElidingCells), std::end(kElidingCells), has) || pseudo_padding_cut(language, text);
}

std::vector<std::string> walked_languages() {
  std::vector<std::string> codes;
  for (const auto& l : i18n::load_language_list()) codes.push_back(l.code);
  codes.push_back("xx");
  return codes;
}

class LanguageWalk : public ::testing::TestWithParam<std::string> {};

TEST_P(LanguageWalk, NoTextIsCut) {
  const auto steps = language_walk();
  ASSERT_FALSE(steps.empty());
  backend::testing::TempDir dir;
  const auto run = run_walk(GetParam(), walk_script(steps, "cuts"), dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.stderr_lines.join('\n').toStdString();
  QStringList cuts, reached, unknown;
  QString stop;
  for (const auto& line : run.stderr_lines) {
    if (line.startsWith("[cuts ")) stop = line.mid(6, line.indexOf(']') - 6), reached << stop;
    else if (line.startsWith("cut ") && !allowed(GetParam(), line)) cuts << stop + ": " + line;
    else if (line.startsWith("unknown script step")) unknown << line;
  }
  EXPECT_EQ(reached.size(), qsizetype(steps.size())) << reached.join(' ').toStdString();
  EXPECT_TRUE(unknown.isEmpty()) << unknown.join('\n').toStdString();
  EXPECT_TRUE(cuts.isEmpty()) << cuts.size() << " cut texts in " << GetParam() << ":\n"
                              << cuts.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageWalk, ::testing::ValuesIn(walked_languages()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace brinvalk::desktop::app::testing

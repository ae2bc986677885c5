// A language change while the program runs: every screen and dialog of the
// walk, built in English and then switched to German, shows no text that is
// still the English one.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <iterator>
#include <vector>

#include "../backend/backend_fixture.hpp"
#include "language_walk.hpp"

namespace brinvalk::desktop::app::testing {
namespace {

// Where data is shown, not the program's words: command names of the CLI
// reference, plugin names from their manifests, the names of saved schedules,
// the names and needs of test scenarios, and imported sources and columns.
constexpr const char* kDataPlaces[] = {"/cli-command-tabs", "/pl-name",         "/sc-row-",        "/ai-scn-name",
                                       "/ai-scn-need",      "/ai-compare-name", "/detail-imported/"};

bool data_place(const QString& where) {
  return std::any_of(std::begin(kDataPlaces), std::end(kDataPlaces), [&](const char* p) { return where.contains(p); });
}

QJsonObject catalogue(const char* code) {
  QFile file(QString(BRINVALK_GOLDEN "/../../locales/") + code + ".json");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code;
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The English texts that read differently in `code`, as patterns of the whole
// shown text (arguments match anything). Texts the language writes the same
// way under some key are left out: they are that language's too.
std::vector<std::pair<QString, QRegularExpression>> english_only(const char* code) {
  const auto en = catalogue("en"), other = catalogue(code);
  QSet<QString> theirs;
  for (auto it = other.begin(); it != other.end(); ++it) theirs.insert(it.value().toString().toCaseFolded());
  static const QRegularExpression argument(R"(%\{[a-z_]+\})");
  std::vector<std::pair<QString, QRegularExpression>> out;
  for (auto it = en.begin(); it != en.end(); ++it) {
    const auto english = it.value().toString();
    if (english.size() < 4 || english == other.value(it.key()).toString() || theirs.contains(english.toCaseFolded()))
      continue;
    QStringList pieces;
    for (const auto& piece : english.split(argument)) pieces << QRegularExpression::escape(piece);
    const QString pattern = pieces.join(".+");
    out.emplace_back(it.key(), QRegularExpression("^" + pattern + "$", QRegularExpression::CaseInsensitiveOption));
  }
  return out;
}

TEST(LanguageLive, EveryScreenFollowsALanguageChange) {
  const auto steps = language_walk();
  ASSERT_FALSE(steps.empty());
  // Every screen is built and shown in English first.
  std::string script = "theme=light;wait=300";
  for (const char* screen : {"crawl", "list", "serp", "compare", "visualise", "download", "ai_pages", "history",
                             "scheduler", "plugins", "settings"})
    script += std::string(";screen=") + screen + ";wait=300";
  script += ";compare=1,0;wait=500;lang=de;wait=300";
  for (const auto& s : steps) {
    script += ";" + s.before + ";texts=" + s.name;
    if (!s.after.empty()) script += ";" + s.after;
  }
  backend::testing::TempDir dir;
  const auto run = run_walk("en", script + ";quit", dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.stderr_lines.join('\n').toStdString();

  const auto english = english_only("de");
  QStringList stale, reached;
  QString stop;
  for (const auto& line : run.stderr_lines) {
    if (line.startsWith("[texts ")) {
      stop = line.mid(7, line.indexOf(']') - 7);
      reached << stop;
      continue;
    }
    if (!line.startsWith("text ")) continue;
    const auto colon = line.indexOf(": ");
    const auto where = line.mid(5, colon - 5);
    const auto text = line.mid(colon + 2).trimmed();
    if (data_place(where)) continue;
    for (const auto& [key, pattern] : english)
      if (pattern.match(text).hasMatch()) {
        stale << stop + ": " + where + " \"" + text + "\" (" + key + ")";
        break;
      }
  }
  EXPECT_EQ(reached.size(), qsizetype(steps.size())) << reached.join(' ').toStdString();
  EXPECT_TRUE(stale.isEmpty()) << stale.size() << " texts still in English:\n" << stale.join('\n').toStdString();
}

}  // namespace
}  // namespace brinvalk::desktop::app::testing

// Every screen and dialog as a screen reader meets it: each control and
// table says a name, the names that come from the catalogue are in the
// interface language, and a change of language reaches them too.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../backend/backend_fixture.hpp"
#include "i18n/catalogue.hpp"
#include "i18n/translate.hpp"
#include "language_walk.hpp"

namespace brinvalk::desktop::app::testing {
namespace {

struct Control {
  std::string role, where, name;
};
using Stops = std::map<std::string, std::vector<Control>>;

// The crawl screen's other tables, after the walk of every screen and dialog.
const std::vector<WalkStep> kTableStops = {
    {"crawl-broken", "screen=crawl;broken=255;wait=600", "tab=internal;wait=300"},
    {"crawl-opportunities", "screen=crawl;filter=links.internal_link_opportunities;wait=600", "tab=internal;wait=300"},
    {"crawl-imported", "screen=crawl;imported=all;wait=600", "tab=internal;wait=300"},
    {"crawl-bot-hits", "screen=crawl;logs=ai;wait=600", "tab=internal;wait=300"},
};

std::vector<WalkStep> every_stop() {
  auto steps = language_walk();
  for (auto& s : dialog_walk()) steps.push_back(std::move(s));
  for (const auto& s : kTableStops) steps.push_back(s);
  return steps;
}

// "[names <stop>] ..." then "a11y <role> <where>: <name>" lines; stops
// named with `prefix` only.
Stops parse(const QStringList& lines, const std::string& prefix = "") {
  Stops stops;
  std::vector<Control>* at = nullptr;
  for (const auto& line : lines) {
    const auto text = line.toStdString();
    if (text.rfind("[names ", 0) == 0) {
      const auto stop = text.substr(7, text.find(']') - 7);
      at = stop.rfind(prefix, 0) == 0 ? &stops[stop.substr(prefix.size())] : nullptr;
    } else if (at && text.rfind("a11y ", 0) == 0) {
      const auto space = text.find(' ', 5);
      const auto colon = text.find(": ", space);
      if (space == std::string::npos || colon == std::string::npos) continue;
      at->push_back({text.substr(5, space - 5), text.substr(space + 1, colon - space - 1), text.substr(colon + 2)});
    }
  }
  return stops;
}

bool ends_with(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Nameless on purpose: the row buttons' column of the history list has no
// heading, and the icons inside the URL and search inputs are decoration,
// not Tab stops.
bool nameless_on_purpose(const Control& c) {
  return (c.role == "header" && ends_with(c.where, "/history#8")) ||
         (c.role == "button" && ends_with(c.where, "/QLineEditIconButton"));
}

// Texts of the demo data, which stay as the data has them in any language:
// the imported file's own column names and the schedules' names.
bool data_text(const Control& c) {
  return (c.role == "header" && c.where.find("/imported-table/") != std::string::npos) ||
         c.where.find("/sc-en-") != std::string::npos;
}

struct Expected {
  const char* stop;
  const char* role;
  const char* where;  // the end of the control's place, or a part of it ending in "/"
  const char* key;
};

// The names the catalogue gives: the crawl screen's tables, the AI pages
// table, icon-only buttons (their tooltips), inputs named by their rows or
// placeholders, and the dialogs' inputs.
const Expected kExpected[] = {
    {"crawl", "table", "/pages-table/", "crawl.table.accessibility"},
    {"crawl-broken", "table", "/broken-table/", "crawl.broken.table.accessibility"},
    {"crawl-opportunities", "table", "/opportunities-table/", "crawl.opps.table.accessibility"},
    {"crawl-imported", "table", "/imported-table/", "crawl.imported.table.accessibility"},
    {"crawl-bot-hits", "table", "/bot-hits-table/", "crawl.logs.table.accessibility"},
    {"crawl", "edit", "/url-input", "crawl.url_input.placeholder"},
    {"crawl", "edit", "/filter-bar/search", "crawl.search.placeholder"},
    {"crawl", "button", "/filter-bar/fit-columns", "crawl.tip.fit_columns"},
    {"crawl", "button", "/copy-crawl-id", "crawl.summary.copy_id"},
    {"crawl", "button", "/sidebar-logo", "menu.view.toggle_sidebar"},
    {"crawl-collapsed", "check", "/sidebar-Crawl", "app.nav.crawl"},
    {"crawl-collapsed", "check", "/sidebar-Settings", "app.nav.settings"},
    {"ai-pages", "table", "/ai-detail-split/", "ai_pages.cards.table.accessibility"},
    {"ai-pages", "button", "/ai-fit-columns", "crawl.tip.fit_columns"},
    {"ai-pages", "edit", "/ai-search", "crawl.search.placeholder"},
    {"visualise", "button", "/vz-in", "visualise.zoom_in"},
    {"visualise", "button", "/vz-out", "visualise.zoom_out"},
    {"visualise", "button", "/vz-fit", "visualise.fit"},
    {"serp", "edit", "/serp-title", "serp.field.title"},
    {"history", "table", "/history", "history.title"},
    {"settings-appearance", "list", "/settings-nav", "app.nav.settings"},
    {"settings-appearance", "edit", "/theme-file", "settings.custom_theme.title"},
    {"settings-data", "edit", "/data-dir", "settings.data.title"},
    {"settings-mcp", "button", "/tok-copy", "settings.copy"},
    {"settings-mcp", "edit", "/mcp-port", "settings.mcp.port.label"},
    {"config-6", "edit", "/f-threads", "config.speed.threads.label"},
    {"dialog-log-import", "edit", "/logs-host", "crawl.logs.dialog.host"},
    {"dialog-new-schedule", "edit", "/sc-name", "scheduler.form.name"},
    {"dialog-new-schedule", "edit", "/sc-time", "scheduler.form.at"},
};

std::string simplified(std::string_view text) {
  return QString::fromUtf8(text.data(), int(text.size())).simplified().toStdString();
}

std::string text_in(const std::string& language, std::string_view key) {
  const auto text = i18n::lookup_translation(language, key);
  return text ? simplified(*text) : std::string(key);
}

const Control* find(const std::vector<Control>& controls, const Expected& e) {
  for (const auto& c : controls) {
    if (c.role != e.role) continue;
    const std::string_view where = e.where;
    if (where.back() == '/' ? c.where.find(where) != std::string::npos : ends_with(c.where, where)) return &c;
  }
  return nullptr;
}

// What a screen reader would miss or hear wrongly at each stop, a line each.
// `all_present`: each expected control is there (a second round of the walk
// meets some screens in the state the first one left them).
QStringList faults(const Stops& stops, const std::vector<WalkStep>& steps, const std::string& language,
                   bool all_present = true) {
  QStringList out;
  for (const auto& s : steps)
    if (!stops.count(s.name)) out << QString::fromStdString("stop not reached: " + s.name);
  for (const auto& [stop, controls] : stops)
    for (const auto& c : controls)
      if (c.role != "cell" && c.name.empty() && !nameless_on_purpose(c))
        out << QString::fromStdString(stop + ": " + c.role + " without a name: " + c.where);
  for (const auto& e : kExpected) {
    const auto at = stops.find(e.stop);
    if (at == stops.end()) continue;
    const auto* c = find(at->second, e);
    const auto want = text_in(language, e.key);
    if (!c) {
      if (all_present) out << QString::fromStdString(std::string(e.stop) + ": no " + e.role + " at " + e.where);
    } else if (c->name != want)
      out << QString::fromStdString(std::string(e.stop) + ": " + c->where + " says \"" + c->name + "\", not \"" +
                                    want + "\" (" + e.key + ")");
  }
  return out;
}

WalkRun walk(const std::string& language, const std::string& script) {
  backend::testing::TempDir dir;
  return run_walk(language, script, dir.path());
}

class AccessibleNames : public ::testing::TestWithParam<std::string> {};

TEST_P(AccessibleNames, EveryControlSaysItsNameInTheLanguage) {
  const auto steps = every_stop();
  const auto run = walk(GetParam(), walk_script(steps, "names"));
  ASSERT_EQ(run.exit_code, 0) << run.stderr_lines.join('\n').toStdString();
  const auto found = faults(parse(run.stderr_lines), steps, GetParam());
  EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibleNames, ::testing::Values("en", "de", "ja"));

// Started in English, every screen built, then switched to German: the names
// given when a screen was built follow the switch, and none stays English.
TEST(AccessibleNamesSwitch, FollowAChangeOfLanguage) {
  const auto steps = every_stop();
  std::string script = "theme=light;wait=300";
  for (const char* phase : {"en-", "de-"}) {
    if (std::string_view(phase) == "de-") script += ";lang=de;wait=600";
    for (const auto& s : steps) {
      script += ";" + s.before + ";names=" + phase + s.name;
      if (!s.after.empty()) script += ";" + s.after;
    }
  }
  const auto run = walk("en", script + ";quit");
  ASSERT_EQ(run.exit_code, 0) << run.stderr_lines.join('\n').toStdString();
  const auto stops = parse(run.stderr_lines, "de-");
  auto found = faults(stops, steps, "de", false);

  const auto& catalogue = i18n::catalogue();
  std::set<std::string> english_texts, german_texts;
  for (const auto& [key, text] : catalogue.at("en")) english_texts.insert(simplified(text));
  for (const auto& [key, text] : catalogue.at("de")) german_texts.insert(simplified(text));
  for (const auto& [stop, controls] : stops)
    for (const auto& c : controls)
      if (c.role != "cell" && !data_text(c) && english_texts.count(c.name) && !german_texts.count(c.name))
        found << QString::fromStdString(stop + ": " + c.where + " still says \"" + c.name + "\"");
  EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
}

}  // namespace
}  // namespace brinvalk::desktop::app::testing

#pragma once
// Finding the form's controls by element name, waiting for background jobs,
// and a crawl screen stand-in that records the configurations it is given.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/screens.hpp"

namespace brinvalk::desktop::screens::config::testing {

template <class T>
T* find(QObject* root, const char* name) {
  auto* w = root->findChild<T*>(QString::fromUtf8(name));
  EXPECT_TRUE(w) << "no " << name;
  return w;
}

inline bool wait_until(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

inline void type_into(QObject* root, const char* name, const QString& text) {
  if (auto* line = root->findChild<QLineEdit*>(QString::fromUtf8(name))) {
    line->setText(text);
    return;
  }
  auto* area = find<QPlainTextEdit>(root, name);
  if (area) area->setPlainText(text);
}

// The bytes of a file, or nothing when it is missing.
inline std::optional<std::string> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The crawl screen as far as the crawl defaults reach it.
class RecordingCrawlPage : public app::ScreenPage {
 public:
  using ScreenPage::ScreenPage;
  std::optional<core::CrawlConfig> crawl_config() const override { return config; }
  std::optional<core::CrawlConfig> held_config() const override { return config; }
  void replace_config(const core::CrawlConfig& c) override {
    config = c;
    replaced.push_back(c);
  }
  std::optional<core::CrawlConfig> config;
  std::vector<core::CrawlConfig> replaced;
};

}  // namespace brinvalk::desktop::screens::config::testing

#pragma once
// The walk over every screen and dialog (language_walk.txt) and a run of the
// program through it in one language, offscreen, with the goldens' fonts
// and Noto Sans CJK.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brinvalk::desktop::app::testing {

struct WalkStep {
  std::string name;
  std::string before;
  std::string after;
};

inline std::vector<WalkStep> read_walk(const char* file) {
  std::ifstream in(std::string(BRINVALK_GOLDEN "/../shell/") + file);
  std::vector<WalkStep> steps;
  const auto trim = [](std::string s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
  };
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    WalkStep step;
    words >> step.name;
    std::string rest;
    std::getline(words, rest);
    const auto bar = rest.find('|');
    step.before = trim(rest.substr(0, bar));
    if (bar != std::string::npos) step.after = trim(rest.substr(bar + 1));
    steps.push_back(std::move(step));
  }
  return steps;
}

inline std::vector<WalkStep> language_walk() { return read_walk("language_walk.txt"); }
// The dialogs the language walk leaves out (same grammar).
inline std::vector<WalkStep> dialog_walk() { return read_walk("dialog_walk.txt"); }

// The whole walk as one script; `capture` is the step written at each stop
// ("cuts" or "shot"), given the stop's name.
inline std::string walk_script(const std::vector<WalkStep>& steps, const std::string& capture) {
  std::string script = "theme=light;wait=300";
  for (const auto& s : steps) {
    script += ";" + s.before + ";" + capture + "=" + s.name;
    if (!s.after.empty()) script += ";" + s.after;
  }
  return script + ";quit";
}

struct WalkRun {
  int exit_code = -1;
  QStringList stderr_lines;
};

inline WalkRun run_walk(const std::string& language, const std::string& script, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  auto env = QProcessEnvironment::systemEnvironment();
  const auto at = [&](const char* sub) { return QString::fromStdString((dir / sub).string()); };
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_FONT_DPI", "96");
  env.insert("FONTCONFIG_FILE", BRINVALK_GOLDEN "/fonts-cjk.conf");
  env.insert("XDG_RUNTIME_DIR", at("runtime"));
  env.insert("HOME", at(""));
  env.insert("BRINVALK_DATA_DIR", at("data"));
  env.insert("BRINVALK_BACKEND", "mock");
  env.insert("BRINVALK_LANG", QString::fromStdString(language));
  env.insert("BRINVALK_SCREENSHOT", at("shots"));
  env.insert("BRINVALK_SCRIPT", QString::fromStdString(script));
  for (const char* name : {"BRINVALK_SHOT_MAXIMIZED", "LANGUAGE", "LC_ALL", "APPIMAGE", "DBUS_SESSION_BUS_ADDRESS"})
    env.remove(name);
  env.insert("BRINVALK_SHOT_SIZE", "1280x800");  // the smallest window every text must fit
  env.insert("LANG", "C.UTF-8");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(BRINVALK_DESKTOP, {});
  WalkRun run;
  // A walk of every screen takes one to two minutes alone and several times
  // that beside a full parallel test run; the test's own limit comes first.
  if (!p.waitForFinished(540000)) {
    p.kill();
    p.waitForFinished();
  }
  run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.stderr_lines = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  return run;
}

}  // namespace brinvalk::desktop::app::testing

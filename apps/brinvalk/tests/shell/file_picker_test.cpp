// The picker of the log import takes files and folders in one choice.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/file_picker.hpp"

namespace brinvalk::desktop::app {
namespace {

namespace fs = std::filesystem;

// Selects `names` (every row when empty) in the dialog's list and presses
// Open; a disabled Open rejects the dialog instead, so the test fails rather
// than waits for ever.
std::vector<std::string> pick(const fs::path& dir, const std::vector<std::string>& names, bool& open_was_off) {
  auto picker = desktop_file_picker();
  QTimer poll;
  int stage = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    if (stage == 0) {
      d->setDirectory(QString::fromStdString(dir.string()));
      stage = 1;
      return;
    }
    for (auto* v : d->findChildren<QAbstractItemView*>("listView")) {
      const QModelIndex root = v->rootIndex();
      if (v->model()->rowCount(root) < 2) return;  // still listing
      if (names.empty()) {
        v->selectAll();
        continue;
      }
      v->selectionModel()->clearSelection();
      for (int r = 0; r < v->model()->rowCount(root); ++r) {
        const QModelIndex i = v->model()->index(r, 0, root);
        if (std::find(names.begin(), names.end(), i.data().toString().toStdString()) != names.end())
          v->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      }
    }
    auto* open = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
    poll.stop();
    if (!open->isEnabled()) {
      open_was_off = true;
      d->reject();
      return;
    }
    open->click();
  });
  poll.start(50);
  auto paths = picker->open_paths(nullptr, "Choose");
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(FilePicker, OpenPathsTakesFilesAndFoldersTogether) {
  std::string tmpl = (fs::temp_directory_path() / "picker-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());
  fs::create_directory(dir / "nginx");
  std::ofstream(dir / "access.log") << "x";
  const std::string file = (dir / "access.log").string(), folder = (dir / "nginx").string();
  const struct {
    std::vector<std::string> select;
    std::vector<std::string> picked;
  } cases[] = {
      {{}, {file, folder}},
      // A file alone, or a file first: the folder dialog's own check turns Open off.
      {{"access.log"}, {file}},
  };
  for (const auto& c : cases) {
    bool open_was_off = false;
    EXPECT_EQ(pick(dir, c.select, open_was_off), c.picked) << c.select.size();
    EXPECT_FALSE(open_was_off) << c.select.size();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brinvalk::desktop::app

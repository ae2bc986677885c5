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

TEST(FilePicker, OpenPathsTakesFilesAndFoldersTogether) {
  std::string tmpl = (fs::temp_directory_path() / "picker-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());
  fs::create_directory(dir / "nginx");
  std::ofstream(dir / "access.log") << "x";
  auto picker = desktop_file_picker();
  // Poll for the dialog, select everything in its folder, press Open.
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
      if (v->model()->rowCount(v->rootIndex()) < 2) return;  // still listing
      v->selectAll();
    }
    d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->click();
    poll.stop();
  });
  poll.start(50);
  auto paths = picker->open_paths(nullptr, "Choose");
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(dir / "access.log").string(), (dir / "nginx").string()}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brinvalk::desktop::app

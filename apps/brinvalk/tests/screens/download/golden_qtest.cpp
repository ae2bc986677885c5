// Shots of the download and scheduler screens on the demo backend, drawn as
// the shell's goldens are (DejaVu, 96 dpi, a fixed date), against the PNGs
// in tests/golden.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>

#include "../../shell/golden_compare.hpp"

namespace brinvalk::desktop::screens {
namespace {

namespace fs = std::filesystem;

TEST(Golden, DownloadAndSchedulerScreens) {
  app::expect_shots("theme=light;screen=download;dl=preset:3;wait=400;shot=download-preset3;dl=open;wait=400;"
                    "shot=download-open;screen=scheduler;wait=600;shot=scheduler",
                   {"download-preset3", "download-open", "scheduler"},
               [](QProcessEnvironment& env, const std::filesystem::path& dir) {
                 // The form's folder comes from HOME: the same text on every machine.
                 env.insert("HOME", "/home/demo");
                 env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
               });
}

}  // namespace
}  // namespace brinvalk::desktop::screens

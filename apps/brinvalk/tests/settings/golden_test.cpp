// Screenshot mode on the demo backend: four settings sections and three
// dialogs, drawn with DejaVu at 96 dpi on a fixed date, against tests/golden.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>

#include "../shell/golden_compare.hpp"

namespace brinvalk::desktop::screens::settings {
namespace {

namespace fs = std::filesystem;

TEST(SettingsGolden, SectionsAndDialogs) {
  app::expect_shots("theme=light;screen=settings;ssec=appearance;wait=500;shot=settings-appearance;ssec=mcp;"
                    "mcpclient=3;wait=300;shot=settings-mcp;ssec=background;wait=800;shot=settings-background;"
                    "ssec=about;wait=300;shot=settings-about;dialog=about;wait=300;shot=dialog-about;"
                    "closedialog;dialog=export;wait=300;shot=dialog-export;closedialog;dialog=shortcuts;"
                    "wait=300;shot=dialog-shortcuts;closedialog",
                   {"settings-appearance", "settings-mcp", "settings-background", "settings-about", "dialog-about", "dialog-export", "dialog-shortcuts"});
}

}  // namespace
}  // namespace brinvalk::desktop::screens::settings

/*
 * Covers the file helpers behind exports and resets: expanding name patterns, tidying stems,
 * making parent folders, removing files and folders, and finding the download folder. The name
 * tests are pure string checks, while the others work on a real temporary folder.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "brinvalk/service/export_files.hpp"
#include "support.hpp"

namespace brinvalk::service {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST(ExportNames, PatternsExpandInLocalTime) {
  // 2024-03-05T23:30:00Z
  core::DateTime t{1709681400, 0};
  // The last argument is the offset from UTC in seconds. With 0 the time stays 23:30 on 5 March;
  // with 7200 it becomes 01:30 on 6 March, so the date moves too.
  EXPECT_EQ(exports::expand_name_pattern("out/{crawl}/{date}", "site-1", t, 0), "out/site-1/2024-03-05");
  EXPECT_EQ(exports::expand_name_pattern("{date}_{time}", "x", t, 2 * 3600), "2024-03-06_013000");
  EXPECT_EQ(exports::expand_name_pattern("{date}{date}{Date}{other}", "x", t, 0), "2024-03-052024-03-05{Date}{other}");
  // Text put in for a placeholder is not expanded again, so a crawl named "{date}" keeps that
  // name.
  EXPECT_EQ(exports::expand_name_pattern("{crawl}", "{date}", t, 0), "{date}");
}

TEST(ExportNames, TidyStems) {
  // A run such as " (" becomes one underscore and underscores at the ends are cut, while hyphens
  // and non-ASCII letters stay. A title without usable characters gives an empty stem.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Meta description", "Meta_description"},
      {"Images without alt (with source pages)", "Images_without_alt_with_source_pages"},
      {"a -- b", "a_--_b"},
      {"__x__", "x"},
      {"Größe.csv", "Größe_csv"},
      {"!!!", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(exports::tidy_file_stem(in), want) << in;
}

TEST(ExportFiles, FolderCreationAndRemoval) {
  TempDir tmp;
  // A bare name has no parent folder to make, which counts as success.
  EXPECT_TRUE(exports::create_parent_dirs("bare-name.csv"));
  ASSERT_TRUE(exports::create_parent_dirs(tmp / "a" / "b" / "file.csv"));
  EXPECT_TRUE(fs::is_directory(tmp / "a" / "b"));

  // Something already absent counts as removed.
  EXPECT_TRUE(reset::remove_dir_if_present(tmp / "missing"));
  EXPECT_TRUE(reset::remove_file_if_present(tmp / "missing.txt"));
  fs::create_directories(tmp / "kept");
  testing::write_text(tmp / "kept" / "inside", "x");
  fs::create_symlink(tmp / "kept", tmp / "link");
  // Only the link goes; the folder it points to keeps its contents.
  ASSERT_TRUE(reset::remove_dir_if_present(tmp / "link"));
  EXPECT_TRUE(fs::exists(tmp / "kept" / "inside"));
  ASSERT_TRUE(reset::remove_dir_if_present(tmp / "a"));
  EXPECT_FALSE(fs::exists(tmp / "a"));

  if (::geteuid() != 0) {  // root ignores folder permissions
    ::chmod((tmp / "kept").c_str(), 0500);
    // Deleting a file needs write permission on its folder, which 0500 takes away. The mode is put
    // back before the assertions, since a failed one would leave the test early.
    auto denied = reset::remove_file_if_present(tmp / "kept" / "inside");
    ::chmod((tmp / "kept").c_str(), 0700);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind, ServiceErrorKind::Io);
  }
}

TEST(ExportFiles, DownloadFolderFromUserDirs) {
  TempDir home;
  testing::ScopedEnv h("HOME", home.path().string());
  testing::ScopedEnv cfg("XDG_CONFIG_HOME", std::nullopt);
  // Without a user-dirs.dirs file the answer is the home folder itself.
  EXPECT_EQ(exports::user_download_dir(), home.path());
  fs::create_directories(home / ".config");
  testing::write_text(home / ".config" / "user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  EXPECT_EQ(exports::user_download_dir(), home / "Downloads");
}

}  // namespace
}  // namespace brinvalk::service

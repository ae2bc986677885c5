/*
 * Drives ZipWriter through real paths: entries are begun, filled by any number of writes and
 * closed off by finish, and ZipArchive then reads the result back. The failure tests compare whole
 * error messages, so the wording, the path and the system's reason are all part of what is held
 * fixed.
 */
#include "brinvalk/core/zip_writer.hpp"

#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "sheets/zip_archive.hpp"

namespace fs = std::filesystem;
using brinvalk::core::ZipWriter;

namespace {

// Entries written piece by piece read back whole through libzip, empty
// entries and data that does not compress included.
TEST(ZipWriter, EntriesReadBackThroughLibzip) {
  fs::path path = fs::temp_directory_path() / ("brinvalk-zipw-" + std::to_string(::getpid()) + ".zip");
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "https://site.test/page" + std::to_string(i) + ",finding.id,detail\n";
  std::string noise(300000, '\0');
  // The fixed seed gives the same bytes on every run.
  std::mt19937 rng(7);
  for (auto& c : noise) c = static_cast<char>(rng());
  {
    // The inner scope destroys the writer before the archive is opened for reading.
    auto zip = ZipWriter::create(path);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->begin_entry("GUIDE.md"));
    ASSERT_TRUE(zip->write("# Guide\n"));
    ASSERT_TRUE(zip->begin_entry("findings/001-a.csv"));
    // The text is 908890 bytes, so this makes 1170 writes, the last of 577 bytes, and pieces end
    // in the middle of lines.
    for (std::size_t at = 0; at < text.size(); at += 777) ASSERT_TRUE(zip->write(std::string_view(text).substr(at, 777)));
    ASSERT_TRUE(zip->begin_entry("empty.csv"));
    ASSERT_TRUE(zip->begin_entry("noise.bin"));
    ASSERT_TRUE(zip->write(noise));
    ASSERT_TRUE(zip->finish());
  }
  auto archive = brinvalk::core::sheets::ZipArchive::open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->read("GUIDE.md").value(), "# Guide\n");
  EXPECT_EQ(archive->read("findings/001-a.csv").value(), text);
  EXPECT_EQ(archive->read("empty.csv").value(), "");
  EXPECT_EQ(archive->read("noise.bin").value(), noise);
  // The noise cannot shrink, so the file stays under the sum only if the text was compressed.
  EXPECT_LT(fs::file_size(path), text.size() + noise.size());
  fs::remove(path);
}

TEST(ZipWriter, WriteWithoutAnEntryAndAMissingFolderFail) {
  auto missing = ZipWriter::create("/nonexistent-dir/x.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot write /nonexistent-dir/x.zip: No such file or directory");
  fs::path path = fs::temp_directory_path() / ("brinvalk-zipw2-" + std::to_string(::getpid()) + ".zip");
  auto zip = ZipWriter::create(path);
  ASSERT_TRUE(zip);
  // The refused write must leave the writer usable: finish still has to succeed after it.
  EXPECT_FALSE(zip->write("x"));
  EXPECT_TRUE(zip->finish());  // an empty archive
  EXPECT_TRUE(brinvalk::core::sheets::ZipArchive::open(path));
  fs::remove(path);
}

// A full disk: the path and the reason, said once.
TEST(ZipWriter, AFullDiskIsToldOnce) {
  // On Linux this device opens normally and fails each write with ENOSPC, so create succeeds.
  auto zip = ZipWriter::create("/dev/full");
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->begin_entry("a.txt"));
  auto written = zip->write(std::string(1 << 20, 'x'));
  // A megabyte of one letter compresses to very little, so the error may surface in write or only
  // at finish; whichever fails first is checked.
  auto failed = written ? zip->finish() : written;
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cannot write /dev/full: No space left on device");
}

}  // namespace

#include "sheets/zip_archive.hpp"

#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

using namespace brinvalk::core::sheets;
namespace fs = std::filesystem;

namespace {

// A ZIP file with one deflated member, written with libzip.
fs::path write_zip(const std::string& file, const std::string& member, const std::string& data) {
  fs::path path = fs::temp_directory_path() / ("brinvalk-zip-" + std::to_string(::getpid()) + "-" + file);
  fs::remove(path);
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
  zip_int64_t at = zip_file_add(z, member.c_str(), src, ZIP_FL_OVERWRITE);
  EXPECT_GE(at, 0);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 9);
  EXPECT_EQ(zip_close(z), 0);
  return path;
}

}  // namespace

// Small limits stand in for the real ones, so the bombs stay a few MiB.
TEST(ZipArchive, MembersInflatePastTheLimitsAreRefusedNamingFileAndMember) {
  const InflateLimits small{1u << 20, 100, 256u << 10};
  std::string text;  // compresses about tenfold, like a sheet
  for (int i = 0; text.size() < (2u << 20); ++i) text += "<c><v>https://site.test/p/" + std::to_string(i * 7919) + "</v></c>\n";
  struct Case {
    const char* file;
    std::string data;
    const char* error;  // empty: read whole
  };
  const Case cases[] = {
      {"fits.xlsx", text.substr(0, 900u << 10), ""},
      {"big.xlsx", text, " inflates to more than 1 MiB"},
      {"bomb.xlsx", std::string(900u << 10, '\0'), " inflates to more than 100 times its compressed size"},
  };
  for (const auto& c : cases) {
    auto path = write_zip(c.file, "xl/worksheets/sheet1.xml", c.data);
    auto zip = ZipArchive::open(path);
    ASSERT_TRUE(zip) << c.file;
    auto got = zip->read("xl/worksheets/sheet1.xml", small);
    if (*c.error == '\0') {
      ASSERT_TRUE(got) << c.file << ": " << got.error();
      EXPECT_EQ(*got, c.data);
    } else {
      ASSERT_FALSE(got) << c.file;
      EXPECT_EQ(got.error(), path.string() + ": member xl/worksheets/sheet1.xml" + c.error);
    }
    // The real limits take what a sheet holds.
    EXPECT_TRUE(zip->read("xl/worksheets/sheet1.xml")) << c.file;
    fs::remove(path);
  }
}

#pragma once
// Archives made by the tests with libzip: files, folders and symbolic links
// with Unix modes.
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace brinvalk::testkit {

struct ZipEntry {
  std::string name;
  std::string content;  // a link's target for links
  mode_t mode = S_IFREG | 0644;
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(z, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(z));
    zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);  // bodies stay findable
    zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.mode) << 16);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// The Linux build's layout with a browser script that starts `browser`.
inline std::vector<ZipEntry> browser_archive(const std::string& browser = "/usr/lib/chromium/chromium") {
  return {{"chrome-linux64/", "", S_IFDIR | 0755},
          {"chrome-linux64/chrome", "#!/bin/sh\nexec " + browser + " \"$@\"\n", S_IFREG | 0755},
          {"chrome-linux64/resources.pak", std::string(1000, 'r'), S_IFREG | 0644}};
}

}  // namespace brinvalk::testkit

#include "xlsx_check.hpp"

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

namespace brinvalk::exports::writers {

namespace {

core::CoreError temp_error(int err) {
  std::string cause = err != 0 ? std::error_code(err, std::generic_category()).message() : "write failed";
  return {core::ErrorKind::Io, "cannot write the workbook's temporary data in " + xlsx_temp_folder().string() +
                                   ": " + cause,
          err};
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::filesystem::path xlsx_temp_folder() {
  // The library's own choice: TMPDIR when set, else /tmp.
  const char* env = std::getenv("TMPDIR");
  return env && *env ? std::filesystem::path(env) : std::filesystem::path("/tmp");
}

core::Status check_spool(std::FILE* spool, bool flush) {
  if (!spool) return {};
  errno = 0;
  if (flush && std::fflush(spool) != 0) return core::unexpected(temp_error(errno));
  if (std::ferror(spool)) {
    // The failed write was some rows back: its errno is gone, a new flush
    // usually meets the same cause.
    errno = 0;
    std::fflush(spool);
    return core::unexpected(temp_error(errno));
  }
  return {};
}

core::Status check_saved_package(const std::filesystem::path& file, const std::filesystem::path& target) {
  const auto fail = [&](const std::string& why) {
    return core::unexpected(core::CoreError{
        core::ErrorKind::Io, "cannot write " + target.string() + ": " + why, 0});
  };
  int zerr = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> z(zip_open(file.c_str(), ZIP_RDONLY, &zerr), &zip_discard);
  if (!z) return fail("the saved workbook cannot be read back");
  const std::string cut = " came out incomplete (is " + xlsx_temp_folder().string() + " full?)";
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  std::string buf(std::size_t{1} << 20, '\0');
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    std::string member = name ? name : "?";
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0),
                                                         &zip_fclose);
    if (!f) return fail("its part " + member + " cannot be read back");
    char last = '\0';
    for (;;) {
      zip_int64_t got = zip_fread(f.get(), buf.data(), buf.size());
      if (got < 0) return fail("its part " + member + " cannot be read back");
      if (got == 0) break;
      for (zip_int64_t k = got; k > 0; --k) {
        if (!is_space(buf[static_cast<std::size_t>(k - 1)])) {
          last = buf[static_cast<std::size_t>(k - 1)];
          break;
        }
      }
    }
    if (last != '>') return fail("its part " + member + cut);
  }
  return {};
}

}  // namespace brinvalk::exports::writers

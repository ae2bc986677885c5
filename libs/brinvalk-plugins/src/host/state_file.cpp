#include "state_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "brinvalk/core/replacing_file.hpp"

namespace brinvalk::plugins {

core::Status write_state_file(const std::filesystem::path& path, std::string_view text, bool private_file) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  auto out = core::ReplacingFile::create(path);
  if (!out) return tl::unexpected(out.error());
  if (private_file && ::chmod(out->path().c_str(), 0600) != 0) return tl::unexpected(core::CoreError::io(errno));
  if (auto ok = out->write(text); !ok) return ok;
  return out->commit();
}

}  // namespace brinvalk::plugins

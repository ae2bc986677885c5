#include "brinvalk/store/secrets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::store {

using core::CoreError;

std::string secrets_path(const std::string& crawl_path) { return crawl_path + "-secrets.json"; }

bool has_secrets(const core::CrawlConfig& config) {
  if (!config.auth) return false;
  if (const auto* h = std::get_if<core::HttpAuth>(&*config.auth)) return !h->password.empty();
  for (const auto& [name, value] : std::get<core::CookieAuth>(*config.auth).cookies)
    if (!value.empty()) return true;
  return false;
}

core::CrawlConfig without_secrets(core::CrawlConfig config) {
  if (!config.auth) return config;
  if (auto* h = std::get_if<core::HttpAuth>(&*config.auth)) {
    h->password.clear();
  } else {
    for (auto& cookie : std::get<core::CookieAuth>(*config.auth).cookies) cookie.second.clear();
  }
  return config;
}

core::Status write_secrets(const std::string& crawl_path, const core::CrawlConfig& config) {
  const std::string path = secrets_path(crawl_path);
  if (!has_secrets(config)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return core::unexpected(CoreError::io(errno));
    return {};
  }
  auto text = core::json::to_compact(*config.auth);
  if (!text) return core::unexpected(CoreError::storage(text.error().display()));
  const std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return core::unexpected(CoreError::storage("cannot write " + tmp + ": " + std::strerror(errno)));
  std::string_view rest = *text;
  bool ok = true;
  while (ok && !rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) ok = false;
    else rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return core::unexpected(CoreError::storage("cannot write " + path + ": " + std::strerror(err)));
  }
  return {};
}

namespace {

std::optional<std::string> read_private_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // A credentials file is a few hundred bytes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) {
    text.resize(static_cast<std::size_t>(st.st_size));
    if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) text.clear();
  }
  ::close(fd);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

bool restore_secrets(const std::string& crawl_path, core::CrawlConfig& stored) {
  if (!stored.auth) return true;
  std::optional<core::AuthConfig> auth;
  if (auto text = read_private_file(secrets_path(crawl_path))) {
    if (auto read = core::json::from_text<core::AuthConfig>(*text)) auth = std::move(*read);
  }
  stored.auth = std::move(auth);
  return stored.auth.has_value();
}

std::string missing_secrets_warning(const std::string& crawl_path) {
  return "the credentials of " + crawl_path + " are not in " + secrets_path(crawl_path) +
         ": the crawl goes on without them";
}

}  // namespace brinvalk::store

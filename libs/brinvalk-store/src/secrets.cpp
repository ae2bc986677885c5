/*
 * Keeps a crawl's credentials out of its stored configuration, in a separate JSON file beside it.
 * without_secrets blanks the values but leaves cookie and header names, write_secrets puts the
 * real values in the side file, and restore_secrets merges them back into a configuration read
 * from the store. The three must agree on what counts as a secret: the HTTP password, cookie
 * values, the user part of a proxy URL and the values of secret headers.
 */
#include "brinvalk/store/secrets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/replacing_file.hpp"

namespace brinvalk::store {

using core::CoreError;

std::string secrets_path(const std::string& crawl_path) { return crawl_path + "-secrets.json"; }

namespace {

// An empty password or cookie value is no secret, so a configuration with a user name alone needs
// no file.
bool has_auth_secrets(const core::CrawlConfig& config) {
  if (!config.auth) return false;
  if (const auto* h = std::get_if<core::HttpAuth>(&*config.auth)) return !h->password.empty();
  for (const auto& [name, value] : std::get<core::CookieAuth>(*config.auth).cookies)
    if (!value.empty()) return true;
  return false;
}

// The proxy holds a secret exactly when removing its credentials changes the text.
bool has_proxy_secret(const core::CrawlConfig& config) {
  return config.proxy && core::url_without_credentials(*config.proxy) != *config.proxy;
}

bool is_kept_header(const core::StringPair& h) { return core::is_secret_header(h.first) && !h.second.empty(); }

}  // namespace

bool has_secrets(const core::CrawlConfig& config) {
  return has_auth_secrets(config) || has_proxy_secret(config) ||
         std::any_of(config.headers.begin(), config.headers.end(), is_kept_header);
}

// Works on its own copy, so the caller's configuration keeps its credentials. The emptied headers
// stay in the list because restore_secrets fills them by name and position.
core::CrawlConfig without_secrets(core::CrawlConfig config) {
  if (config.auth) {
    if (auto* h = std::get_if<core::HttpAuth>(&*config.auth)) {
      h->password.clear();
    } else {
      for (auto& cookie : std::get<core::CookieAuth>(*config.auth).cookies) cookie.second.clear();
    }
  }
  if (config.proxy) config.proxy = core::url_without_credentials(*config.proxy);
  for (auto& header : config.headers)
    if (core::is_secret_header(header.first)) header.second.clear();
  return config;
}

core::Status write_secrets(const std::string& crawl_path, const core::CrawlConfig& config) {
  const std::string path = secrets_path(crawl_path);
  if (!has_secrets(config)) {
    // A configuration without secrets removes the file of an earlier write, so old credentials do
    // not linger. That there was none is no error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return core::unexpected(CoreError::io(errno));
    return {};
  }
  // {"auth": …, "proxy": …, "headers": [[name, value], …]}; a file of an
  // earlier version holds the authentication alone.
  auto doc = core::json::Value::object();
  // The authentication is written even when its own password is empty and only the proxy or a
  // header brought us here: restore_secrets replaces the stored one with what this file holds, and
  // would drop it if it were missing.
  if (config.auth) {
    auto auth = core::json::to_value(*config.auth);
    if (!auth) return core::unexpected(CoreError::storage(auth.error().display()));
    doc.set("auth", std::move(*auth));
  }
  if (has_proxy_secret(config)) doc.set("proxy", *config.proxy);
  auto headers = core::json::Value::array();
  for (const auto& h : config.headers)
    if (is_kept_header(h)) headers.push_back(core::json::Value(core::json::Value::Array{h.first, h.second}));
  if (!headers.as_array().empty()) doc.set("headers", std::move(headers));
  auto text = core::json::to_compact(doc);
  if (!text) return core::unexpected(CoreError::storage(text.error().display()));
  // Owner-only from the moment it exists; a writer killed midway leaves its
  // temporary file to the next write in the folder, which removes it.
  auto failed = [](const core::CoreError& e) { return core::unexpected(CoreError::storage(e.message)); };
  auto out = core::ReplacingFile::create(path, core::ReplacingFile::Access::OwnerOnly,
                                         core::ReplacingFile::Special::Replace);
  if (!out) return failed(out.error());
  if (auto ok = out->write(*text); !ok) return failed(ok.error());
  if (auto ok = out->commit(); !ok) return failed(ok.error());
  return {};
}

namespace {

// Reads the file whole or gives nothing. O_NOFOLLOW makes the open fail on a symbolic link, and
// anything but a regular file of at most 1 MiB is left unread.
std::optional<std::string> read_private_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // A credentials file is a few hundred bytes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) {
    text.resize(static_cast<std::size_t>(st.st_size));
    // A short or failed read clears the text, so half a document never reaches the parser.
    if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) text.clear();
  }
  ::close(fd);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

namespace {

struct KeptSecrets {
  std::optional<core::AuthConfig> auth;
  std::optional<std::string> proxy;
  std::vector<core::StringPair> headers;
};

std::optional<KeptSecrets> read_secrets(const std::string& crawl_path) {
  auto text = read_private_file(secrets_path(crawl_path));
  if (!text) return std::nullopt;
  auto doc = core::json::parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  KeptSecrets kept;
  // With none of the three keys the whole document is taken as the authentication, the form that
  // older files have.
  const bool keyed = doc->find("auth") || doc->find("proxy") || doc->find("headers");
  if (!keyed) {
    auto auth = core::json::from_value<core::AuthConfig>(*doc);
    if (!auth) return std::nullopt;
    kept.auth = std::move(*auth);
    return kept;
  }
  if (const auto* a = doc->find("auth")) {
    auto auth = core::json::from_value<core::AuthConfig>(*a);
    // Authentication that cannot be read discards the proxy and headers too, while a proxy or
    // header entry of the wrong type is passed over alone.
    if (!auth) return std::nullopt;
    kept.auth = std::move(*auth);
  }
  if (const auto* p = doc->find("proxy"); p && p->is_string()) kept.proxy = p->as_string();
  if (const auto* h = doc->find("headers"); h && h->is_array())
    for (const auto& pair : h->as_array())
      if (pair.is_array() && pair.as_array().size() == 2 && pair.as_array()[0].is_string() &&
          pair.as_array()[1].is_string())
        kept.headers.emplace_back(pair.as_array()[0].as_string(), pair.as_array()[1].as_string());
  return kept;
}

}  // namespace

// Changes the stored configuration in place. The result is false when the side file gives nothing,
// or when the configuration had authentication and none came back; the proxy and headers do not
// affect it.
bool restore_secrets(const std::string& crawl_path, core::CrawlConfig& stored) {
  auto kept = read_secrets(crawl_path);
  bool whole = kept.has_value();
  if (stored.auth) {
    stored.auth = kept ? kept->auth : std::nullopt;
    whole = whole && stored.auth.has_value();
  }
  // The kept proxy returns only if it is the stored one plus credentials. If the proxy was changed
  // since, the old credentials are not sent to the new address.
  if (kept && kept->proxy && stored.proxy && core::url_without_credentials(*kept->proxy) == *stored.proxy)
    stored.proxy = kept->proxy;
  // Each blanked header takes the next kept value of its name; one without
  // (empty when it was stored, or the file is gone) is left out: an empty
  // Authorization header is no credential either.
  std::vector<core::StringPair> headers;
  // Without a kept file the size is 0, so the loop below never touches kept. The flags let
  // repeated names pair up in order: two blanked headers of one name get the first and then the
  // second kept value.
  std::vector<bool> used(kept ? kept->headers.size() : 0, false);
  for (auto& header : stored.headers) {
    if (!core::is_secret_header(header.first) || !header.second.empty()) {
      headers.push_back(std::move(header));
      continue;
    }
    bool found = false;
    for (std::size_t i = 0; i < used.size() && !found; ++i)
      if (!used[i] && kept->headers[i].first == header.first) {
        used[i] = found = true;
        headers.emplace_back(std::move(header.first), kept->headers[i].second);
      }
  }
  stored.headers = std::move(headers);
  return whole;
}

std::string missing_secrets_warning(const std::string& crawl_path) {
  return "the credentials of " + crawl_path + " are not in " + secrets_path(crawl_path) +
         ": the crawl goes on without them";
}

}  // namespace brinvalk::store

/*
 * Builds a crawl's HTTP client from its configuration, spaces requests for the rate limit, and
 * loads and saves the cookie jar. build_http_client checks headers, credential cookies and proxy,
 * then creates the transport and reads the jar, and only after that makes the client, so a bad
 * configuration returns an error with no client behind it. A client with a jar path saves its jar
 * when destroyed, after its resolver has ended. The jar goes to a temporary file that is then
 * renamed over the old one.
 */
#include "brinvalk/fetch/client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <spdlog/spdlog.h>

#include "brinvalk/core/async/notify.hpp"
#include "brinvalk/core/http_token.hpp"
#include "brinvalk/core/replacing_file.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/user_data_dir.hpp"
#include "brinvalk/core/write_error.hpp"
#include "brinvalk/fetch/robots_cache.hpp"
#include "brinvalk/fetch/url.hpp"
#include "redact.hpp"
#include "resolver.hpp"
#include "robots_cell.hpp"
#include "transport.hpp"

namespace brinvalk::fetch {
namespace {

using core::CoreError;

bool valid_header_value(std::string_view v) { return core::is_http_field_value(v); }

// Without cookies there is no jar at all, which differs from an empty one. A persistent jar that
// is missing, cannot be opened or does not parse starts empty, so the crawl still runs.
core::Result<std::optional<CookieJar>> load_jar(const core::CrawlConfig& config,
                                                const std::optional<std::filesystem::path>& path) {
  switch (config.cookies) {
    case core::CookieMode::None:
      return std::optional<CookieJar>{};
    case core::CookieMode::Session:
      return std::optional<CookieJar>{CookieJar{}};
    case core::CookieMode::Persistent:
      break;
  }
  if (!path) return std::optional<CookieJar>{CookieJar{}};
  // O_NOFOLLOW makes the open fail when the jar's own name is a symbolic link, and the jar then
  // starts empty.
  int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::optional<CookieJar>{CookieJar{}};
  // Without a home the jar lies in the shared temporary folder, where another
  // account could leave a jar of its own cookies for this one to send.
  struct stat st {};
  // The owner is read from the open descriptor, not from the path, so the file checked is the file
  // read even if the name is replaced in between.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return std::optional<CookieJar>{CookieJar{}};
  }
  std::string text;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto jar = CookieJar::from_json(text);
  return std::optional<CookieJar>{jar ? std::move(*jar) : CookieJar{}};
}

}  // namespace

void RateLimiter::acquire() {
  if (auto start = reserve()) clock_->sleep_until(*start);
}

// Hands out start times one period apart. With a period of 500 ms, three calls at the same instant
// get now, +500 ms and +1000 ms, the first as nothing because it need not wait. The lock covers
// only the reservation, so callers wait outside it.
std::optional<TimePoint> RateLimiter::reserve() {
  TimePoint now = clock_->now();
  std::lock_guard lock(mu_);
  // After an idle time the next start is now, not the old slot: unused slots are not saved up for
  // a burst.
  TimePoint start = next_ && *next_ > now ? *next_ : now;
  next_ = start + period_;
  if (start > now) return start;
  return std::nullopt;
}

// hosts copies the pointer before clock_ takes it over, which holds only while hosts is declared
// ahead of clock_ in the class.
FetchClient::FetchClient(std::shared_ptr<Clock> clock)
    : hosts(clock), clock_(std::move(clock)), lookup_ended_(std::make_unique<core::async::Notify>()) {}

FetchClient::~FetchClient() {
  resolver_.reset();  // its lookups end before the rest goes
  if (cookie_jar_path_) {
    // A destructor has no way to return the failure, so it is only logged.
    if (auto st = save_cookie_jar(*this); !st) spdlog::warn("cookie jar not saved: {}", st.error().display());
  }
}

std::filesystem::path default_cookie_jar_path() { return core::user_data_dir() / "Brinvalk" / "cookies.json"; }

core::Result<std::shared_ptr<FetchClient>> open_http_client(const core::CrawlConfig& config, ClientTestHooks hooks) {
  std::optional<std::filesystem::path> path;
  // Only the persistent mode gets a path. A session jar opened here stays in memory, as
  // save_cookie_jar does nothing without one.
  if (config.cookies == core::CookieMode::Persistent) path = default_cookie_jar_path();
  return build_http_client(config, std::move(path), std::move(hooks));
}

// libcurl's parser only checks the text, and the trimmed text itself is returned. An empty one is
// valid and means no proxy, and a bare "host:8080" passes because the scheme may be guessed.
core::Result<std::string> parse_proxy(std::string_view text) {
  std::string proxy(core::trim_unicode_ws(text));
  if (proxy.empty()) return proxy;
  CURLU* u = curl_url();
  auto rc = curl_url_set(u, CURLUPART_URL, proxy.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK)
    return tl::unexpected(CoreError::config("invalid proxy " + redact_proxy(text) + ": " + curl_url_strerror(rc)));
  return proxy;
}

core::Result<std::shared_ptr<FetchClient>> build_http_client(const core::CrawlConfig& config,
                                                             std::optional<std::filesystem::path> jar_path,
                                                             ClientTestHooks hooks) {
  auto clock = hooks.clock ? hooks.clock : system_clock();
  auto invalid_value = [](std::string_view shown) {
    return tl::unexpected(
        CoreError::config("invalid header value " + std::string(shown) + ": failed to parse header value"));
  };
  // The header map: one entry per name, a later configured value replacing
  // earlier ones at the earlier position.
  core::HeaderList map;
  // Keeps the position of the first entry with the name: a configured "accept" takes the place of
  // the default one, still right after "user-agent".
  auto insert = [&map](std::string name, std::string value) {
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it->first == name) {
        it->second = std::move(value);
        for (auto j = it + 1; j != map.end();) j = j->first == name ? map.erase(j) : j + 1;
        return;
      }
    }
    map.emplace_back(std::move(name), std::move(value));
  };
  if (!valid_header_value(config.user_agent)) return invalid_value(config.user_agent);
  insert("user-agent", config.user_agent);
  insert("accept", "*/*");
  // A rendered page is asked for twice, by the fetch and by the browser: in
  // one language both times, or a page that varies by language reads as
  // changed by its scripts. A configured Accept-Language replaces it in both.
  if (config.render == core::RenderMode::JavaScript) insert("accept-language", std::string(kBrowserAcceptLanguage));
  // Names are trimmed and put in lower case before they are compared, so a configured "User-Agent"
  // replaces the default instead of being sent beside it.
  for (const auto& [raw_name, value] : config.headers) {
    std::string name = core::ascii_lowercase(core::trim_unicode_ws(raw_name));
    if (!core::is_http_token(name)) {
      return tl::unexpected(CoreError::config("invalid header name " + raw_name + ": invalid HTTP header name"));
    }
    if (core::is_client_managed_header(name))
      return tl::unexpected(CoreError::config("invalid header name " + raw_name + ": the crawler sets this header itself"));
    if (!valid_header_value(value)) return invalid_value(redact_configured_header(name, value));
    insert(name, value);
  }

  std::optional<std::string> credential_cookies;
  // Configured cookies become a ready-made header only when there is no jar to hold them. The
  // pairs a, 1 and b, 2 give "a=1; b=2".
  if (config.cookies == core::CookieMode::None && config.auth) {
    if (const auto* c = std::get_if<core::CookieAuth>(&*config.auth); c != nullptr && !c->cookies.empty()) {
      std::string text;
      for (const auto& [n, v] : c->cookies) {
        if (!text.empty()) text += "; ";
        text += n + "=" + v;
      }
      // The error shows just the word "cookie", because the text holds credentials.
      if (!valid_header_value(text)) return invalid_value("cookie");
      credential_cookies = std::move(text);
    }
  }

  Transport::Settings settings;
  settings.timeout_secs = config.timeout_secs;
  // At least one connection is kept even when the thread count is 0.
  settings.max_connects = static_cast<long>(std::max<std::size_t>(config.threads, 1));
  settings.resolve = hooks.resolve;
  settings.extra_ca_pem = hooks.extra_ca_pem;
  settings.open_socket = std::move(hooks.open_socket);
  if (config.proxy) {
    auto proxy = parse_proxy(*config.proxy);
    if (!proxy) return tl::unexpected(proxy.error());
    settings.proxy = std::move(*proxy);
  }
  HostResolver::Settings lookups;
  lookups.lookup = std::move(hooks.lookup);
  lookups.name_servers = std::move(hooks.name_servers);
  // With a proxy the client's own lookups are off. This must be read before settings is moved into
  // Transport::create below.
  lookups.enabled = settings.proxy.empty();
  lookups.pinned = hooks.resolve;
  if (hooks.address_life) lookups.address_life = *hooks.address_life;
  lookups.clock = clock;
  auto transport = Transport::create(std::move(settings));
  if (!transport) return tl::unexpected(transport.error());

  // Loaded before the client exists: the client's destructor writes the jar back.
  auto jar = load_jar(config, jar_path);
  if (!jar) return tl::unexpected(jar.error());

  std::shared_ptr<FetchClient> client(new FetchClient(clock));
  client->config_ = config;
  client->scope_.emplace(config);
  std::set<std::pair<std::string, std::string>> sites;  // a URL list names each site many times
  for_each_start_origin(config, [&](const Url& u) {
    if (u.host.empty()) return;
    std::pair<std::string, std::string> site{u.host + (u.port ? ":" + std::to_string(*u.port) : ""), u.scheme};
    if (sites.insert(site).second) client->start_sites_.push_back(std::move(site));
  });
  client->start_hosts_ = start_hosts(config);
  for (auto& [n, v] : map) client->default_headers_.emplace_back(n, core::lossy_utf8(v));
  client->credential_cookie_header_ = std::move(credential_cookies);
  client->cookie_jar_path_ = std::move(jar_path);
  client->jar_ = std::move(*jar);
  client->transport_ = std::move(*transport);
  // The callback holds a plain pointer to the client's notifier. It stays valid because the
  // destructor ends the resolver before the notifier goes.
  lookups.on_end = [ended = client->lookup_ended_.get()] { ended->notify_waiters(); };
  client->resolver_ = std::make_unique<HostResolver>(std::move(lookups));
  // A rate that is unset, zero, negative or not finite means no limit.
  if (config.max_rps && std::isfinite(*config.max_rps) && *config.max_rps > 0) {
    // 4 requests a second give 0.25 s, or 250,000,000 ns. The cap of an hour also keeps the
    // conversion to an integer in range for tiny rates.
    double secs = std::min(1.0 / *config.max_rps, 3600.0);
    auto period = Duration(static_cast<std::int64_t>(secs * 1e9));
    // Above a billion requests a second the period is cut to 0 ns, and no limiter is made.
    if (period > Duration::zero()) client->limiter_.emplace(period, clock);
  }
  return client;
}

// Having no jar or no path counts as success. On failure the old jar stays in place, since it is
// replaced only by the final rename.
core::Status save_cookie_jar(FetchClient& client) {
  if (!client.has_jar() || !client.cookie_jar_path()) return {};
  const std::filesystem::path& path = *client.cookie_jar_path();
  std::filesystem::path dir = path.parent_path();
  std::error_code ec;
  // Only the folders above the last one are made here. An error is not looked at because the mkdir
  // below then fails and reports it.
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  // The jar's own folder is made apart from the rest so that it is open to this user alone from
  // the start. One that already exists is fine.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(CoreError::io(errno));
  // O_NOFOLLOW on the folder and the files: a planted symlink is refused.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return tl::unexpected(CoreError::io(errno));
  struct stat st {};
  // An existing folder with looser permissions is tightened, but only when this user owns it.
  if (::fstat(dfd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(dfd, 0700);
  std::string json = client.with_jar([](CookieJar& jar) { return jar.to_json(); });
  std::string name = path.filename().string();
  // One name per save, as other replaced files have: the clients of two
  // crawls released at once (every crawl stopped together) save side by
  // side, and a name shared by the process let one remove the other's file
  // while it was written and rename a partial jar into place.
  static std::atomic<std::uint64_t> saves{0};
  std::string tmp =
      core::temporary_file_name(name, ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(saves.fetch_add(1)));
  int fd = ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A file of this name can be left from an earlier process that had the same id. It is removed
  // and the creation tried once more, still with O_EXCL.
  if (fd < 0 && errno == EEXIST) {
    ::unlinkat(dfd, tmp.c_str(), 0);
    fd = ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    // Kept before close, which may change errno.
    int err = errno;
    ::close(dfd);
    return tl::unexpected(core::write_error(path, err));
  }
  std::string_view rest = json;
  bool ok = true;
  // write may take only part of the text, so the loop goes on with the rest.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) {
      ok = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  int err = errno;
  // The content must reach the disk before the rename, or a crash could leave the jar's name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  if (!ok) err = errno;
  ::close(fd);
  // Both names are in the folder opened above, so the rename swaps the jar in one step: a reader
  // finds the old one or the new one, whole.
  if (ok && ::renameat(dfd, tmp.c_str(), dfd, name.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(dfd, tmp.c_str(), 0);
    ::close(dfd);
    return tl::unexpected(CoreError::other("saving cookies: " + core::write_error_text(path, err)));
  }
  ::fsync(dfd);
  ::close(dfd);
  return {};
}

}  // namespace brinvalk::fetch

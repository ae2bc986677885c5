// Random URLs through naming, claims and the join: nothing lands outside the
// output folder or on a reserved name, and two URL keys never share a path.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "brinvalk/mirror/paths.hpp"
#include "brinvalk/mirror/util.hpp"
#include "brinvalk/parse/custom.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::mirror::paths;
using core::RestrictFileNames;

// Draws a URL text from the tables below: scheme, host, up to four path segments, then perhaps a
// query and a fragment. The text is not checked here, so the caller must expect some that do not
// parse.
std::string random_url(std::mt19937& rng) {
  static const char* hosts[] = {"a.test", "A.TEST", ".", "..", "%2e", "%2e%2e", "xn--caf-dma.test",
                                "[::1]",  "127.0.0.1", "b.test:8080", "con", ".brinvalk-parts"};
  static const char* segs[] = {".",        "..",         "%2e",  "%2E%2e", "%2e.",      "%00",  "%01%1f", "%2F",
                               "con",      "AUX.txt",    "Page", "page",   "page.html", "x.",   "a b",    "%C3%A9",
                               "%FF%FE",   "%E2%80%AE",  "q?",   "\\",     ":",         "%7F",  "",
                               ".brinvalk-parts", ".brinvalk-mirror.json", ".brinvalk-mirror.json.tmp", "~1", "a_"};
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::string u = pick(2) ? "http://" : "https://";
  u += hosts[pick(std::size(hosts))];
  // Zero to four segments. With none the URL ends at the host, and an empty last segment leaves a
  // trailing slash, which asks for the default page name.
  std::size_t n = pick(5);
  for (std::size_t i = 0; i < n; ++i) {
    u += '/';
    // About one segment in twelve is 500 letters long, above the largest limit of 200 used below,
    // so shortening takes part too.
    if (pick(12) == 0) {
      std::string long_seg;
      for (int k = 0; k < 500; ++k) long_seg += char('a' + pick(26));
      u += long_seg;
    } else {
      u += segs[pick(std::size(segs))];
    }
  }
  if (pick(3) == 0) u += "?q=" + std::string(segs[pick(std::size(segs))]);
  if (pick(4) == 0) u += "#f";
  return u;
}

TEST(PathSafety, RandomUrlsStayInsideAndNeverShareAPath) {
  // The fixed seed makes a failing URL come back on the next run with the same standard library.
  std::mt19937 rng(20261218);
  const RestrictFileNames styles[] = {RestrictFileNames::Unix,      RestrictFileNames::Windows,
                                      RestrictFileNames::NoControl, RestrictFileNames::Ascii,
                                      RestrictFileNames::Lowercase, RestrictFileNames::Uppercase};
  const std::filesystem::path folder = "/out";
  for (int round = 0; round < 40; ++round) {
    NamingConfig cfg;
    cfg.style = styles[round % 6];
    cfg.cut_dirs = std::uint32_t(rng() % 3);
    cfg.no_host_directories = rng() % 3 == 0;
    cfg.no_directories = rng() % 5 == 0;
    const std::size_t limits[] = {0, 20, 200};
    cfg.max_name_length = limits[rng() % 3];
    bool adjust = rng() % 2;
    // Claims and both maps start anew with the round, so paths are compared only among URLs named
    // under one config.
    PathClaims claims;
    std::map<std::string, std::string> owner_of_lower;  // lower path -> URL key
    std::map<std::string, std::string> path_of_key;
    for (int i = 0; i < 300; ++i) {
      auto text = random_url(rng);
      auto parsed = core::Url::parse(text);
      if (!parsed) continue;
      auto key = mirror::util::url_without_fragment(*parsed);
      auto local = local_path_for_url(cfg, *parsed);
      // The kind is drawn per URL, so one key can come with different extensions and rightly hold
      // more than one path.
      if (adjust) local = apply_adjust_extension(local, mirror::FileKind(rng() % 3));
      auto path = unique_local_path(claims, local, key);
      SCOPED_TRACE(text + " -> " + path);

      auto joined = join_local_path(folder, path);
      ASSERT_TRUE(joined.has_value());
      auto normal = joined->lexically_normal();
      auto rel = normal.lexically_relative(folder);
      ASSERT_FALSE(rel.empty());
      ASSERT_NE(rel.begin()->string(), "..");
      // Equality with the path before normalising shows that it held no dot or empty component:
      // "a/../b" would come back as "b" and fail here.
      ASSERT_EQ(rel.generic_string(), path);
      EXPECT_FALSE(is_reserved_top_name(parse::unicode_lowercase(rel.begin()->string())));

      auto lower = parse::unicode_lowercase(path);
      auto [it, inserted] = owner_of_lower.emplace(lower, key);
      // emplace leaves an existing entry alone, so the iterator shows the first owner of the
      // lower-case path, and a second key landing there differs from it.
      EXPECT_EQ(it->second, key) << "two keys share " << path;
      auto [kit, kinserted] = path_of_key.emplace(key, path);
      if (!kinserted && kit->second != path) kit->second = path;  // a key may hold several names (adjusted kinds)
    }
    // No file is the folder of another file.
    for (const auto& [lower, key] : owner_of_lower)
      for (auto pos = lower.find('/'); pos != std::string::npos; pos = lower.find('/', pos + 1))
        EXPECT_EQ(owner_of_lower.count(lower.substr(0, pos)), 0u) << lower;
  }
}

}  // namespace

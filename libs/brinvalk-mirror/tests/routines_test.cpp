// The routines a running job uses around each download, driven directly on
// a prepared job's shared state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/paths.hpp"
#include "brinvalk/mirror/util.hpp"
#include "engine/job.hpp"
#include "engine_support.hpp"

namespace brinvalk::mirror {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::JobShared;
using test::TempDir;

// Time stands still; every wait asked for is written down.
class StillClock final : public fetch::Clock {
 public:
  // The time is always the clock's zero point, so a recorded wait reads directly as seconds from
  // the start.
  fetch::TimePoint now() const override { return {}; }
  // Returns at once, so the tests take no real time. The lock is needed because several worker
  // threads may wait on the same clock.
  void sleep_until(fetch::TimePoint t) override {
    std::lock_guard lock(mu_);
    waits_.push_back(t);
  }
  std::vector<double> waits_in_seconds() {
    std::lock_guard lock(mu_);
    std::vector<double> out;
    for (auto t : waits_) out.push_back(std::chrono::duration<double>(t.time_since_epoch()).count());
    // Threads arrive in no fixed order, so the waits are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<fetch::TimePoint> waits_;
};

// A prepared job with the events it has reported. The callback inside the shared state writes into
// this vector.
struct Job {
  std::shared_ptr<JobShared> shared;
  std::vector<events::MirrorEvent> events;
};

// Prepares a job from the options without starting a run, so that a test can call single routines
// on its shared state. Without a clock argument the hook stays empty. The options must be ones
// that prepare_job accepts, since its result is used right after the check.
std::unique_ptr<Job> make_job(core::MirrorOptions o, const fs::path& dir, std::shared_ptr<fetch::Clock> clock = {}) {
  auto job = std::make_unique<Job>();
  engine::PrepareHooks hooks;
  hooks.clock = std::move(clock);
  auto prepared = engine::prepare_job(o, hooks);
  EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().display());
  // The callback keeps this address. The job lives on the heap, so returning the pointer does not
  // move the vector.
  auto* events = &job->events;
  job->shared = std::make_shared<JobShared>(
      std::move(*prepared), [events](events::MirrorEvent e) { events->push_back(std::move(e)); },
      std::make_shared<events::StopSignal>(), dir);
  return job;
}

// For literals that are known to parse; the result is read unchecked.
core::Url url(std::string_view text) { return *core::Url::parse(text); }

TEST(MirrorRoutines, PacingReservesOneWaitAfterAnother) {
  TempDir dir;
  {
    // Three workers asking together with wait 2 start at 0, 2 and 4 s.
    auto clock = std::make_shared<StillClock>();
    auto o = test::options_for({"http://site.test/"}, dir.path());
    o.wait = 2;
    auto job = make_job(o, dir.path(), clock);
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) workers.emplace_back([&] { EXPECT_TRUE(job->shared->pacer.pace(*job->shared->stop)); });
    // The threads must be done before the waits are read, or some could still be missing from the
    // list.
    for (auto& w : workers) w.join();
    // Two waits for three workers: the first one starts at 0 and does not sleep at all.
    EXPECT_EQ(clock->waits_in_seconds(), (std::vector<double>{2.0, 4.0}));
  }
  // A wait of 0 stays 0 with random waits switched on as well, so the clock must not be asked to
  // sleep.
  for (bool random : {false, true}) {
    auto clock = std::make_shared<StillClock>();
    auto o = test::options_for({"http://site.test/"}, dir.path());
    o.wait = 0;
    o.random_wait = random;
    auto job = make_job(o, dir.path(), clock);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(job->shared->pacer.pace(*job->shared->stop));
    EXPECT_TRUE(clock->waits_in_seconds().empty()) << random;
  }
  {
    auto clock = std::make_shared<StillClock>();
    auto o = test::options_for({"http://site.test/"}, dir.path());
    o.wait = 2;
    o.random_wait = true;
    auto job = make_job(o, dir.path(), clock);
    // 41 calls give 40 waits, as the first goes straight through. The clock stands still, so each
    // recorded time is the sum of the gaps so far.
    for (int i = 0; i < 41; ++i) job->shared->pacer.pace(*job->shared->stop);
    auto waits = clock->waits_in_seconds();
    ASSERT_EQ(waits.size(), 40u);
    double before = 0;
    for (double w : waits) {
      // The gap between neighbours is the random wait itself, between half and one and a half
      // times the 2 seconds. The small allowance takes up rounding when the times are turned into
      // seconds and subtracted.
      EXPECT_GE(w - before, 1.0 - 1e-9);
      EXPECT_LT(w - before, 3.0);
      before = w;
    }
  }
}

TEST(MirrorRoutines, SiteKeys) {
  struct Case {
    const char* url;
    const char* key;
  };
  // Scheme, lower-case host and port make the key, and path and query do not count. The port is
  // left out only when it is the default of that scheme: 443 goes with https, but 80 stays there.
  for (auto c : std::vector<Case>{{"HTTP://Example.TEST/a", "http://example.test"},
                                  {"http://example.test/b?x", "http://example.test"},
                                  {"http://EXAMPLE.test:8080/a", "http://example.test:8080"},
                                  {"http://example.test:8080/other", "http://example.test:8080"},
                                  {"http://example.test:80/", "http://example.test"},
                                  {"https://example.test:443/", "https://example.test"},
                                  {"https://example.test:80/", "https://example.test:80"}}) {
    EXPECT_EQ(engine::origin_key(url(c.url)), c.key) << c.url;
  }
}

// The numbers of Retry-After and of a Content-Range start: every value that
// fits 64 bits is read, up to the largest.
TEST(MirrorRoutines, HeaderNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // The largest value is 2^64 - 1, ending in 615. One more must give no value instead of wrapping
  // round to 0. Spaces and tabs around the number and one plus sign are accepted, but a sign
  // alone, a fraction or a date is not a number.
  for (auto c : std::vector<Case>{{"7", 7},
                                  {" +5\t", 5},
                                  {"18446744073709551610", 18446744073709551610ull},
                                  {"18446744073709551615", 18446744073709551615ull},
                                  {"18446744073709551616", std::nullopt},
                                  {"99999999999999999999", std::nullopt},
                                  {"+", std::nullopt},
                                  {"-1", std::nullopt},
                                  {"", std::nullopt},
                                  {"1.5", std::nullopt},
                                  {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt}}) {
    EXPECT_EQ(engine::header_decimal(c.text), c.value) << c.text;
  }
}

TEST(MirrorRoutines, RequestHeadersAndCredentials) {
  TempDir dir;
  auto o = test::options_for({"http://site.test:8080/"}, dir.path());
  o.http_user = "user";
  o.http_password = "secret";
  // Written in lower case to show that a user's header is matched by name without regard to case.
  o.headers = {"accept: text/html"};
  auto job = make_job(o, dir.path());
  // Returns the first header of that name, or none. It would not notice a header sent twice, so
  // tests that care about this collect a list instead.
  auto header = [&](std::string_view u, std::string_view name, engine::Item item = {}) -> std::optional<std::string> {
    for (const auto& [n, v] : engine::request_headers(*job->shared, url(u), item))
      if (core::iequals_ascii(n, name)) return v;
    return std::nullopt;
  };
  EXPECT_EQ(header("http://site.test:8080/a", "Accept"), "text/html");
  EXPECT_EQ(header("http://site.test:8080/a", "Accept-Encoding"), "identity");
  engine::Item from_page;
  // The Referer comes from the queued item alone: without one in the item no header is sent.
  from_page.referer = "http://site.test:8080/";
  EXPECT_EQ(header("http://site.test:8080/a", "Referer", from_page), "http://site.test:8080/");
  EXPECT_FALSE(header("http://site.test:8080/a", "Referer"));

  // The user name and password joined by a colon, in Base64.
  const std::string basic = "Basic dXNlcjpzZWNyZXQ=";
  EXPECT_EQ(header("http://site.test:8080/a", "Authorization"), basic);
  EXPECT_EQ(header("http://SITE.test:8080/b", "Authorization"), basic);
  // Scheme, host and port all have to match the start URL. A www host, another port, the default
  // port and https each count as another site here.
  for (const char* other : {"http://www.site.test:8080/a", "http://site.test:8081/a", "http://site.test/a",
                            "https://site.test:8080/a"})
    EXPECT_FALSE(header(other, "Authorization")) << other;
}

// The user's own Authorization header goes as given, in place of the
// credentials, and a Digest challenge is not answered over it. Like them it
// goes to the start URL's site only.
TEST(MirrorRoutines, AnAuthorizationHeaderTakesThePlaceOfTheCredentials) {
  TempDir dir;
  auto o = test::options_for({"http://site.test:8080/"}, dir.path());
  o.http_user = "user";
  o.http_password = "secret";
  o.headers = {"authorization: Bearer tok"};
  auto job = make_job(o, dir.path());
  // The values are collected into a list, so the test would also fail if both the user's header
  // and the credentials were sent.
  for (const auto& [u, expected] : std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"http://site.test:8080/a", {"Bearer tok"}}, {"http://other.test/a", {}}}) {
    std::vector<std::string> sent;
    for (const auto& [n, v] : engine::request_headers(*job->shared, url(u), engine::Item{}))
      if (core::iequals_ascii(n, "Authorization")) sent.push_back(v);
    EXPECT_EQ(sent, expected) << u;
  }
  fetch::StreamHead head;
  head.status = 401;
  // A challenge that the credentials could answer, on the start URL's own site, so the user's
  // header is what makes the result false.
  head.headers = {{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", qop=\"auth\""}};
  EXPECT_FALSE(engine::offers_digest(*job->shared, url("http://site.test:8080/a"), head));
}

// The user's own Cookie header goes as given, in place of the cookies the
// site set since (wget --header "Cookie: ..."): a login cookie given so is not
// dropped once the site sets one of its own.
TEST(MirrorRoutines, ACookieHeaderTakesThePlaceOfTheJarsCookies) {
  // The same steps run with and without the user's header. The run without it shows that the
  // stored cookie would be sent otherwise.
  for (bool own : {false, true}) {
    TempDir dir;
    auto o = test::options_for({"http://site.test/"}, dir.path());
    if (own) o.headers = {"cookie: session=abc"};
    auto job = make_job(o, dir.path());
    fetch::StreamHead head;
    head.status = 200;
    // Path=/ makes the cookie apply to /a as well, the URL requested below.
    head.headers = {{"set-cookie", "srv=1; Path=/"}};
    // Has to come before the request headers are built, as they read the cookies stored here.
    engine::store_cookies(*job->shared, url("http://site.test/"), head);
    std::vector<std::string> sent;
    for (const auto& [n, v] : engine::request_headers(*job->shared, url("http://site.test/a"), engine::Item{}))
      if (core::iequals_ascii(n, "Cookie")) sent.push_back(v);
    EXPECT_EQ(sent, std::vector<std::string>{own ? "session=abc" : "srv=1"}) << own;
  }
}

// An http start URL's site that redirects to https still gets the
// credentials there; they never go from https down to http, nor to
// other ports.
TEST(MirrorRoutines, CredentialsFollowAStartSiteToItsHttpsForm) {
  TempDir dir;
  // One start URL for each scheme, to tell the step up to https from the step down to http.
  auto o = test::options_for({"http://plain.test/", "https://secure.test/"}, dir.path());
  o.http_user = "user";
  o.http_password = "secret";
  auto job = make_job(o, dir.path());
  auto sends = [&](std::string_view u) {
    for (const auto& [n, v] : engine::request_headers(*job->shared, url(u), engine::Item{}))
      if (core::iequals_ascii(n, "Authorization")) return true;
    return false;
  };
  struct Case {
    const char* url;
    bool sent;
  };
  for (auto c : std::vector<Case>{{"http://plain.test/a", true},
                                  {"https://plain.test/a", true},
                                  {"https://PLAIN.test/b", true},
                                  {"https://plain.test:8443/a", false},
                                  {"https://www.plain.test/a", false},
                                  {"https://secure.test/a", true},
                                  {"http://secure.test/a", false},
                                  {"http://plain.test:8080/a", false}})
    EXPECT_EQ(sends(c.url), c.sent) << c.url;
}

// A prepared job in an empty folder, with helpers to put in records and ask which copy of a URL is
// found. No download takes place, so tests set up files and state by hand.
class LocalCopies : public ::testing::Test {
 protected:
  // Must stay above the job, since members are initialised in order and the job's options use this
  // folder.
  TempDir dir, outside;
  std::unique_ptr<Job> job = [this] {
    auto o = test::options_for({"http://site.test/"}, dir.path());
    // With this option a page may be stored under its plain name or with .html or .css added, and
    // the search has to try those names.
    o.adjust_extension = true;
    return make_job(o, dir.path());
  }();
  JobShared& shared = *job->shared;

  // The path as named from the URL alone, before an extension is added or a clash renames it.
  std::string local_path(std::string_view u) { return paths::local_path_for_url(shared.job.naming, url(u)); }
  // Puts an entry straight into the job's records. It creates no file and claims no path, so a
  // test that needs those must add them itself.
  void record(const std::string& key, const std::string& path) {
    FileEntry e;
    e.url = key;
    e.path = path;
    shared.st.files[key] = std::make_shared<const FileEntry>(e);
  }
  // Turns the result into text: "disk" for a file found by its name, "known" for one found through
  // a record, "none" when there is no copy.
  std::string found(std::string_view u) {
    auto r = engine::find_existing_file(shared, url(u));
    if (auto* d = std::get_if<engine::OnDisk>(&r)) return "disk " + d->path;
    if (auto* k = std::get_if<engine::Recorded>(&r)) return "known " + k->entry.path;
    return "none";
  }
};

TEST_F(LocalCopies, RecordedRedirectChainsUpTo24Hops) {
  test::write_file(dir.path() / "site.test/final.html", "x");
  record("http://site.test/final", "site.test/final.html");
  // 24 recorded redirects between the asked URL and the recorded file.
  for (int i = 0; i < 24; ++i)
    shared.st.redirects["http://site.test/r" + std::to_string(i)] =
        i == 23 ? "http://site.test/final" : "http://site.test/r" + std::to_string(i + 1);
  // r0 to r23 are 24 redirects, just within the limit. The fragment is dropped before the lookup.
  EXPECT_EQ(found("http://site.test/r0#top"), "known site.test/final.html");
  // One more redirect in front makes 25, and the recorded file is no longer found.
  shared.st.redirects["http://site.test/r-1"] = "http://site.test/r0";
  EXPECT_EQ(found("http://site.test/r-1"), "none");

  // A recorded file whose copy is gone is no copy.
  fs::remove(dir.path() / "site.test/final.html");
  // The record is still there, so this shows that the file on disk is checked as well.
  EXPECT_EQ(found("http://site.test/final"), "none");
}

TEST_F(LocalCopies, UnrecordedFilesClaimsAndLinks) {
  const auto page = local_path("http://site.test/page");
  // Nothing is recorded here, so the file can be found only by trying the name with .html added.
  test::write_file(dir.path() / (page + ".html"), "<p>x</p>");
  EXPECT_EQ(found("http://site.test/page"), "disk " + page + ".html");

  const auto style = local_path("http://site.test/style");
  test::write_file(dir.path() / (style + ".css"), "p{}");
  EXPECT_EQ(found("http://site.test/style"), "disk " + style + ".css");

  // A path another URL claimed is not reused, whatever its letter case.
  const auto other = local_path("http://site.test/other");
  test::write_file(dir.path() / other, "x");
  std::string upper = other;
  // The cast matters because toupper takes values of unsigned char, and a plain char may be
  // negative.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // The whole path is claimed in upper case for another URL, while the file on disk keeps its own
  // spelling.
  paths::claim_path(shared.st.claims, upper, "http://site.test/elsewhere");
  EXPECT_EQ(found("http://site.test/other"), "none");

  // A link to a file inside the folder is a copy; a link leading out of it,
  // a dangling link and a folder are not.
  const auto inside = local_path("http://site.test/inside");
  test::write_file(dir.path() / "site.test/real.txt", "x");
  fs::create_symlink(dir.path() / "site.test/real.txt", dir.path() / inside);
  // The result names the link itself, not the file it leads to.
  EXPECT_EQ(found("http://site.test/inside"), "disk " + inside);

  // The target is a real file, so the refusal comes from its place outside the folder and not from
  // a missing file.
  test::write_file(outside.path() / "victim.txt", "precious");
  fs::create_symlink(outside.path() / "victim.txt", dir.path() / local_path("http://site.test/planted"));
  EXPECT_EQ(found("http://site.test/planted"), "none");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / local_path("http://site.test/dangling"));
  EXPECT_EQ(found("http://site.test/dangling"), "none");
  fs::create_directories(dir.path() / local_path("http://site.test/folder"));
  EXPECT_EQ(found("http://site.test/folder"), "none");
  // A folder or a dangling link of the first name gives way to the next candidate.
  test::write_file(dir.path() / (local_path("http://site.test/folder") + ".html"), "x");
  EXPECT_EQ(found("http://site.test/folder"), "disk " + local_path("http://site.test/folder") + ".html");
  test::write_file(dir.path() / (local_path("http://site.test/dangling") + ".css"), "p{}");
  EXPECT_EQ(found("http://site.test/dangling"), "disk " + local_path("http://site.test/dangling") + ".css");
}

TEST_F(LocalCopies, TimestampingTest) {
  // Five bytes, the same as the size in the record below.
  test::write_file(dir.path() / "site.test/a.html", "12345");
  // This entry is handed over by pointer and is not added to the job's records.
  FileEntry e;
  e.path = "site.test/a.html";
  e.etag = "\"v1\"";
  e.last_modified = "Mon, 01 Jan 2024 00:00:00 GMT";
  e.remote_size = 5;
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::optional<std::string> etag, last_modified;
    std::optional<std::uint64_t> length;
    bool want;
  };
  // Equal etags decide alone, even against another date and length. Otherwise the dates are
  // compared as moments, so 01:00 +0100 equals 00:00 GMT, and a length must match if the server
  // sent one. A matching length by itself is not enough.
  for (const auto& c : std::vector<Case>{
           {"equal etags", "\"v1\"", "Tue, 02 Jan 2024 00:00:00 GMT", 9, true},
           {"same instant other zone", "\"v2\"", "Mon, 01 Jan 2024 01:00:00 +0100", 5, true},
           {"same date, other size", none, "Mon, 01 Jan 2024 00:00:00 GMT", 6, false},
           {"same date, no length", none, "Mon, 01 Jan 2024 00:00:00 GMT", std::nullopt, true},
           {"other date", "\"v2\"", "Tue, 02 Jan 2024 00:00:00 GMT", 5, false},
           {"nothing to compare", none, none, 5, false}}) {
    EXPECT_EQ(engine::is_up_to_date(shared, e.path, &e, c.etag, c.last_modified, c.length), c.want) << c.name;
  }
  // Without a record: the file's own time and size.
  EXPECT_TRUE(engine::is_up_to_date(shared, e.path, nullptr, none, "Mon, 01 Jan 2024 00:00:00 GMT", 5));
  // The file was written just now, so it is newer than the 2024 date, and only the length of 4
  // against 5 bytes speaks against it.
  EXPECT_FALSE(engine::is_up_to_date(shared, e.path, nullptr, none, "Mon, 01 Jan 2024 00:00:00 GMT", 4));
  // Here the length fits, but the server's date is later than the file's own time.
  EXPECT_FALSE(engine::is_up_to_date(shared, e.path, nullptr, none, "Fri, 01 Jan 2100 00:00:00 GMT", 5));
  EXPECT_FALSE(engine::is_up_to_date(shared, e.path, nullptr, none, none, 5));
  fs::remove(dir.path() / e.path);
  // The etags are equal, but with no file on disk there is nothing that could be up to date.
  EXPECT_FALSE(engine::is_up_to_date(shared, e.path, &e, "\"v1\"", none, 5));
}

// Last-Modified as RFC 2822 writes a date, zone names and all, or without a
// zone as UTC. 1704067200 is 2024-01-01 00:00:00 UTC.
TEST(MirrorRoutines, HttpDates) {
  const std::optional<std::int64_t> none;
  // Zone names are turned into offsets: 19:00 EST is five hours behind UTC and gives midnight,
  // while 16:00 PDT is seven hours behind and gives 23:00, an hour before the others. The weekday
  // and the seconds may be missing, and the year 24 is read as 2024. The form with dashes, unknown
  // zones, the single letter J and hour 24 give no value.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"Mon, 01 Jan 2024 00:00:00 GMT", 1704067200}, {"  Mon, 01 Jan 2024 01:00:00 +0100 ", 1704067200},
      {"1 Jan 2024 00:00:00 +0000", 1704067200},     {"Sun, 31 Dec 2023 19:00:00 EST", 1704067200},
      {"Sun, 31 Dec 2023 16:00:00 PST", 1704067200}, {"Sun, 31 Dec 2023 16:00:00 PDT", 1704067200 - 3600},
      {"Mon, 01 Jan 2024 00:00 GMT", 1704067200},    {"Mon, 01 Jan 2024 00:00:00 Z", 1704067200},
      {"Mon, 01 Jan 2024 00:00:00", 1704067200},     {"Mon, 01 Jan 24 00:00:00 GMT", 1704067200},
      {"Monday, 01-Jan-24 00:00:00 GMT", none},      {"Mon, 01 Jan 2024 00:00:00 XYZ", none},
      {"Mon, 01 Jan 2024 00:00:00 J", none},         {"Mon, 01 Foo 2024 00:00:00 GMT", none},
      {"Mon, 01 Jan 2024 24:00:00 GMT", none},       {"", none},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(engine::parse_http_date(text), want) << text;
  // Writing goes the other way and gives the GMT form that the parser reads above.
  EXPECT_EQ(engine::format_http_date(1704067200), "Mon, 01 Jan 2024 00:00:00 GMT");
}

TEST(MirrorRoutines, LinkQueueingDepthsAndRejections) {
  TempDir dir;
  auto o = test::options_for({"http://site.test/"}, dir.path());
  o.recursive = true;
  o.page_requisites = true;
  auto job = make_job(o, dir.path());
  auto& shared = *job->shared;
  // The number after the URL is the link's mark: 1 for something the page needs to be shown, 0 for
  // an ordinary link. The last text is not a usable link and must be passed over quietly.
  const std::vector<LinkRef> links = {{"http://site.test/style.css", 1}, {"http://site.test/next", 0}, {"::", 0}};
  engine::Item page;
  page.url = "http://site.test/deep";
  page.depth = 5;
  engine::enqueue_links(shared, page, url(page.url), links, false);
  // The ordinary link would be at depth 6, beyond the level in force, and is left out. The style
  // sheet gets in because a requisite keeps the depth of its page, here 5.
  ASSERT_EQ(shared.st.queue.size(), 1u);
  EXPECT_EQ(shared.st.queue[0].url, "http://site.test/style.css");
  EXPECT_EQ(shared.st.queue[0].depth, 5u);
  EXPECT_TRUE(shared.st.queue[0].requisite);
  EXPECT_EQ(shared.st.queue[0].referer, page.url);

  shared.job.options.level = 0;  // no limit
  // The same links again: the style sheet is already queued and is not added twice, while the link
  // turned down for its depth before is now accepted.
  engine::enqueue_links(shared, page, url(page.url), links, false);
  ASSERT_EQ(shared.st.queue.size(), 2u);
  EXPECT_EQ(shared.st.queue[1].url, "http://site.test/next");
  EXPECT_EQ(shared.st.queue[1].depth, 6u);

  // Another host, without span_hosts: rejected and reported once per mark.
  const std::vector<LinkRef> away = {{"http://other.test/x", 0}};
  engine::enqueue_links(shared, page, url(page.url), away, false);
  engine::enqueue_links(shared, page, url(page.url), away, false);
  // The second call with the same link and mark changes neither the counter nor the events.
  EXPECT_EQ(shared.st.files_skipped, 1u);
  EXPECT_EQ(job->events.size(), 1u);
  engine::enqueue_links(shared, page, url(page.url), {{"http://other.test/x", 1}}, false);
  // One skipped and two queued made 3 before. The new mark adds one more, and the sum holds
  // whether the link was queued or skipped.
  EXPECT_EQ(shared.st.files_skipped + shared.st.queue.size(), 4u);  // judged again
}

TEST(MirrorRoutines, SnapshotListsItemsInFlightFirst) {
  TempDir dir;
  auto job = make_job(test::options_for({"http://site.test/"}, dir.path()), dir.path());
  auto& st = job->shared->st;
  for (const char* u : {"http://site.test/q1", "http://site.test/q2", "http://site.test/q3"})
    st.queue.push_back(engine::Item{u, 1, false, std::nullopt, false, false});
  // Items in progress have left the queue but are not finished, so a snapshot without them would
  // lose them when a job resumes.
  st.in_progress[7] = engine::Item{"http://site.test/f1", 1, false, std::nullopt, false, false};
  st.in_progress[9] = engine::Item{"http://site.test/f2", 1, false, std::nullopt, false, false};
  st.changed = true;
  auto snap = engine::take_snapshot(*job->shared, false);
  // Taking the snapshot clears the mark, so a change made later can be told from what was already
  // saved.
  EXPECT_FALSE(st.changed);
  std::vector<std::string> urls;
  for (const auto& i : snap.queue) urls.push_back(i.url);
  ASSERT_EQ(urls.size(), 5u);
  // Only the first two are sorted, since the order among items in flight does not matter. The
  // queued ones must come out in queue order.
  std::sort(urls.begin(), urls.begin() + 2);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://site.test/f1", "http://site.test/f2", "http://site.test/q1",
                                            "http://site.test/q2", "http://site.test/q3"}));
  // The seeds are the start URLs from the options, whatever the queue holds by now.
  EXPECT_EQ(snap.seeds, (std::vector<std::string>{"http://site.test/"}));

  auto seeded = engine::seed_sitemap_queue({url("http://a.test/sitemap.xml"), url("http://b.test/s.xml")});
  ASSERT_EQ(seeded.size(), 2u);
  EXPECT_EQ(seeded[1].url.href(), "http://b.test/s.xml");
  // The depths are unsigned, so a sum of 0 stands for two depths of 0: sitemaps given at the start
  // are the top level.
  EXPECT_EQ(seeded[0].depth + seeded[1].depth, 0u);
  EXPECT_TRUE(engine::seed_sitemap_queue({}).empty());
}

}  // namespace
}  // namespace brinvalk::mirror

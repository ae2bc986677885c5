// Mirror jobs that save pages as Debian's chromium renders them, with the
// browser the job starts for itself.
#include <gtest/gtest.h>

#include <fstream>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/renderer.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "support.hpp"

namespace brinvalk::service {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testkit::HttpServer;
using testkit::Response;

// Tests that render start this installed browser; the last test puts a path that does not exist in
// its place.
const char* kChromium = "/usr/lib/chromium/chromium";

// The browser a rendering crawl would be given, fixed for the test.
class FixedBrowser final : public ChromiumManager {
 public:
  explicit FixedBrowser(fs::path path) : path_(std::move(path)) {}
  // Hands out the path without checking that it exists or using its arguments. A wrong path thus
  // gets through here and is noticed only when the job wants its browser, which the last test
  // relies on.
  boost::asio::awaitable<Result<fs::path>> ensure_installed(Service&, std::optional<std::string>,
                                                            std::optional<CrawlEventSender>) override {
    co_return path_;
  }

 private:
  fs::path path_;
};

// Rendering needs both seams: one says where the browser is, the other starts and drives it. A
// service opened without them refuses rendering jobs.
std::shared_ptr<Service> service_with_browser(const fs::path& data, fs::path browser) {
  ServiceSeams seams;
  seams.chromium = std::make_shared<FixedBrowser>(std::move(browser));
  seams.renderer = std::make_shared<ChromeRenderers>();
  return testing::open_test_service(data, std::move(seams));
}

// Starts one job and waits for it on a Runtime of its own, shut down before the result is
// returned. An error means that the job could not be started or waited for, or that the task
// broke; a job that ran and failed comes back as a record with the status Failed, so callers check
// both.
Result<core::MirrorJob> run_job(std::shared_ptr<Service> svc, core::MirrorOptions options) {
  core::async::Runtime rt({.worker_threads = 2, .blocking_threads = 4});
  auto job = rt.block_on([](std::shared_ptr<Service> s, core::MirrorOptions o) -> boost::asio::awaitable<Result<core::MirrorJob>> {
    auto id = mirror::start_job(s, std::move(o));
    if (!id) co_return unexpected(id.error());
    co_return co_await mirror::wait_job(s, *id);
  }(std::move(svc), std::move(options)));
  rt.shutdown();
  if (!job) return unexpected(ServiceError::internal(job.error().message));
  return std::move(*job);
}

// Common settings of the rendering jobs: recursive from the site's root, a single try per file,
// and files placed directly under out, without a folder for the host. Tests change single fields
// afterwards.
core::MirrorOptions render_options(const HttpServer& site, const fs::path& out) {
  auto o = core::default_mirror_options();
  o.urls = {site.url("/")};
  o.directory_prefix = out;
  o.recursive = o.no_host_directories = o.use_renderer = true;
  o.tries = 1;
  return o;
}

// The served page has no link in its markup; the anchor exists only after the script has run.
// late.html can therefore be found only through the rendered DOM.
TEST(MirrorRender, SavesTheRenderedPageAndWhatItsScriptLinksAndClosesTheBrowser) {
  HttpServer site;
  site.route("/", Response::html(R"(<!DOCTYPE html><html><head><title>Home</title></head><body><p>served</p>
<script>var a = document.createElement('a'); a.href = '/late.html'; a.textContent = 'late';
document.body.appendChild(a);</script></body></html>)"));
  site.route("/late.html", Response::html("<!DOCTYPE html><html><body><p>only a script links here</p></body></html>"));
  TempDir data, out, tmp;
  auto svc = service_with_browser(data.path(), kChromium);
  ASSERT_TRUE(svc);
  // Set before the job runs, since the browser is started within it. The directory is otherwise
  // unused, so a profile left over would be seen at the end.
  testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());  // where the browser keeps its profile
  auto job = run_job(svc, render_options(site, out.path()));
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(job->status, core::MirrorJobStatus::Completed) << job->error.value_or("");
  ASSERT_TRUE(job->report);
  EXPECT_EQ(job->report->files_saved, 2u);
  auto home = testing::read_text(out.path() / "index.html");
  // This markup does not occur in the served source, where the script only names its parts, so
  // finding it shows that the DOM was saved and not the response.
  EXPECT_NE(home.find(R"(<a href="/late.html">late</a>)"), std::string::npos) << home;
  EXPECT_NE(testing::read_text(out.path() / "late.html").find("only a script links here"), std::string::npos);
  // The job's browser ended with it, its profile removed.
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("brinvalk-chromium-")) << entry.path();
}

// A script sends the browser from /a/ on to /b/ while the page loads: the
// DOM saved for /a/early.html is the one of /b/target.html, whose relative
// links are read against /b/ (they were read against /a/, and the job
// fetched /a/next.html and /a/pic.png, which do not exist).
TEST(MirrorRender, ADomShownAtAnotherAddressKeepsThatAddressAsItsBase) {
  HttpServer site;
  site.route("/a/early.html", Response::html(R"(<!DOCTYPE html><html><head><title>Early</title>)"
                                             R"(<script>location.replace('/b/target.html')</script></head></html>)"));
  site.route("/b/target.html",
             Response::html(R"(<!DOCTYPE html><html><head><title>Target</title></head><body>)"
                            R"(<a href="next.html">next</a><img src="pic.png"></body></html>)"));
  site.route("/b/next.html", Response::html("<!DOCTYPE html><html><body><p>next</p></body></html>"));
  site.route("/b/pic.png", Response::text("png", 200, "image/png"));
  TempDir data, out;
  auto svc = service_with_browser(data.path(), kChromium);
  ASSERT_TRUE(svc);
  auto o = render_options(site, out.path());
  o.urls = {site.url("/a/early.html")};
  // page_requisites brings in the picture, and convert_links causes the rewriting checked at the
  // end.
  o.page_requisites = o.convert_links = true;
  auto job = run_job(svc, o);
  ASSERT_TRUE(job) << job.error().message;
  ASSERT_TRUE(job->report);
  EXPECT_TRUE(job->report->failures.empty()) << job->report->failures[0].url << ": " << job->report->failures[0].error;
  EXPECT_TRUE(fs::exists(out.path() / "b" / "next.html"));
  EXPECT_TRUE(fs::exists(out.path() / "b" / "pic.png"));
  // Converted, the links lead to the local copies and the base is emptied.
  auto early = testing::read_text(out.path() / "a" / "early.html");
  // The page is saved in a/, so its link has to climb one folder and go down into b/. A base still
  // naming the site would turn that relative link back into a web address, which is why it has to
  // be empty.
  EXPECT_NE(early.find(R"(<a href="../b/next.html">)"), std::string::npos) << early;
  EXPECT_NE(early.find(R"(<base href=""/>)"), std::string::npos) << early;
}

// Checks with_document_base alone, on plain strings, with neither browser nor server.
TEST(MirrorRender, TheBaseIsAddedOnlyForAnotherAddressWithoutOne) {
  // The quoted > in the head's attribute is a trap: the base belongs behind the real end of the
  // tag, not behind the first > found.
  const std::string page = R"(<!DOCTYPE html><html lang="en"><head data-x="a>b"><title>T</title></head></html>)";
  // In the order of the table: another address adds a base; a difference in the fragment alone
  // does not, nor does an empty final address; a base already present stays as it is; header is
  // not mistaken for head; and in the added attribute & and the double quote are escaped.
  struct Case {
    std::string html, final_url, url, expected;
  } cases[] = {
      {page, "https://s.test/b/x.html", "https://s.test/a/y.html",
       R"(<!DOCTYPE html><html lang="en"><head data-x="a>b"><base href="https://s.test/b/x.html"/><title>T</title></head></html>)"},
      {page, "https://s.test/a/y.html#top", "https://s.test/a/y.html", page},
      {page, "", "https://s.test/a/y.html", page},
      {"<html><head><base href=\"/c/\"></head></html>", "https://s.test/b/x", "https://s.test/a/y",
       "<html><head><base href=\"/c/\"></head></html>"},
      {"<html><header>h</header></html>", "https://s.test/b/x", "https://s.test/a/y", "<html><header>h</header></html>"},
      {"<html><head></head></html>", "https://s.test/b?x=1&y=\"", "https://s.test/a",
       "<html><head><base href=\"https://s.test/b?x=1&amp;y=&quot;\"/></head></html>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(renderer::with_document_base(c.html, c.final_url, c.url), c.expected) << c.html << " at " << c.final_url;
}

// A page sent as an attachment is a download to a browser: saved as served,
// as GNU wget saves it, where its render failed. An https site under the
// CA the service trusts renders too.
TEST(MirrorRender, AnAttachmentIsSavedAsServedAndTheServicesCaIsTrusted) {
  HttpServer site{testkit::TlsOptions{}};
  site.route("/", Response::html(R"(<!DOCTYPE html><html><body><a href="/report.html">report</a>)"
                                 R"(<script>document.body.append('rendered')</script></body></html>)"));
  const std::string report = "<!DOCTYPE html><html><body><p>the report</p></body></html>";
  // The capital A checks that the disposition type is matched without regard to case. The file
  // name given in the header is not used: the page is saved as report.html, after its URL.
  site.route("/report.html", Response::html(report).with_header("Content-Disposition", R"(Attachment; filename="r.html")"));
  TempDir data, out, wget_out;
  ServiceSeams seams;
  seams.chromium = std::make_shared<FixedBrowser>(kChromium);
  // The CA is handed over twice because two parts connect to the site: the browser that renders
  // the pages, and the service's own fetches, which use the fetch hooks.
  seams.renderer = std::make_shared<ChromeRenderers>(testkit::test_ca_pem());
  seams.fetch_hooks.extra_ca_pem = testkit::test_ca_pem();
  auto svc = testing::open_test_service(data.path(), std::move(seams));
  ASSERT_TRUE(svc);
  auto job = run_job(svc, render_options(site, out.path()));
  ASSERT_TRUE(job) << job.error().message;
  ASSERT_TRUE(job->report);
  EXPECT_TRUE(job->report->failures.empty()) << job->report->failures[0].error;
  EXPECT_EQ(job->report->files_saved, 2u);
  // The script appends its text at the end of the body, so the word directly before the closing
  // tag exists only in the rendered page.
  EXPECT_NE(testing::read_text(out.path() / "index.html").find("rendered</body>"), std::string::npos);
  // The whole text is compared: any change by the browser, even an added empty head, would break
  // the equality.
  EXPECT_EQ(testing::read_text(out.path() / "report.html"), report);
  // Everything above has been checked by now; only the comparison with the real wget is left out
  // where it is not installed.
  if (!fs::exists("/usr/bin/wget")) GTEST_SKIP() << "GNU wget is not installed";
  const fs::path ca = data.path() / "ca.pem";
  // The stream is a temporary, closed at the end of this statement, so the certificate is
  // completely written before wget reads it.
  std::ofstream(ca) << testkit::test_ca_pem();
  const std::string cmd = "/usr/bin/wget -q -r -nH --ca-certificate='" + ca.string() + "' -P '" +
                          wget_out.path().string() + "' '" + site.url("/") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(testing::read_text(wget_out.path() / "report.html"), report);
}

// The browser logs in as the downloads do, on the start site alone.
TEST(MirrorRender, TheBrowserGetsTheJobsCredentialsForTheStartSiteOnly) {
  // Two servers, where only site asks for a login; other stands for a foreign host that must never
  // see it.
  HttpServer site, other;
  other.route("/", Response::html("<!DOCTYPE html><html><body><p>elsewhere</p></body></html>"));
  site.route("/", testkit::require_basic("user", "secret",
                                         Response::html(R"(<!DOCTYPE html><html><body><a href=")" + other.url("/") +
                                                        R"(">other</a><script>document.body.append('by script')</script></body></html>)")));
  TempDir data, out, tmp;
  auto svc = service_with_browser(data.path(), kChromium);
  ASSERT_TRUE(svc);
  testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  auto o = render_options(site, out.path());
  // Both servers deliver a start page saved as index.html, so each host needs a folder of its own
  // here.
  o.no_host_directories = false;
  // Following the link to other needs span_hosts, and level 1 ends the crawl with the pages linked
  // from the start page. Together with the start page that makes two files.
  o.span_hosts = true;
  o.level = 1;
  o.robots = false;
  o.http_user = "user";
  o.http_password = "secret";
  auto job = run_job(svc, o);
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(job->status, core::MirrorJobStatus::Completed) << job->error.value_or("");
  ASSERT_TRUE(job->report);
  EXPECT_EQ(job->report->files_saved, 2u);
  auto home = testing::read_text(out.path() / site.origin().substr(7) / "index.html");
  EXPECT_NE(home.find("by script"), std::string::npos) << home;
  // Without this check the loop below would also pass if other had never been asked for anything.
  ASSERT_FALSE(other.requests().empty());
  for (const auto& req : other.requests()) EXPECT_FALSE(req.header("authorization")) << req.target;
}

// Covers two ways to be without a browser: a path that leads nowhere, and a service that was given
// neither browser nor renderer. Each case has its own data directory, so their job lists do not
// mix.
TEST(MirrorRender, AJobWithoutABrowserFailsBeforeItDownloads) {
  HttpServer site;
  site.route("/", Response::html("<p>home</p>"));
  TempDir data, out;
  const fs::path missing = data.path() / "no-such-chromium";
  struct Case {
    std::shared_ptr<Service> svc;
    std::string error;
  };
  TempDir data2;
  for (const auto& c : std::vector<Case>{
           {service_with_browser(data.path(), missing), "no Chromium available: " + missing.string() + " does not exist"},
           {testing::open_test_service(data2.path()), "JavaScript rendering is not available: no Chromium can be used"}}) {
    ASSERT_TRUE(c.svc);
    // The output folder lies one level below the temporary directory and does not exist yet, so
    // the check at the end can tell whether a job created it.
    auto job = run_job(c.svc, render_options(site, out.path() / "site"));
    // The missing browser is no error of start_job or wait_job: the job gets a record, which
    // carries the message and has no report.
    ASSERT_TRUE(job) << job.error().message;
    EXPECT_EQ(job->status, core::MirrorJobStatus::Failed);
    EXPECT_EQ(job->error, c.error);
    EXPECT_FALSE(job->report);
  }
  // Checked after both cases: the site has not had a single request, so the browser is looked for
  // before anything is fetched.
  EXPECT_TRUE(site.requests().empty());
  EXPECT_FALSE(fs::exists(out.path() / "site"));
  EXPECT_NE(testing::read_text(data.path() / "mirrors.json").find("\"failed\""), std::string::npos);
}

}  // namespace
}  // namespace brinvalk::service

// The download form as texts: loading options, reading them back with the
// field errors, the start checks and the job list's rules.
#include <gtest/gtest.h>

#include "brinvalk/testkit/scoped_env.hpp"
#include "i18n/locale.hpp"
#include "screens/download/download_form.hpp"
#include "screens/download/job_list.hpp"

namespace brinvalk::desktop::screens::download {
namespace {

using enum FormInput;

// Each test starts in English because the locale is one setting shared by the whole process, and
// some tests below leave it at "de" or "ja". Without the reset, the tests that compare English
// texts would depend on which test ran before them.
class DownloadForm : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_locale("en"); }
};

// The preset is applied last, on top of the folder, and must leave that folder alone: the first
// test expects it in the Directory field. Each call builds a fresh value, so the result can serve
// both as the base of a read and as the expected outcome.
MirrorOptions new_screen_options() {
  auto o = core::default_mirror_options();
  o.directory_prefix = default_download_folder();
  return apply_download_preset(o, DownloadPreset::OfflineCopy);
}

TEST_F(DownloadForm, NewScreenShowsTheOfflineCopyPreset) {
  const auto t = form_texts(new_screen_options());
  EXPECT_EQ(t[Urls], "");
  EXPECT_EQ(t[Directory], default_download_folder().string());
  // An unlimited depth is carried by the switch alone, so the depth field itself stays blank.
  EXPECT_EQ(t[Level], "");
  EXPECT_TRUE(t.depth_unlimited);
  EXPECT_EQ(t[MaxFileSize], "");
  EXPECT_EQ(t[LimitRate], "");
  EXPECT_EQ(t[Quota], "");
  // An empty amount still has a unit selected, so a number typed first is read as MB or KB/s
  // rather than as bytes.
  EXPECT_EQ(kSizeUnits[t.max_file_size_unit].label, "MB");
  EXPECT_EQ(kRateUnits[t.limit_rate_unit].label, "KB/s");
  EXPECT_EQ(kSizeUnits[t.quota_unit].label, "MB");
  const std::pair<FormInput, const char*> numbers[] = {{Wait, "1"},     {WaitRetry, "10"}, {Concurrency, "1"},
                                                       {Tries, "20"},   {Timeout, "30"},   {MaxRedirects, "20"},
                                                       {CutDirs, "0"},  {MaxNameLength, "200"},
                                                       {DefaultPage, "index.html"}};
  // The loop prints the field's number on a failure, as the expected text alone would not tell
  // which entry broke: "20" stands for both Tries and MaxRedirects.
  for (const auto& [input, text] : numbers) EXPECT_EQ(t[input], text) << int(input);
  EXPECT_EQ(t[UserAgent], core::default_mirror_user_agent());
  // Reading the untouched form gives the same options back.
  const auto r = read_form(t, new_screen_options());
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.options, new_screen_options());
}

TEST_F(DownloadForm, LoadingWritesNumbersSizesAndLines) {
  auto o = core::default_mirror_options();
  o.wait = 2.5;
  o.waitretry = 3.0;
  // Sizes are shown in a unit that keeps the number short: 3 * 1048576 bytes become "3" with MB,
  // while 1536 bytes are less than one MB and become "1.5" with KB.
  o.max_file_size = 3 * 1048576;
  o.quota = 1536;
  o.urls = {"https://a/", "https://b/", "https://c/"};
  auto t = form_texts(o);
  EXPECT_EQ(t[Wait], "2.5");
  EXPECT_EQ(t[WaitRetry], "3");
  EXPECT_EQ(t[MaxFileSize], "3");
  EXPECT_EQ(kSizeUnits[t.max_file_size_unit].label, "MB");
  EXPECT_EQ(t[Quota], "1.5");
  EXPECT_EQ(kSizeUnits[t.quota_unit].label, "KB");
  EXPECT_EQ(t[Urls], "https://a/\nhttps://b/\nhttps://c/");
  EXPECT_EQ(t[Headers], "");
}

TEST_F(DownloadForm, ReadingAddressesListsAndTexts) {
  auto t = form_texts(core::default_mirror_options());
  t[Urls] = "example.com\n  # a comment\n\nftp://files.example/\n";
  // Semicolons, commas, spaces and line breaks all separate entries, and the empty pieces between
  // them vanish, so the trailing "," adds nothing.
  t[Accept] = "jpg;png, pdf\n  ,  ";
  // Spaces can be part of a password, so it is kept exactly as typed, while the user name is
  // trimmed.
  t[HttpPassword] = "  secret  ";
  t[HttpUser] = "  me  ";
  // Reading keeps the "~" as typed; turning it into the home folder is a separate step, done by
  // expanded_folder.
  t[LoadCookies] = "~/cookies.txt";
  t[Headers] = "  X-A: 1 \n\n# kept: no comment rule\n";
  const auto r = read_form(t, core::default_mirror_options());
  EXPECT_EQ(r.options.urls, (std::vector<std::string>{"https://example.com", "ftp://files.example/"}));
  EXPECT_EQ(r.options.accept, (std::vector<std::string>{"jpg", "png", "pdf"}));
  EXPECT_EQ(r.options.http_password, "  secret  ");
  EXPECT_EQ(r.options.http_user, "me");
  EXPECT_EQ(r.options.load_cookies, std::filesystem::path("~/cookies.txt"));
  EXPECT_EQ(r.options.headers, (std::vector<std::string>{"X-A: 1", "# kept: no comment rule"}));
}

TEST_F(DownloadForm, StartUrlLines) {
  struct Case {
    const char* text;
    std::vector<std::string> urls;
  };
  // Whether a line already has a scheme is decided by "://" anywhere in it, which is why "see
  // ://middle" gets no prefix. Addresses with spaces pass through too; is_valid_start_url turns
  // them down later.
  for (const auto& c : std::vector<Case>{
           {"#https://example.com/", {}},
           {"  example.com/docs/a  ", {"https://example.com/docs/a"}},
           {"ftp://files.example/\nhttp://plain.example/", {"ftp://files.example/", "http://plain.example/"}},
           {"see ://middle", {"see ://middle"}},
           {"a b\n\n \t\n# note\nc", {"https://a b", "https://c"}},  // not checked here
       })
    EXPECT_EQ(normalize_start_urls(c.text), c.urls) << c.text;
}

TEST_F(DownloadForm, ReadingNumbersFallsBackWithOneErrorEach) {
  struct Case {
    FormInput input;
    const char* text;
    bool error;
  };
  const auto base = core::default_mirror_options();
  // One leading sign is allowed, so "+3" and "+.5" pass but "+-1" and "++2" do not. "1e999" is too
  // large for a double and 4294967296 is 2^32, one more than 32 unsigned bits hold. A typed depth
  // of 0 is an error because 0 is how the options store "no limit", which belongs to the switch.
  // Concurrency "0" and Wait "-3" give no error, as they are raised to the lowest allowed value.
  const Case cases[] = {{Level, "0", true},        {Level, "abc", true},      {Level, "+3", false},
                        {Level, "-2", true},       {Level, "99999999999", true}, {Concurrency, "0", false},
                        {Concurrency, "-1", true}, {Wait, "-3", false},       {Wait, "two", true},
                        {Wait, "1e999", true},     {Wait, "inf", true},       {Timeout, "nan", true},
                        {Wait, "1,5", true},       {Tries, "+", true},        {MaxRedirects, "4294967296", true},
                        {MaxFileSize, "-1", true}, {Quota, "", false},        {CutDirs, "", false},
                        {Wait, "+-1", true},       {Timeout, "++2", true},    {Wait, "+.5", false}};
  for (const auto& c : cases) {
    auto t = form_texts(base);
    t[c.input] = c.text;
    const auto r = read_form(t, base);
    EXPECT_EQ(r.errors.size(), c.error ? 1u : 0u) << int(c.input) << " " << c.text;
  }
  auto t = form_texts(base);
  t[Concurrency] = "0";
  t[Wait] = "-3";
  // Sizes accept a decimal comma and surrounding spaces, unlike Wait, where "1,5" is an error.
  // With unit 1, MB, this gives 1.5 * 1048576 = 1572864 bytes.
  t[MaxFileSize] = " 1,5 ";
  t.max_file_size_unit = 1;
  auto r = read_form(t, base);
  EXPECT_EQ(r.options.concurrency, 1u);
  EXPECT_EQ(r.options.wait, 0.0);
  EXPECT_EQ(r.options.max_file_size, 1572864u);
  t[Concurrency] = "-1";
  t[Wait] = "words";
  t[Level] = "0";
  r = read_form(t, base);
  // A field that can't be read still yields a usable value next to its error, so the options are
  // complete even when the errors are not empty.
  EXPECT_EQ(r.options.concurrency, 1u);
  EXPECT_EQ(r.options.wait, 0.0);
  EXPECT_FALSE(r.options.level.has_value());
  // The size must be asserted before the entries are indexed. Errors come in the reader's own
  // field order, depth, wait, then concurrency, not in the order the texts were set here.
  // Whole-number fields report NotWhole, fields that take fractions NotANumber.
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<form_error::Level>(r.errors[0]));
  EXPECT_EQ(std::get<form_error::NotANumber>(r.errors[1]).option->id, "WAIT");
  EXPECT_EQ(std::get<form_error::NotWhole>(r.errors[2]).option->id, "CONCURRENCY");
  // The no-limit switch wins over the typed depth, which it keeps.
  t.depth_unlimited = true;
  r = read_form(t, base);
  // With the switch on, the typed "0" is no longer checked, so the depth error goes and the other
  // two remain.
  EXPECT_EQ(r.options.level, 0u);
  EXPECT_EQ(r.errors.size(), 2u);
  // The unit chosen at reading time multiplies the typed number.
  t = form_texts(base);
  t[LimitRate] = "500";
  t.limit_rate_unit = 1;
  EXPECT_EQ(read_form(t, base).options.limit_rate, 500u * 1048576u);
}

TEST_F(DownloadForm, StartChecksInOrder) {
  const auto base = new_screen_options();
  auto start = [&](const char* urls, const char* folder, const char* wait = "1") {
    auto t = form_texts(base);
    t[Urls] = urls;
    t[Directory] = folder;
    t[Wait] = wait;
    return validate_start(t, base);
  };
  // Both outcomes become text, so a start that should have been refused shows up as "started" in
  // the failure message.
  auto error_text = [](const auto& result) {
    return std::holds_alternative<DownloadFormError>(result)
               ? download_form_error_text(std::get<DownloadFormError>(result))
               : std::string("started");
  };
  // Only the first problem is reported: no address, then a bad address, then no folder, then a bad
  // number. The next cases also contain a later problem, an empty folder or the wait "x", to prove
  // that the earlier check wins.
  EXPECT_EQ(error_text(start("# only\n\n#comments", "/tmp")), download_form_error_text(form_error::NoUrl{}));
  EXPECT_EQ(error_text(start("ftp://a.example/\nftp://b.example/", "")),
            download_form_error_text(form_error::BadUrl{"ftp://a.example/"}));
  EXPECT_EQ(error_text(start("example.com", "", "x")), download_form_error_text(form_error::NoFolder{}));
  EXPECT_EQ(error_text(start("example.com", "/tmp", "x")), download_form_error_text(form_error::NotANumber{option_text("WAIT")}));
  const auto ok = start("example.com", "/tmp");
  ASSERT_TRUE(std::holds_alternative<MirrorOptions>(ok));
  EXPECT_EQ(std::get<MirrorOptions>(ok).urls, std::vector<std::string>{"https://example.com"});

  // A host is required, the scheme must be in lower case, and white space is refused anywhere,
  // including the wide space U+3000.
  for (const char* bad : {"https:///x", "http://", "https://a b", "HTTPS://example.com", "https://a\u3000b"})
    EXPECT_FALSE(is_valid_start_url(bad)) << bad;
  for (const char* good : {"https://example.com", "http://x", "https://a/b?c=d#e"})
    EXPECT_TRUE(is_valid_start_url(good)) << good;
}

backend::DownloadRow job(std::uint8_t status, std::string id = "j") {
  backend::DownloadRow r;
  r.id = std::move(id);
  r.status = status;
  return r;
}

TEST_F(DownloadForm, JobListRefreshRule) {
  std::vector<backend::DownloadRow> ended{job(2, "a"), job(3, "b")};
  EXPECT_FALSE(job_list_changed(ended, ended));
  auto message_only = ended;
  message_only[0].progress = "new message";
  message_only[0].files = 9;
  // For ended jobs, a new message or file count is no reason to refresh; a changed index page,
  // status or number of rows is.
  EXPECT_FALSE(job_list_changed(ended, message_only));
  auto entry = ended;
  entry[0].index_page = "/x/index.html";
  EXPECT_TRUE(job_list_changed(ended, entry));
  auto state = ended;
  state[1].status = 4;
  EXPECT_TRUE(job_list_changed(ended, state));
  EXPECT_TRUE(job_list_changed(ended, {job(2, "a")}));
  std::vector<backend::DownloadRow> running{job(1)};
  // A running job asks for a refresh even when both lists are equal.
  EXPECT_TRUE(job_list_changed(running, running));
  // Statuses 2, 3 and 4 count as ended, 0 and 1 do not.
  EXPECT_EQ(ended_job_count({job(0), job(1), job(2), job(3), job(4)}), 3u);
  // The bar is clamped to 0 to 100, but the text beside it shows the reported value without its
  // fraction, so 150 fills the bar and still reads "150%".
  EXPECT_EQ(bar_percent(150), 100.0f);
  EXPECT_EQ(bar_percent(-3), 0.0f);
  EXPECT_EQ(percent_text(150), "150%");
  EXPECT_EQ(percent_text(42.4f), "42%");
}

// A running job without a message of its own shows its counts, grouped in
// the user's language; an ended one shows what it reported, if anything.
TEST_F(DownloadForm, JobMessageGroupsTheCounts) {
  auto running = job(1);
  running.files = 12345;
  running.queued = 1200;
  EXPECT_EQ(job_message(running), "Saved: 12,345 · In the queue: 1,200");
  // The text is built on each call in the current locale, so the same row changes both its words
  // and its digit grouping.
  i18n::set_current_locale("de");
  EXPECT_EQ(job_message(running), "Gespeichert: 12.345 · In der Warteschlange: 1.200");
  running.progress = "https://example.com/a";
  EXPECT_EQ(job_message(running), "https://example.com/a");
  EXPECT_EQ(job_message(job(2)), "");
}

// The interruption the backend records for a job the app's exit cut off
// reads in the user's language; an engine's own error stays as it came.
TEST_F(DownloadForm, InterruptedJobReadsInTheUsersLanguage) {
  auto cut = job(3);
  cut.error = std::string(backend::kDownloadInterrupted);
  auto failed = job(4);
  failed.error = "could not create folder /x: Permission denied";
  EXPECT_EQ(job_error_text(cut), "Interrupted: the app was closed while this download ran");
  i18n::set_current_locale("de");
  EXPECT_EQ(job_error_text(cut), "Unterbrochen: Die App wurde geschlossen, während dieser Download lief");
  i18n::set_current_locale("ja");
  EXPECT_EQ(job_error_text(cut), "中断：このダウンロードの実行中にアプリが閉じられました");
  EXPECT_EQ(job_error_text(failed), failed.error);
  // A job without an error gives no value at all, not an empty text.
  EXPECT_EQ(job_error_text(job(2)), std::nullopt);
}

// The form shows paths as UTF-8 text: an untouched folder or cookie file
// named in other bytes is read back as that path, an edited one as typed.
TEST_F(DownloadForm, UntouchedPathsKeepTheirBytes) {
  auto base = core::default_mirror_options();
  // The byte 0xfe never occurs in valid UTF-8, so the form's text can't carry this path. The
  // original bytes can only come from the base options, which is why read_form needs the same base
  // the form was filled from.
  base.directory_prefix = "/srv/caf\xfe/site";
  base.load_cookies = std::filesystem::path("/srv/caf\xfe/cookies.txt");
  auto t = form_texts(base);
  auto r = read_form(t, base);
  EXPECT_EQ(r.options.directory_prefix.native(), base.directory_prefix.native());
  EXPECT_EQ(r.options.load_cookies->native(), base.load_cookies->native());
  t[Directory] = "/srv/other";
  t[LoadCookies] = " /srv/jar.txt ";
  r = read_form(t, base);
  EXPECT_EQ(r.options.directory_prefix, "/srv/other");
  EXPECT_EQ(r.options.load_cookies, std::filesystem::path("/srv/jar.txt"));
}

TEST_F(DownloadForm, FoldersAndOfflineCopy) {
  // HOME is replaced for this test so that the expanded paths don't depend on the machine.
  testkit::ScopedEnv home("HOME", "/home/ann");
  EXPECT_EQ(expanded_folder("~/Sites"), "/home/ann/Sites");
  EXPECT_EQ(expanded_folder("~"), "/home/ann");
  // Only a leading "~" names the home folder.
  EXPECT_EQ(expanded_folder("/data/~backup/x"), "/data/~backup/x");
  EXPECT_EQ(expanded_folder("~bob/x"), "~bob/x");

  auto row = job(2);
  // Without a recorded index page the path is derived: the "(+2 more)" note and the scheme are
  // removed, and the host and path go below the expanded output folder.
  row.site = "https://docs.example.com/guide/ (+2 more)";
  row.output = "~/Sites/";
  EXPECT_EQ(offline_path(row), "/home/ann/Sites/docs.example.com/guide/index.html");
  row.site = "no-scheme";
  EXPECT_EQ(offline_path(row), "/home/ann/Sites//index.html");
  // A recorded index page wins over the derived path and is used as it stands, with its space and
  // "#" unescaped.
  row.index_page = "/srv/a b#c/index.html";
  EXPECT_EQ(offline_path(row), "/srv/a b#c/index.html");
}

}  // namespace
}  // namespace brinvalk::desktop::screens::download

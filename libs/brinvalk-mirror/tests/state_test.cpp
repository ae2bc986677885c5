/*
 * Pins down how a mirror run's state is saved to and loaded from .brinvalk-mirror.json in the
 * output folder. One test fixes the exact bytes written and the round trip, one forces a write to
 * fail halfway, and one feeds hand-written JSON to the loader to show what it accepts, refuses and
 * fills in. Each test works in its own temporary folder, so no state file carries over.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "brinvalk/mirror/state.hpp"
#include "engine_support.hpp"

namespace brinvalk::mirror {
namespace {

using engine::load_state;
using engine::save_state;
using engine::State;
using test::TempDir;

TEST(MirrorState, WritesTheCompactFormAndReadsItBack) {
  TempDir dir;
  State st;
  st.seeds = {"http://s.test/"};
  FileEntry f;
  f.url = "http://s.test/";
  f.path = "index.html";
  f.kind = FileKind::Html;
  f.content_type = "text/html";
  f.charset = "UTF-8";
  f.size = 1200;
  f.links = {{"http://s.test/l", 2}};
  st.files = {f};
  // Given out of order on purpose: the expected text lists the redirect from /a before the one
  // from /z.
  st.redirects = {{"http://s.test/z", "http://s.test/y"}, {"http://s.test/a", "http://s.test/b"}};
  st.queue = {{"http://s.test/l", 1, false, "http://s.test/", false, false}};
  st.seen = {"http://s.test/", "http://s.test/l"};
  st.bytes_downloaded = 1200;
  ASSERT_TRUE(save_state(st, dir.path()));
  // Compares the whole text, so key order, the nulls for unset fields and the absence of blanks
  // are all part of the format. A new field in the state means changing this string.
  EXPECT_EQ(test::read_file(dir.path() / ".brinvalk-mirror.json"),
            R"({"version":1,"finished":false,"seeds":["http://s.test/"],"files":[{"url":"http://s.test/",)"
            R"("path":"index.html","kind":"html","content_type":"text/html","charset":"UTF-8","etag":null,)"
            R"("last_modified":null,"remote_size":null,"size":1200,"converted":false,"links":[["http://s.test/l",2]],)"
            R"("nofollow":false}],"redirects":{"http://s.test/a":"http://s.test/b","http://s.test/z":"http://s.test/y"},)"
            R"("queue":[{"url":"http://s.test/l","depth":1,"requisite":false,"referer":"http://s.test/",)"
            R"("traversal_only":false,"seed":false}],"seen":["http://s.test/","http://s.test/l"],"bytes_downloaded":1200})");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".brinvalk-mirror.json.tmp"));
  auto back = load_state(dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, st);
}

// A state that cannot be written whole (a full disk; here a file size
// limit) keeps the previous state file and leaves no partial copy beside it
// to take what space is left.
TEST(MirrorState, AStateThatCannotBeWrittenLeavesNoPartialCopy) {
  TempDir dir;
  State small;
  small.seeds = {"http://s.test/"};
  ASSERT_TRUE(save_state(small, dir.path()));
  const auto before = test::read_file(dir.path() / ".brinvalk-mirror.json");
  State big = small;
  // Two thousand addresses of at least 20 characters come to over 40,000 bytes, well past the
  // 8192-byte limit set below.
  for (int i = 0; i < 2000; ++i) big.seen.push_back("http://s.test/page-" + std::to_string(i));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails with
  // an error that save_state can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise the
  // soft one again afterwards.
  rlimit limit = old;
  limit.rlim_cur = 8192;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto saved = save_state(big, dir.path());
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  // Checked after the limit and the handler are restored, so the test's own output is not subject
  // to them.
  EXPECT_FALSE(saved);
  EXPECT_EQ(test::read_file(dir.path() / ".brinvalk-mirror.json"), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".brinvalk-mirror.json.tmp"));
}

TEST(MirrorState, ReadingRules) {
  // The members shared by most cases. It leaves out bytes_downloaded, so the usable cases also
  // show that this member is optional.
  const std::string base = R"("finished":true,"seeds":[],"redirects":{},"queue":[],"seen":[])";
  struct Case {
    std::string text;
    bool usable;
  };
  // Unknown members and trailing white space are accepted. Another version, a repeated or missing
  // member, and text after the object are refused. Numbers must fit their field: a link value of
  // 256 is one past eight bits, a depth of 4294967296 is one past 32 bits, and a size may not be
  // negative.
  const std::vector<Case> cases = {
      {"{\"version\":1," + base + ",\"files\":[]}", true},
      {"{\"version\":1," + base + ",\"files\":[{\"url\":\"u\",\"path\":\"p\",\"kind\":\"css\"}],\"later\":[1]}\n ",
       true},
      {"{\"version\":1," + base + ",\"files\":[]}", true},
      {"{\"version\":2," + base + ",\"files\":[]}", false},
      {"", false},
      {"null", false},
      {"{\"version\":1," + base + ",\"files\":[]} x", false},
      {"{\"version\":1," + base + ",\"files\":[{\"url\":\"u\",\"path\":\"p\",\"kind\":\"html\",\"links\":[[\"x\",256]]}]}",
       false},
      {"{\"version\":1," + base + ",\"files\":[{\"url\":\"u\",\"path\":\"p\",\"kind\":\"html\",\"size\":-1}]}", false},
      {"{\"version\":1,\"finished\":true,\"seeds\":[],\"redirects\":{},\"seen\":[],\"files\":[],"
       "\"queue\":[{\"url\":\"u\",\"depth\":4294967296,\"requisite\":false}]}",
       false},
      {"{\"version\":1,\"version\":1," + base + ",\"files\":[]}", false},
      {"{\"version\":1," + base + "}", false},  // files missing
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TempDir dir;
    const std::string& text = cases[i].text;
    test::write_file(dir.path() / ".brinvalk-mirror.json", text);
    EXPECT_EQ(load_state(dir.path()).has_value(), cases[i].usable) << i << ": " << text;
  }
  {
    // A folder in place of the state file gives no state, just like unusable text.
    TempDir folder;
    std::filesystem::create_directories(folder.path() / ".brinvalk-mirror.json");
    EXPECT_FALSE(load_state(folder.path()));
  }
  TempDir dir;
  test::write_file(dir.path() / ".brinvalk-mirror.json",
                   "{\"version\":1,\"finished\":false,\"seeds\":[],\"redirects\":{},\"seen\":[],"
                   "\"files\":[{\"url\":\"u\",\"path\":\"p\",\"kind\":\"other\"}],"
                   "\"queue\":[{\"url\":\"q\",\"depth\":3,\"requisite\":true}]}");
  auto st = load_state(dir.path());
  ASSERT_TRUE(st);
  // Everything the text leaves out takes a default: zero for counts, false for flags, and empty or
  // unset for the rest.
  EXPECT_EQ(st->bytes_downloaded, 0u);
  EXPECT_EQ(st->files.at(0), (FileEntry{"u", "p", FileKind::Other, {}, {}, {}, {}, {}, 0, false, {}, false}));
  EXPECT_EQ(st->queue.at(0), (engine::Item{"q", 3, true, std::nullopt, false, false}));
}

}  // namespace
}  // namespace brinvalk::mirror

// Credentials stay out of the crawl file: blanked in its configuration,
// kept beside it in a private file, put back when it is opened.
#include "brinvalk/store/secrets.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The crawl file and its log, as a reader of the file would see them.
std::string file_bytes(const std::string& path) { return bytes_of(path) + bytes_of(path + "-wal"); }

TEST(Secrets, KeptBesideTheCrawlFileAndPutBackOnOpen) {
  const core::AuthConfig cases[] = {core::HttpAuth{"alice", "pw-7Hq2-secret"},
                                    core::CookieAuth{{{"session", "ck-9Zt4-secret"}, {"lang", "de"}}}};
  for (const auto& auth : cases) {
    TempDir dir;
    const std::string path = dir.file("crawl.brinvalk");
    auto config = core::default_crawl_config();
    config.auth = auth;
    ASSERT_TRUE((*CrawlStore::create(path, config))->close());
    EXPECT_EQ(file_bytes(path).find("-secret"), std::string::npos);
    EXPECT_NE(file_bytes(path).find(std::holds_alternative<core::HttpAuth>(auth) ? "alice" : "session"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(secrets_path(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(bytes_of(secrets_path(path)).find("-secret"), std::string::npos);

    auto opened = CrawlStore::open(path);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ((*opened)->config().auth, std::optional<core::AuthConfig>(auth));
    // A changed configuration goes the same way.
    auto changed = (*opened)->config();
    changed.max_depth = 3;
    ASSERT_TRUE((*opened)->update_config(changed));
    ASSERT_TRUE((*opened)->close());
    opened->reset();
    EXPECT_EQ(file_bytes(path).find("-secret"), std::string::npos);
    EXPECT_EQ((*CrawlStore::open(path))->config().auth, std::optional<core::AuthConfig>(auth));

    // Without the secrets file (a copy handed on) the crawl has no credentials.
    std::filesystem::remove(secrets_path(path));
    auto alone = CrawlStore::open(path);
    ASSERT_TRUE(alone);
    EXPECT_FALSE((*alone)->config().auth);
  }
}

TEST(Secrets, CredentialHeadersAndProxyCredentialsGoTheSameWay) {
  TempDir dir;
  const std::string path = dir.file("headers.brinvalk");
  auto config = core::default_crawl_config();
  config.headers = {{"Accept-Language", "de"}, {"Authorization", "Bearer tk-secret"}, {"X-Api-Key", "ak-secret"}};
  config.proxy = "http://proxyuser:px-secret@127.0.0.1:3128";
  ASSERT_TRUE((*CrawlStore::create(path, config))->close());
  EXPECT_EQ(file_bytes(path).find("-secret"), std::string::npos);
  EXPECT_NE(file_bytes(path).find("X-Api-Key"), std::string::npos);
  EXPECT_NE(bytes_of(secrets_path(path)).find("tk-secret"), std::string::npos);
  auto opened = CrawlStore::open(path);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->config().headers, config.headers);
  EXPECT_EQ((*opened)->config().proxy, config.proxy);
  opened->reset();

  // Without the file the credential headers are left out, not sent empty.
  std::filesystem::remove(secrets_path(path));
  auto alone = CrawlStore::open(path);
  ASSERT_TRUE(alone);
  EXPECT_EQ((*alone)->config().headers, (std::vector<core::StringPair>{{"Accept-Language", "de"}}));
  EXPECT_EQ((*alone)->config().proxy, std::optional<std::string>("http://127.0.0.1:3128"));
  alone->reset();

  // A secrets file of an earlier version holds the authentication alone.
  config = core::default_crawl_config();
  config.auth = core::HttpAuth{"dave", "pw-old-form"};
  const std::string older = dir.file("older.brinvalk");
  ASSERT_TRUE((*CrawlStore::create(older, config))->close());
  {
    std::ofstream out(secrets_path(older), std::ios::trunc);
    out << *core::json::to_compact(*config.auth);
  }
  EXPECT_EQ((*CrawlStore::open(older))->config().auth, config.auth);
}

TEST(Secrets, NoneWrittenWithoutThemAndOlderFilesKeepTheirs) {
  TempDir dir;
  const std::string path = dir.file("plain.brinvalk");
  auto config = core::default_crawl_config();
  config.auth = core::HttpAuth{"bob", ""};
  ASSERT_TRUE((*CrawlStore::create(path, config))->close());
  EXPECT_FALSE(std::filesystem::exists(secrets_path(path)));
  EXPECT_EQ((*CrawlStore::open(path))->config().auth, config.auth);

  // A file from before kept its credentials in the configuration.
  const std::string old = dir.file("old.brinvalk");
  ASSERT_TRUE((*CrawlStore::create(old, core::default_crawl_config()))->close());
  {
    auto store = *CrawlStore::open(old);
    ASSERT_TRUE(*store->claim_writer());
    auto with = store->config();
    with.auth = core::HttpAuth{"carol", "in-the-file"};
    ASSERT_TRUE(store->update_config(with));
    ASSERT_TRUE(store->close());
  }
  std::filesystem::remove(secrets_path(old));
  {
    auto conn = sqlite::Connection::open(old, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute("DELETE FROM meta WHERE key='secrets'"));
    ASSERT_TRUE(conn->execute(
        "UPDATE meta SET value=replace(value, '\"password\":\"\"', '\"password\":\"in-the-file\"') WHERE key='config'"));
  }
  EXPECT_EQ((*CrawlStore::open(old))->config().auth, std::optional<core::AuthConfig>(core::HttpAuth{"carol", "in-the-file"}));
}

}  // namespace

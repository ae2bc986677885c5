/*
 * Tests the blob codec, whose stored form is one codec byte, 1, followed by a raw deflate stream.
 * Blobs go through encode_blob and back, and zlib also reads the stream independently of the
 * decoder under test. Streams made by zlib, Zopfli and gzip get the codec byte put in front and
 * must decode as well. Other cases fix the error texts, the cap on inflated size and encoding from
 * several threads.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brinvalk/store/codec/blob.hpp"

using namespace brinvalk::store::codec;

namespace {

// Builds compressible, markup-like text by picking fragments with a seeded generator, so the same
// n and seed give the same text on each run. The last fragment is cut to make the length exactly
// n.
std::string sample_text(std::size_t n, unsigned seed = 1) {
  static const char* words[] = {"<a href=\"/docs/", "class=\"nav\"", "java.util.", "</td><td>",
                                "Returns the ", "element", " ", "\n", "{\"url\":"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % std::size(words)];
  s.resize(n);
  return s;
}

// Keeps the low byte of each generator value. Such bytes hardly compress, which exercises the case
// where deflate gains nothing.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Folds success and failure into one string, so a table of cases can expect either "ok" or an
// error message.
std::string decode_error(std::string_view blob) {
  auto r = decode_blob(blob);
  return r ? std::string("ok") : r.error().message;
}

// Raw deflate written by zlib at another level, for the "other encoder" cases.
std::string zlib_raw(std::string_view in, int level) {
  z_stream zs{};
  // Negative window bits select raw deflate, with no zlib header or checksum, and a 32 KiB window.
  // zlib_inflate must pass the same -15.
  deflateInit2(&zs, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream, as the bound depends on its settings. With that
  // much room a single Z_FINISH call ends the stream.
  std::string out(deflateBound(&zs, in.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// What zlib alone makes of a raw deflate stream.
std::string zlib_inflate(std::string_view in) {
  z_stream zs{};
  inflateInit2(&zs, -15);
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  // Runs until zlib reports something other than Z_OK. A cut-off stream ends the loop with
  // Z_BUF_ERROR instead of spinning, and the check below then fails.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // avail_out is what remains unused, so the difference is what this round produced; the last
    // round is usually a partly filled buffer.
    out.append(buf, sizeof buf - zs.avail_out);
  }
  inflateEnd(&zs);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

}  // namespace

TEST(Blob, RoundTripsEmptySmallAndLarge) {
  for (const std::string& in : {std::string(), std::string("x"), sample_text(1000),
                                sample_text(3'000'000, 7), random_bytes(200'000, 3)}) {
    auto blob = encode_blob(in);
    ASSERT_TRUE(blob);
    // Even empty input gives a non-empty blob, so an empty blob is never a valid encoding.
    ASSERT_FALSE(blob->empty());
    EXPECT_EQ(static_cast<unsigned char>((*blob)[0]), 1);
    auto back = decode_blob(*blob);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, in);
    EXPECT_EQ(zlib_inflate(std::string_view(*blob).substr(1)), in);  // any zlib reads the stored form
  }
}

TEST(Blob, DecodeFailuresAreTold) {
  auto good = *encode_blob(sample_text(50'000));
  // The byte after the codec is 0xff: its low bits mark a final block of type 3, which deflate
  // reserves, so decoding fails as corrupt and not as incomplete.
  std::string not_deflate = "\x01\xff\xff\xff\xff\xff\xff";
  struct Case {
    std::string blob;
    std::string expected;
  } cases[] = {
      {"", "unknown blob codec"},
      {std::string("\x00", 1) + good.substr(1), "unknown blob codec"},
      {"\x02" + good.substr(1), "unknown blob codec"},
      {"\x01", "incomplete deflate stream"},
      {good.substr(0, good.size() - 3), "incomplete deflate stream"},
      {good.substr(0, good.size() / 2), "incomplete deflate stream"},
      {not_deflate, "corrupt deflate stream"},
      {good + "trailing bytes", "ok"},
  };
  // Decoding stops at the final deflate block, which is why trailing bytes still give "ok". The
  // blob's size is printed to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.blob), c.expected) << c.blob.size();
}

TEST(Blob, InflatedSizeIsCapped) {
  auto blob = *encode_blob(std::string(100'000, 'a'));
  std::string out = "stale";
  // One byte under the real size fails and also clears the old "stale" content; a limit of exactly
  // 100,000 passes, so the cap is inclusive.
  auto st = decode_blob_into(blob, out, 99'999);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "out of memory");
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decode_blob_into(blob, out, 100'000));
  EXPECT_EQ(out.size(), 100'000u);
}

TEST(Blob, DecodesStreamsOfOtherEncoders) {
  const std::string in = sample_text(300'000, 11);

  // Level 0 produces stored blocks, while 6 and 9 produce compressed ones.
  for (int level : {0, 6, 9}) EXPECT_EQ(decode_blob("\x01" + zlib_raw(in, level)), in);

  const std::string small = in.substr(0, 40'000);
  ZopfliOptions opts;
  ZopfliInitOptions(&opts);
  opts.numiterations = 2;
  // Zopfli appends to the buffer it is given, so pointer and size must start at null and zero. The
  // result is malloc'ed and the caller frees it.
  unsigned char* z = nullptr;
  size_t zsize = 0;
  ZopfliCompress(&opts, ZOPFLI_FORMAT_DEFLATE,
                 reinterpret_cast<const unsigned char*>(small.data()), small.size(), &z, &zsize);
  std::string zopfli(reinterpret_cast<char*>(z), zsize);
  free(z);
  EXPECT_EQ(decode_blob("\x01" + zopfli), small);

  // GNU gzip: a 10-byte header (no name with -n from a pipe) and an 8-byte trailer.
  char dir[] = "/tmp/blob-gzip-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string src = std::string(dir) + "/in";
  std::FILE* f = std::fopen(src.c_str(), "wb");
  std::fwrite(in.data(), 1, in.size(), f);
  // Closing flushes the buffered data, which gzip reads next by path.
  std::fclose(f);
  std::string cmd = "gzip -9 -n -c < " + src + " > " + src + ".gz";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string gz;
  f = std::fopen((src + ".gz").c_str(), "rb");
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) gz.append(buf, n);
  std::fclose(f);
  std::system(("rm -rf " + std::string(dir)).c_str());
  // Keeps the unsigned gz.size() - 18 below from wrapping. A 1,000-byte file would leave 982 bytes
  // of deflate, starting at offset 10.
  ASSERT_GT(gz.size(), 18u);
  EXPECT_EQ(decode_blob("\x01" + gz.substr(10, gz.size() - 18)), in);
}

TEST(Blob, EncodesOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // Each thread writes only its own element of failures, so no lock is needed, and the main
    // thread reads them after the joins. With i below 40 the seeds t * 100 + i never repeat across
    // threads.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 40; ++i) {
        std::string in = sample_text(1000 + 997 * i, t * 100 + i);
        auto blob = encode_blob(in);
        if (!blob || decode_blob(*blob) != in) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// Tables, sizes, durations, CSV lines and the progress line.
#include <gtest/gtest.h>

#include "util/format.hpp"
#include "util/progress.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::test {
namespace {

using util::format_table_row;
using util::table_lines;

TEST(TextTable, AlignsAndTrims) {
  auto t = util::new_table({"Crawl", "Pages"});
  util::table_right_align(t, 1);
  util::table_right_align(t, 7);  // past the last column: nothing
  util::table_add_row(t, {"shop", "12"});
  EXPECT_EQ(table_lines(t, 70), (std::vector<std::string>{"Crawl  Pages", "shop      12"}));
  auto ragged = util::new_table({"A", "B", "C"});
  util::table_add_row(ragged, {"abcdef", "x\ty"});  // short row: C empty, no trailing blanks
  util::table_add_row(ragged, {"abc", "", "z", "dropped"});
  EXPECT_EQ(table_lines(ragged, std::nullopt),
            (std::vector<std::string>{"A       B    C", "abcdef  x y", "abc          z"}));
  EXPECT_EQ(table_lines(util::new_table({"Only"}), 10), (std::vector<std::string>{"Only"}));
}

TEST(TextTable, WholeCellsWithoutAWidthAndTheWidestNarrowedToFitOne) {
  const std::string url = "https://example.test/" + std::string(120, 'a');
  auto t = util::new_table({"URL", "Status", "Title"});
  util::table_add_row(t, {url, "200", "A title of some length"});
  // A pipe or a file: nothing is cut.
  EXPECT_EQ(table_lines(t, std::nullopt)[1], url + "  200     A title of some length");
  // A cell past 110 characters runs past its column instead of widening it
  // for every other line.
  const std::string huge(5000, 'x');
  util::table_add_row(t, {"https://example.test/", "200", huge});
  util::table_add_row(t, {"https://example.test/b", "404", "Gone"});
  auto whole = table_lines(t, std::nullopt);
  EXPECT_EQ(whole[1], url + "  200     A title of some length");
  EXPECT_EQ(whole[2], "https://example.test/" + std::string(89, ' ') + "  200     " + huge);
  EXPECT_EQ(whole[3], "https://example.test/b" + std::string(88, ' ') + "  404     Gone");
  t.rows.resize(1);
  // A terminal of 60 columns: the URL gives way first, the title later, and a
  // column keeps its header's width and at least 8 characters.
  auto fitted = table_lines(t, 60);
  EXPECT_EQ(fitted[1], url.substr(0, 27) + "\u2026  200     A title of some length");
  auto narrow = table_lines(t, 30);
  EXPECT_EQ(narrow[1], "https://e\u2026  200     A title o\u2026");
  // Too narrow for even the floors: the floors stand.
  EXPECT_EQ(table_lines(t, 5)[0], "URL       Status  Title");
}

TEST(TextTable, RowLayout) {
  EXPECT_EQ(format_table_row({4, 6}, {false, false}, {"id", "name"}), "id    name");
  EXPECT_EQ(format_table_row({3, 5}, {false, true}, {"a", "12"}), "a       12");
  EXPECT_EQ(format_table_row({3, 5}, {false, false}, {"a", ""}), "a");
  EXPECT_EQ(format_table_row({2, 1}, {false, false}, {"é", "x"}), "é   x");
  EXPECT_EQ(format_table_row({}, {}, {}), "");
}

TEST(Formats, SizesAndDurations) {
  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  for (auto [bytes, text] : {Size{0, "0 B"}, Size{1023, "1023 B"}, Size{1024, "1.0 KB"}, Size{1280, "1.2 KB"},
                             Size{1536, "1.5 KB"}, Size{1048576, "1.0 MB"}, Size{1ull << 40, "1.0 TB"},
                             Size{1ull << 50, "1024.0 TB"}})
    EXPECT_EQ(format_size(bytes), text) << bytes;
  struct Dur {
    double secs;
    const char* text;
  };
  for (auto [secs, text] : {Dur{0, "0.0s"}, Dur{42.5, "42.5s"}, Dur{59.97, "60.0s"}, Dur{-1.5, "-1.5s"},
                            Dur{65, "1m05s"}, Dur{3599, "59m59s"}, Dur{3600, "1h00m00s"}, Dur{100000, "27h46m40s"}})
    EXPECT_EQ(format_duration(secs), text) << secs;
}

TEST(Formats, CsvLines) {
  EXPECT_EQ(util::csv_line({"a", "", "b,c", "say \"hi\"", "two\nlines"}),
            "a,,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\"\n");
  EXPECT_EQ(util::csv_line({}), "\n");
}

struct FakeStderr {
  std::string text;
  Progress::Clock::time_point now{};
  Progress make(bool tty, bool enabled = true) {
    return Progress(enabled, tty, [this](std::string_view t) { text += t; }, [this] { return now; });
  }
};

TEST(ProgressLine, LineModeWritesAtMostEveryTwoSeconds) {
  FakeStderr fake;
  auto p = fake.make(false);
  p.update("a");
  fake.now += std::chrono::milliseconds(400);
  p.update("b");
  fake.now += std::chrono::milliseconds(500);
  p.update("c");
  EXPECT_EQ(fake.text, "a\n");
  fake.now += std::chrono::milliseconds(1100);  // 2.0 s after "a"
  p.update("d");
  p.print_line("note");
  fake.now += std::chrono::seconds(1);
  p.update("e");
  p.clear_line();
  EXPECT_EQ(fake.text, "a\nd\nnote\n");
}

TEST(ProgressLine, MessagesMoreOftenThanTheLinesDoNotHoldThemBack) {
  FakeStderr fake;
  auto p = fake.make(false);
  std::string want;
  for (int i = 0; i < 4; ++i) {
    p.update("line " + std::to_string(i));
    fake.now += std::chrono::milliseconds(1500);
    p.print_line("warn " + std::to_string(i));
    fake.now += std::chrono::milliseconds(500);
    want += "line " + std::to_string(i) + "\nwarn " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(fake.text, want);
}

TEST(ProgressLine, TerminalRewritesOneLine) {
  FakeStderr fake;
  {
    auto p = fake.make(true);
    p.update("one");
    p.update("two");
    p.print_line("message");
    p.clear_line();  // nothing shown: nothing written
    p.update("three");
  }  // dropped: the live line is erased
  EXPECT_EQ(fake.text, "\r\x1b[2Kone\r\x1b[2Ktwo\r\x1b[2Kmessage\n\r\x1b[2Kthree\r\x1b[2K");
}

TEST(ProgressLine, QuietWritesNothing) {
  FakeStderr fake;
  auto p = fake.make(true, false);
  p.update("x");
  p.print_line("y");
  p.clear_line();
  EXPECT_EQ(fake.text, "");
}

}  // namespace
}  // namespace brinvalk::cli::test

// Tables, sizes, durations, CSV lines and the progress line.
#include <gtest/gtest.h>

#include "util/format.hpp"
#include "util/progress.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::test {
namespace {

using util::format_table_row;
using util::table_lines;

// A column is as wide as its widest cell or header, with two blanks between columns. So 'shop' is
// filled to the 5 of 'Crawl', 2 blanks follow, and '12' is filled on its left to the 5 of 'Pages':
// six blanks in a row.
TEST(TextTable, AlignsAndTrims) {
  auto t = util::new_table({"Crawl", "Pages"});
  util::table_right_align(t, 1);
  util::table_right_align(t, 7);  // past the last column: nothing
  util::table_add_row(t, {"shop", "12"});
  EXPECT_EQ(table_lines(t, 70), (std::vector<std::string>{"Crawl  Pages", "shop      12"}));
  // A tab in a cell becomes one blank, while a tab in a header stays and counts as one character.
  auto ragged = util::new_table({"A", "B\tb", "C"});
  util::table_add_row(ragged, {"abcdef", "x\ty"});  // short row: C empty, no trailing blanks
  util::table_add_row(ragged, {"abc", "", "z", "dropped"});
  EXPECT_EQ(table_lines(ragged, 70), (std::vector<std::string>{"A       B\tb  C", "abcdef  x y", "abc          z"}));
  EXPECT_EQ(table_lines(util::new_table({"Only"}), 10), (std::vector<std::string>{"Only"}));
  auto last = util::new_table({"Name", "Count"});
  util::table_right_align(last, 1);
  util::table_add_row(last, {"a", "7"});
  EXPECT_EQ(table_lines(last, 10)[1], "a         7");
}

TEST(TextTable, CellsOverTheLimitAreCutInCharacters) {
  auto t = util::new_table({"Header longer than ten", "B"});
  // Eleven characters at a limit of ten become nine plus the ellipsis; exactly ten pass whole. The
  // header makes the column 22 wide, so 12 blanks of filling and 2 between columns follow.
  util::table_add_row(t, {std::string(11, 'a'), std::string(10, 'b')});
  util::table_add_row(t, {"\u00e9t\u00e9\u00e9t\u00e9", "x"});  // six letters, ten bytes
  auto lines = table_lines(t, 10);
  EXPECT_EQ(lines[0], "Header longer than ten  B");  // headers are never cut
  EXPECT_EQ(lines[1], std::string(9, 'a') + "\u2026" + std::string(14, ' ') + std::string(10, 'b'));
  EXPECT_EQ(lines[2], "\u00e9t\u00e9\u00e9t\u00e9" + std::string(18, ' ') + "x");
  auto zero = util::new_table({"A", "B"});
  // At limit zero a cell with text shrinks to the ellipsis alone, but an empty cell gets no mark.
  util::table_add_row(zero, {"abc", ""});
  EXPECT_EQ(table_lines(zero, 0), (std::vector<std::string>{"A  B", "\u2026"}));
}

TEST(TextTable, RowLayout) {
  EXPECT_EQ(format_table_row({4, 6}, {false, false}, {"id", "name"}), "id    name");
  EXPECT_EQ(format_table_row({3, 5}, {false, true}, {"a", "12"}), "a       12");
  EXPECT_EQ(format_table_row({3, 5}, {false, false}, {"a", ""}), "a");
  // Filling counts characters: 'é' is two bytes but still gets one blank to reach width 2.
  EXPECT_EQ(format_table_row({2, 1}, {false, false}, {"é", "x"}), "é   x");
  EXPECT_EQ(format_table_row({}, {}, {}), "");
}

TEST(Formats, SizesAndDurations) {
  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  // TB is the last unit, so 2^50 stays 1024.0 TB. 1280 / 1024 is 1.25, a tie that prints as 1.2.
  for (auto [bytes, text] : {Size{0, "0 B"}, Size{1023, "1023 B"}, Size{1024, "1.0 KB"}, Size{1280, "1.2 KB"},
                             Size{1536, "1.5 KB"}, Size{1048576, "1.0 MB"}, Size{1ull << 40, "1.0 TB"},
                             Size{1ull << 50, "1024.0 TB"}})
    EXPECT_EQ(format_size(bytes), text) << bytes;
  struct Dur {
    double secs;
    const char* text;
  };
  // The form is chosen before rounding: 59.97 is under a minute, so it gives 60.0s and not 1m00s.
  // 100000 is 27 * 3600 + 46 * 60 + 40.
  for (auto [secs, text] : {Dur{0, "0.0s"}, Dur{42.5, "42.5s"}, Dur{59.97, "60.0s"}, Dur{-1.5, "-1.5s"},
                            Dur{65, "1m05s"}, Dur{3599, "59m59s"}, Dur{3600, "1h00m00s"}, Dur{100000, "27h46m40s"}})
    EXPECT_EQ(format_duration(secs), text) << secs;
}

TEST(Formats, CsvLines) {
  EXPECT_EQ(util::csv_line({"a", "", "b,c", "say \"hi\"", "two\nlines"}),
            "a,,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\"\n");
  EXPECT_EQ(util::csv_line({}), "\n");
}

// The closures given to Progress hold this object's address, so declare it before the Progress and
// let it live longer. Time stands still unless a test adds to `now`.
struct FakeStderr {
  std::string text;
  Progress::Clock::time_point now{};
  Progress make(bool tty, bool enabled = true) {
    return Progress(enabled, tty, [this](std::string_view t) { text += t; }, [this] { return now; });
  }
};

// Updates inside the interval are dropped, not kept for later: 'b' at 0.4 s and 'c' at 0.9 s never
// appear, and clear_line does not bring out 'e'. Messages go out at once.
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

TEST(ProgressLine, AMessageLinePushesTheNextProgressLineTwoSecondsOn) {
  FakeStderr fake;
  auto p = fake.make(false);
  p.update("a");
  fake.now += std::chrono::milliseconds(1500);
  p.print_line("note");
  fake.now += std::chrono::milliseconds(1000);  // 2.5 s after "a", 1 s after the note
  p.update("b");
  fake.now += std::chrono::milliseconds(1000);  // 2 s after the note
  p.update("c");
  EXPECT_EQ(fake.text, "a\nnote\nc\n");
}

// The expected bytes show that a carriage return and an erase-line sequence come before each text,
// and that only a message ends in a newline. The inner block ends the Progress before the check,
// so the erase on destruction is seen too.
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

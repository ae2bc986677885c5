// Segmentation through ICU's break iterators until core's own UAX #29
// segmenter lands (ICU groups CJK and Thai words by dictionary, which plain
// UAX #29 does not).
#include "measures/segments.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <new>

namespace brinvalk::parse {
namespace {

// Cuts the text at the iterator's boundaries. The results are views into text, so it must outlive
// them. Boundaries are byte offsets because the iterator reads the UTF-8 directly: for words, "ab
// cd" has them at 0, 2, 3 and 5, giving three segments, the middle one the space.
std::vector<std::string_view> segments(std::string_view text, icu::BreakIterator& it) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), std::int64_t(text.size()), &status);
  if (U_FAILURE(status)) throw std::bad_alloc();
  it.setText(ut, status);
  std::int32_t start = it.first();
  for (std::int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next())
    out.push_back(text.substr(std::size_t(start), std::size_t(end - start)));
  utext_close(ut);
  return out;
}

// Break iterators carry their text and position, so each thread makes its own, one per kind on
// first use, and keeps it until the thread ends. The next call for that kind moves the same
// iterator.
icu::BreakIterator& thread_iterator(bool words) {
  thread_local std::unique_ptr<icu::BreakIterator> word_it, sentence_it;
  auto& slot = words ? word_it : sentence_it;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
                     : icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !slot) throw std::bad_alloc();
  }
  return *slot;
}

}  // namespace

std::vector<std::string_view> word_segments(std::string_view text) { return segments(text, thread_iterator(true)); }
std::vector<std::string_view> sentence_segments(std::string_view text) {
  return segments(text, thread_iterator(false));
}

}  // namespace brinvalk::parse

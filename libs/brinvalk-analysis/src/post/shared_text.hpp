#pragma once
// The word helpers the post-crawl code shares with keyword grading, under the
// names the post-crawl code uses.
#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/stop_words.hpp"
#include "brinvalk/analysis/text.hpp"

namespace brinvalk::analysis {

using StopWordSet = stop_words::WordSet;
using stop_words::stopword_language;
using stop_words::stopwords_for;
using keyword::text_terms;

}  // namespace brinvalk::analysis

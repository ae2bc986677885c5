#pragma once
// The fixed regular expressions of the rules, compiled once on first use and
// shared read-only by every thread.
#include <re2/re2.h>

namespace brinvalk::analysis::patterns {

const re2::RE2& title();                 // group 1: the title's inner HTML
const re2::RE2& h1();                    // group 1: the heading's inner HTML
const re2::RE2& meta_link_tag();         // a whole meta or link tag
const re2::RE2& img_tag();               // a whole img tag
const re2::RE2& base_tag();              // a whole base tag
const re2::RE2& attribute();             // group 1 the name; 2, 3 or 4 the value

}  // namespace brinvalk::analysis::patterns

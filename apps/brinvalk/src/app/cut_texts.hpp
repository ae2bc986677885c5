#pragma once
// Finds texts a person would see only in part: labels, buttons and tab-bar
// tabs wider than their widget, wrapped labels taller than their widget, a
// text that its parent or a scroll area that cannot scroll that way clips,
// and texts drawn over a sibling's. Screenshot mode reports them for every
// language, so a longer translation that no longer fits is seen before a
// user sees it.
#include <string>
#include <vector>

class QWidget;

namespace brinvalk::desktop::app {

struct CutText {
  std::string where;  // object names from the window down, "/"-joined; a class name stands in for none
  std::string text;
  int needed = 0;  // px
  int room = 0;    // px
  // Empty for a width; "high" for a wrapped text's height; "clipped by <where>"
  // (the text's extent and its shown part along the side it loses most);
  // "over <where>" (the sibling drawn over it; room the width it keeps clear).
  std::string how;
};

// Every shown widget under `root` (`root` included) and in its shown dialogs.
std::vector<CutText> find_cut_texts(QWidget* root);

// "cut <where> needs <n> has <m>[ <how>]: <text>", the text on one line.
std::string cut_text_line(const CutText& cut);

// Every text a shown widget under `root` puts on screen: labels, buttons,
// tab bars and tab strips, placeholders and the headers of tables. The
// screenshot mode lists them, so a test can tell a text left in another
// language.
struct ShownText {
  std::string where;
  std::string text;
};
std::vector<ShownText> find_shown_texts(QWidget* root);

// "text <where>: <text>", the text on one line.
std::string shown_text_line(const ShownText& shown);

}  // namespace brinvalk::desktop::app

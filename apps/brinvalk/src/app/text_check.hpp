#pragma once
// What a screenshot walk checks in every visible text: a label or button too
// narrow for its one-line text (cut), a catalogue key shown as text (the form
// a missing translation takes) and a placeholder left unfilled. Table cells
// elide by design and are not checked.
#include <QWidget>
#include <string>
#include <vector>

namespace brinvalk::desktop::app {

struct TextProblem {
  enum class Kind { Cut, Key, Placeholder };
  Kind kind;
  std::string widget;  // class and object name
  std::string text;
};

std::string_view text_problem_name(TextProblem::Kind kind);  // "cut", "key", "placeholder"

// The problems of `root` and its visible descendants, in widget order.
std::vector<TextProblem> visible_text_problems(QWidget* root);

}  // namespace brinvalk::desktop::app

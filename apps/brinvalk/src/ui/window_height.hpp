#pragma once
// Keeps a window of fixed width as tall as its wrapped texts need at that
// width. Qt sizes a window from its layout's size hint, which guesses a
// wrapped label's width, so a dialog whose hints wrap, or that shows an
// error line later, draws its rows over one another.
class QWidget;

namespace brinvalk::desktop::ui {

// From now on, each time `window`'s layout changes.
void follow_height_for_width(QWidget* window);

}  // namespace brinvalk::desktop::ui

#pragma once
// A test-only window with every shared widget, in the theme applied now.
#include <QWidget>

namespace brinvalk::desktop::app::testing {

// 760 px wide; fixed texts and states, so its shots compare with goldens.
QWidget* widget_gallery();

}  // namespace brinvalk::desktop::app::testing

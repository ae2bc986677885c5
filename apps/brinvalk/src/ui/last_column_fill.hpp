#pragma once
// The last column of a table takes the width the others leave free, and
// never less than its own: a narrow table scrolls instead of squeezing it.
// Qt's stretched last section does neither reliably: it shrinks the column
// to nothing, or keeps a width the table has long given back.
class QTableView;

namespace brinvalk::desktop::ui {

void fill_last_column(QTableView* table);
// After the caller set the last column's own width (a fit to its contents).
void refit_last_column(QTableView* table);

}  // namespace brinvalk::desktop::ui

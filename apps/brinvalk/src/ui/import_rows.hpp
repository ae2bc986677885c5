#pragma once
// Two rows of the data-import dialog's summary.
#include <QString>
#include <QWidget>

namespace brinvalk::desktop::screens::crawl::import {

// The label in a 260-pixel box in the secondary text colour, then the value.
QWidget* summary_row(const QString& label, QWidget* value, QWidget* parent = nullptr);
// The line shown while no URL column is chosen.
QWidget* no_url_column_notice(QWidget* parent = nullptr);

}  // namespace brinvalk::desktop::screens::crawl::import

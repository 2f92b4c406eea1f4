#pragma once

#include <QStyledItemDelegate>

// Draws a cell of the log grid as wrapping text, vertically centred, with a small margin, so
// that a two-line message shows both lines. Rows share one height, set by the grid, which keeps
// a long log quick to scroll.
class LogCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit LogCellDelegate(QObject* parent = nullptr);

    // The row height that fits two lines of `font` with the cell margins.
    static int RowHeight(const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

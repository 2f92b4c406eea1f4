#include "ui/widgets/LogCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

namespace {
constexpr QMargins CellMargins{4, 2, 4, 2};
constexpr int VisibleLines = 2;
} // namespace

LogCellDelegate::LogCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

int LogCellDelegate::RowHeight(const QFont& font) {
    // Measured on Latin and Japanese text alike: the fallback font of the Japanese texts has
    // taller lines than most Latin fonts.
    const QRect twoLines = QFontMetrics(font).boundingRect(
        QRect(0, 0, 10000, 10000), Qt::TextWordWrap, QStringLiteral("Ag\n日本語"));
    return std::max(VisibleLines * QFontMetrics(font).lineSpacing(), twoLines.height()) +
           CellMargins.top() + CellMargins.bottom();
}

void LogCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    const QString text = background.text;
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(option.rect);
    // Robocopy's lines end in CR LF; the CR alone would draw as a box.
    QString shown = text;
    shown.remove(u'\r');
    const QRect area = option.rect.marginsRemoved(CellMargins);
    // Centred when it fits; otherwise from the top, so that the first lines show whole.
    const QRect needed = painter->fontMetrics().boundingRect(area, Qt::TextWordWrap, shown);
    const Qt::Alignment vertical =
        needed.height() <= area.height() ? Qt::AlignVCenter : Qt::AlignTop;
    painter->drawText(area, Qt::AlignLeft | vertical | Qt::TextWordWrap, shown);
    painter->restore();
}

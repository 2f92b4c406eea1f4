/*
 * Paints each row of the job list and reports its height, reading everything from the model's
 * roles and keeping no state of its own. Painting and measuring both take their fonts from
 * FontsFor and both ask NextRunText whether the third line exists, so the height reserved and the
 * lines drawn agree. A change to the fonts, the margins or the order of lines has to be made in
 * both. IsNextRunWarning only chooses the colour of that third line.
 */
#include "ui/widgets/JobListDelegate.h"

#include "core/model/JobListModel.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "ui/widgets/Look.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>

namespace {
constexpr int Margin = 5;
// Gap between the status and the next-run line; it counts only when that line is there.
constexpr int NextRunTopMargin = 3;
} // namespace

JobListDelegate::JobListDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

// The name keeps the size of the base font, while the other two lines have fixed pixel sizes and
// stay the same when the base size changes.
JobListDelegate::Fonts JobListDelegate::FontsFor(const QFont& base) {
    Fonts fonts{base, base, base};
    fonts.Name.setBold(true);
    fonts.Status.setPixelSize(12);
    fonts.NextRun.setPixelSize(13);
    fonts.NextRun.setWeight(QFont::DemiBold);
    return fonts;
}

// True in the same two cases in which NextRunText returns a warning instead of a time, so the two
// conditions must change together.
bool JobListDelegate::IsNextRunWarning(const QModelIndex& index) {
    return (index.data(JobListModel::IsEnabledRole).toBool() &&
            index.data(JobListModel::IsScheduleUnusableRole).toBool()) ||
           !index.data(JobListModel::AttentionReasonRole).toString().isEmpty();
}

// The order of the checks sets the priority: an unusable schedule that is on hides an attention
// reason, and a reason hides the time. The reason is tested before the enabled flag, so a job
// whose schedule is off still shows it.
QString JobListDelegate::NextRunText(const QModelIndex& index) {
    const bool isEnabled = index.data(JobListModel::IsEnabledRole).toBool();
    if (isEnabled && index.data(JobListModel::IsScheduleUnusableRole).toBool()) {
        return AppStrings::LblScheduleUnusable();
    }
    const QString attention = index.data(JobListModel::AttentionReasonRole).toString();
    if (!attention.isEmpty()) {
        return attention;
    }
    if (!isEnabled) {
        return {};
    }
    // An invalid time means no run is known yet, and the empty text removes the line from both the
    // drawing and the height.
    const QDateTime next = index.data(JobListModel::NextRunTimeRole).toDateTime();
    if (!next.isValid()) {
        return {};
    }
    return CompositeFormat::Format(u"⏰ {0}", {next.toString(u"yyyy/MM/dd HH:mm")});
}

void JobListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The style draws the background and selection from a copy whose text is emptied; with the
    // text left in, it would appear beneath the three lines drawn below.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const Fonts fonts = FontsFor(option.font);
    const QRect area = option.rect.adjusted(Margin, Margin, -Margin, -Margin);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    int top = area.top();
    const QFontMetrics nameMetrics(fonts.Name);
    painter->setFont(fonts.Name);
    painter->setPen(text);
    painter->drawText(QRect(area.left(), top, area.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(JobListModel::NameRole).toString(),
                                             Qt::ElideRight, area.width()));
    top += nameMetrics.height();

    const QFontMetrics statusMetrics(fonts.Status);
    painter->setFont(fonts.Status);
    painter->setPen(selected ? text : Look::GreyText);
    painter->drawText(QRect(area.left(), top, area.width(), statusMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      statusMetrics.elidedText(index.data(JobListModel::StatusRole).toString(),
                                               Qt::ElideRight, area.width()));
    top += statusMetrics.height();

    const QString nextRun = NextRunText(index);
    if (!nextRun.isEmpty()) {
        const QFontMetrics nextRunMetrics(fonts.NextRun);
        painter->setFont(fonts.NextRun);
        // Unlike the two lines above, this one keeps its own colour when the row is selected.
        painter->setPen(IsNextRunWarning(index) ? Look::WarningText : Look::NextRunText);
        painter->drawText(
            QRect(area.left(), top + NextRunTopMargin, area.width(), nextRunMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            nextRunMetrics.elidedText(nextRun, Qt::ElideRight, area.width()));
    }
    painter->restore();
}

QSize JobListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const Fonts fonts = FontsFor(option.font);
    // With line heights of 20, 15 and 17, a row is 10 + 20 + 15 = 45 pixels high, or 45 + 3 + 17 =
    // 65 with a next-run line.
    int height =
        2 * Margin + QFontMetrics(fonts.Name).height() + QFontMetrics(fonts.Status).height();
    if (!NextRunText(index).isEmpty()) {
        height += NextRunTopMargin + QFontMetrics(fonts.NextRun).height();
    }
    return {option.rect.width(), height};
}

#pragma once

#include <QStyledItemDelegate>

// Draws a job of the list: its name in bold, cut with an ellipsis; its status in small grey
// text; and, while its schedule is on, a next-run line: that run's time once it is known, or a
// warning when the schedule will never run.
class JobListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit JobListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // "⏰ yyyy/MM/dd HH:mm", or the LblScheduleUnusable warning; empty when the job has no
    // next-run line.
    static QString NextRunText(const QModelIndex& index);
    // The next-run line is the warning.
    static bool IsNextRunWarning(const QModelIndex& index);

private:
    struct Fonts {
        QFont Name;
        QFont Status;
        QFont NextRun;
    };
    static Fonts FontsFor(const QFont& base);
};

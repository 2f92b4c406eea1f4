#pragma once

#include <QStyledItemDelegate>

// Draws a job of the list: its name in bold, cut with an ellipsis; its status in small grey
// text; and, while its schedule is on and a next run is known, that run's time.
class JobListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit JobListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // "⏰ yyyy/MM/dd HH:mm"; empty when the job has no next-run line.
    static QString NextRunText(const QModelIndex& index);

private:
    struct Fonts {
        QFont Name;
        QFont Status;
        QFont NextRun;
    };
    static Fonts FontsFor(const QFont& base);
};

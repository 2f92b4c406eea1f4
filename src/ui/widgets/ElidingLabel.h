#pragma once

#include <QLabel>

// A label of one line that never asks for more width than it is given: a text too long for it
// is cut in the middle with an ellipsis, which keeps both the start of a progress line and the
// file name at its end, and line breaks show as blanks. Its text is always plain text, so that
// names and paths show as they are written.
class ElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as it is drawn at the label's current width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextArea() const;
};

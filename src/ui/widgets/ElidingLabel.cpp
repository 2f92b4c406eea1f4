/*
 * Draws a label's text itself, so that the cut is worked out from the current width at each paint
 * while text() keeps the full string.
 */
#include "ui/widgets/ElidingLabel.h"

#include <QPainter>
#include <QStyle>

namespace {
// CR LF goes first so that the pair becomes one blank, "a\r\nb" giving "a b"; the loop alone would
// leave two.
QString OnOneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar lineEnd : {QChar(u'\r'), QChar(u'\n'), QChar(QChar::LineSeparator),
                                QChar(QChar::ParagraphSeparator)}) {
        text.replace(lineEnd, u' ');
    }
    return text;
}
} // namespace

ElidingLabel::ElidingLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize ElidingLabel::sizeHint() const {
    return minimumSizeHint();
}

// The width is that of one ellipsis plus margins, whatever the text, so a long text never holds a
// layout open.
QSize ElidingLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QRect ElidingLabel::TextArea() const {
    return contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
}

QString ElidingLabel::ShownText() const {
    return fontMetrics().elidedText(OnOneLine(text()), Qt::ElideMiddle, TextArea().width());
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, TextArea(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

#pragma once

#include <QByteArray>
#include <QString>

// The body of a Slack incoming-webhook request.
class SlackPayload {
public:
    const QString& text() const { return _text; }
    void SetText(const QString& value) { _text = value; }

    // A compact JSON object with the single member "text", in pure ASCII (every other character
    // as a \u escape); a null text is written as null.
    QByteArray ToJson() const;

private:
    QString _text = QStringLiteral("");
};

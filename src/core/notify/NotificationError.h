#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A channel could not deliver a notification. The message is a user-facing sentence in the UI
// language that never contains the topic or the webhook address.
class NotificationError : public std::exception {
public:
    explicit NotificationError(QString message)
        : _message(std::move(message))
        , _utf8(_message.toUtf8()) {}

    const QString& Message() const { return _message; }
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

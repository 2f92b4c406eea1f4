#pragma once

#include <QByteArray>
#include <QIODevice>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// A POST that the server receives at most once. Qt's network stack sends a request again by
// itself when its connection closes before the answer, and on a redirect; the server (or a
// proxy) may have acted on the first one already, so the body refuses to be read a second time,
// and the reply ends with QNetworkReply::ContentReSendError instead. Redirects are therefore not
// followed: the caller posts anew to a redirect's target.
class SendOncePost : public QIODevice {
public:
    // Starts the request; the body belongs to the reply.
    static QNetworkReply* Start(QNetworkAccessManager& network, QNetworkRequest request,
                                QByteArray body);

    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    // Starts the body again only while none of it has been read.
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    explicit SendOncePost(QByteArray body);

    const QByteArray _body;
    qint64 _position = 0;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A plain HTTP/1.1 server on 127.0.0.1 that records every request and answers each with the
// status configured for the start of its path (200 by default), a redirect, or never, or reads
// it and closes the connection without an answer.
class RecordingHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray Method;
        // The request target exactly as sent: path and query, still percent-encoded.
        QByteArray Target;
        QByteArray ContentType;
        QByteArray Body;
        // Header names in lower case.
        QMap<QByteArray, QByteArray> Headers;
    };

    static constexpr int NeverAnswer = 0;
    static constexpr int CloseWithoutAnswer = -1;

    explicit RecordingHttpServer(QObject* parent = nullptr);

    // The server's address ending in a slash, e.g. "http://127.0.0.1:40123/".
    QString BaseAddress() const;
    QUrl Address(const QString& path) const;
    // Requests whose target begins with `pathPrefix` get `status` (NeverAnswer: no answer;
    // CloseWithoutAnswer: the connection is closed once the request is read).
    void SetAnswer(const QByteArray& pathPrefix, int status);
    // Requests whose target begins with `pathPrefix` get the redirect `status` to `location`.
    void SetRedirect(const QByteArray& pathPrefix, int status, const QByteArray& location);

    const QList<Request>& Requests() const { return _requests; }

Q_SIGNALS:
    void RequestReceived();

private:
    void Accept();
    void Read(QTcpSocket* socket);
    struct Answer {
        int Status = 200;
        QByteArray Location;
    };

    Answer AnswerFor(const QByteArray& target) const;

    QTcpServer _server;
    QMap<QByteArray, Answer> _answers;
    QList<Request> _requests;
    QMap<QTcpSocket*, QByteArray> _buffers;
};

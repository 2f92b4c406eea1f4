/*
 * Listens on a free loopback port and turns what arrives on its connections into recorded
 * requests. Accept ties each new socket to Read, which gathers bytes in that socket's buffer until
 * a request is complete, records it and answers as AnswerFor decides. The answer is looked up at
 * that moment, so it must be configured before the request arrives. All of this runs on signals,
 * so the thread's event loop has to turn for anything to be received.
 */
#include "RecordingHttpServer.h"

#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;

RecordingHttpServer::RecordingHttpServer(QObject* parent)
    : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, &RecordingHttpServer::Accept);
    if (!_server.listen(QHostAddress::LocalHost)) {
        qFatal("The test server cannot listen on 127.0.0.1");
    }
}

QString RecordingHttpServer::BaseAddress() const {
    return u"http://127.0.0.1:%1/"_s.arg(_server.serverPort());
}

QUrl RecordingHttpServer::Address(const QString& path) const {
    return QUrl(BaseAddress() + path);
}

// The map holds one answer per prefix: a later call for the same prefix, here or in SetRedirect,
// replaces status and location together.
void RecordingHttpServer::SetAnswer(const QByteArray& pathPrefix, int status) {
    _answers.insert(pathPrefix, Answer{.Status = status, .Location = {}});
}

void RecordingHttpServer::SetRedirect(const QByteArray& pathPrefix, int status,
                                      const QByteArray& location) {
    _answers.insert(pathPrefix, Answer{.Status = status, .Location = location});
}

void RecordingHttpServer::Accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void RecordingHttpServer::Read(QTcpSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    // One read can bring part of a request or several at once, so the loop takes out whole
    // requests until the rest is incomplete.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.Method = requestLine.value(0);
        request.Target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.Headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
            }
        }
        const qsizetype length = request.Headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With headerEnd 40 and a body of 10, 54 bytes are
        // needed; until then the buffer stays untouched and the next read parses the head again.
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.Body = buffer.mid(headerEnd + 4, length);
        request.ContentType = request.Headers.value("content-type");
        buffer.remove(0, headerEnd + 4 + length);

        const Answer answer = AnswerFor(request.Target);
        _requests.append(request);
        if (answer.Status == CloseWithoutAnswer) {
            // Disconnecting can emit disconnected at once, which removes the entry `buffer` refers
            // to, so the loop must not go on after this.
            socket->disconnectFromHost();
            Q_EMIT RequestReceived();
            return;
        }
        if (answer.Status != NeverAnswer) {
            const QByteArray location =
                answer.Location.isEmpty() ? QByteArray() : "Location: " + answer.Location + "\r\n";
            socket->write("HTTP/1.1 " + QByteArray::number(answer.Status) + " Test\r\n" + location +
                          "Content-Length: 2\r\nContent-Type: text/plain\r\n\r\nok");
        }
        Q_EMIT RequestReceived();
    }
}

RecordingHttpServer::Answer RecordingHttpServer::AnswerFor(const QByteArray& target) const {
    Answer answer;
    // Starting at -1 lets an empty prefix match as a fallback. With "/a" and "/a/b" set, "/a/b/c"
    // gets the answer of "/a/b".
    qsizetype longest = -1;
    for (auto it = _answers.cbegin(); it != _answers.cend(); ++it) {
        if (target.startsWith(it.key()) && it.key().size() > longest) {
            longest = it.key().size();
            answer = it.value();
        }
    }
    return answer;
}

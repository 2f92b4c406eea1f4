#pragma once

#include "platform/InstanceConnection.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// The local socket through which later starts reach the running instance. The running instance
// listens; a later start connects and sends one line: "show" to have the window shown, or a
// request that the instance answers with one line. Only processes of the instance's own user
// are heard (InstanceEndpoint); a connection from another user is closed unread.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    // The longest request line taken, line end excluded.
    static constexpr qsizetype MaxLineLength = 4096;

    explicit InstanceChannel(QString mutexName, QObject* parent = nullptr);

    // Starts listening; false when the name is taken or the socket cannot be created.
    bool Listen();

    // Connects to the instance that listens under `mutexName`. Keeps retrying until `timeout` has
    // passed, since that instance may still be starting; null when none was reached.
    static QCoro::Task<std::unique_ptr<QLocalSocket>>
    ConnectAsync(QString mutexName, std::chrono::milliseconds timeout);

    // Asks the instance that listens under `mutexName` to show its window. Keeps retrying until
    // `timeout` has passed, since that instance may still be starting; true once it was told.
    static QCoro::Task<bool> RequestActivationAsync(QString mutexName,
                                                    std::chrono::milliseconds timeout);

Q_SIGNALS:
    void ActivationRequested();
    // A line other than "show" came, without its line end; `connection` takes the answer. When
    // the peer sent more than MaxLineLength bytes without a line end, `line` holds the first
    // MaxLineLength + 1 of them, for the receiver to refuse.
    void RequestReceived(InstanceConnection* connection, QByteArray line);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    QString _mutexName;
    QLocalServer* _server = nullptr;
};

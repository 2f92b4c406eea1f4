#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;
class QLocalSocket;

// The local socket through which a second start reaches the running instance. The running
// instance listens; a second start connects, asks it to show its window and ends.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    explicit InstanceChannel(QString mutexName, QObject* parent = nullptr);

    // Starts listening; false when the name is taken or the socket cannot be created.
    bool Listen();

    // Asks the instance that listens under `mutexName` to show its window. Keeps retrying until
    // `timeout` has passed, since that instance may still be starting; true once it was told.
    static QCoro::Task<bool> RequestActivationAsync(QString mutexName,
                                                    std::chrono::milliseconds timeout);

Q_SIGNALS:
    void ActivationRequested();

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    QString _mutexName;
    QLocalServer* _server = nullptr;
};

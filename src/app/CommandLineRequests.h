#pragma once

#include "core/async/TaskScope.h"
#include "core/instance/InstanceReply.h"
#include "core/model/ExecutionOutcome.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

class InstanceConnection;
class MainWindowViewModel;

// Answers the requests that command lines send through the instance channel: runs a listed job
// now as Run Now does, under the Command Line trigger, or lists the jobs' state. Requests that
// come while the app is starting wait until the stored jobs are in. A request that cannot be
// read gets an error reply.
class CommandLineRequests : public QObject {
    Q_OBJECT

public:
    // `viewModel` must outlive this object.
    explicit CommandLineRequests(MainWindowViewModel& viewModel, QObject* parent = nullptr);

    // For InstanceChannel::RequestReceived.
    void Handle(InstanceConnection* connection, const QByteArray& line);

    // The answer to a run that was waited for, or that was refused at once.
    static InstanceReply ReplyFor(const QString& jobName, const ExecutionOutcome& outcome);

private:
    QCoro::Task<> HandleAsync(QPointer<InstanceConnection> connection, QByteArray line);
    QCoro::Task<> WaitForDataAsync();

    MainWindowViewModel& _viewModel;
    bool _isDataLoaded = false;
    // Last, so that it closes first.
    TaskScope _tasks;
};

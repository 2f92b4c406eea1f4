#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// Shows notices through the freedesktop notification service (Notify of
// org.freedesktop.Notifications) on the given bus. The first notice asks the service once
// whether it reads markup in the body; notices made meanwhile wait for the answer, and a body is
// escaped only for a service that reads markup, so that a job named "A & B" shows as named.
class DBusDesktopNotifier : public DesktopNotifier {
public:
    explicit DBusDesktopNotifier(QDBusConnection bus);
    ~DBusDesktopNotifier() override;

    void Show(const QString& title, const QString& body, Kind kind) override;

private:
    struct Notice {
        QString title;
        QString body;
        Kind kind;
    };

    void AskCapabilities();
    void Send(const Notice& notice);
    void ReportFailure(const QString& failure);

    QDBusConnection _bus;
    // Owns the watchers of the pending calls, which end with the notifier.
    QObject _context;
    std::optional<bool> _readsBodyMarkup;
    QList<Notice> _waiting;
    bool _reportedFailure = false;
};

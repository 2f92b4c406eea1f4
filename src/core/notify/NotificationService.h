#pragma once

#include "common/Result.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class AppSettings;
class QNetworkAccessManager;
class QNetworkReply;

// Sends a title and a message to the channels the settings switch on: an ntfy topic and a Slack
// incoming webhook. All requests go through one network manager of the UI thread, so
// connections are reused; each is abandoned after RequestTimeout. Use it on the UI thread.
class NotificationService {
public:
    static constexpr std::chrono::seconds RequestTimeout{15};
    static constexpr int MaxRedirects = 50;

    // Every channel that is on has delivered, or one line per failed channel: its name, a colon
    // and the reason, which never contains the topic or the webhook address.
    using Delivery = quillmere::Result<void, QStringList>;

    // Times requests with `clock`.
    explicit NotificationService(Clock clock);

    // Decrypts the channels' settings at once, then sends to each channel that is on, Slack
    // first, both requests in flight together. Completes when every channel has finished, at
    // once when none is on, and never fails: a channel's failure is swallowed. Cancelling
    // `token` abandons the requests.
    QCoro::Task<> SendNotificationAsync(const AppSettings& settings, const QString& title,
                                        const QString& message, CancellationToken token = {}) const;

    // Sends in the same way and says how each channel fared.
    QCoro::Task<Delivery> TrySendNotificationAsync(const AppSettings& settings,
                                                   const QString& title, const QString& message,
                                                   CancellationToken token = {}) const;

private:
    // The decrypted settings of one send.
    struct Channels {
        bool UseSlack = false;
        QString SlackWebhookUrl;
        bool UseNtfy = false;
        QString NtfyTopic;
    };
    struct Request {
        QNetworkRequest Target;
        QByteArray Body;
        // What an error text must not show.
        QStringList Secrets;
    };

    static Channels Decrypt(const AppSettings& settings);
    // The ntfy publish address: the server's base address, the topic and the title, both
    // percent-encoded. Blanks and slashes around the topic are dropped.
    static QUrl NtfyPublishAddress(const QString& topic, const QString& title);
    static QCoro::Task<Delivery> SendAsync(Clock clock, Channels channels, QString title,
                                           QString message, CancellationToken token);
    static QCoro::Task<> DropFailuresAsync(QCoro::Task<Delivery> sending);
    // Runs `action`; a cancellation or a fault on the way counts as its failure, with the
    // exception's message. Never throws.
    static QCoro::Task<Result<>> SafeExecuteAsync(std::function<QCoro::Task<Result<>>()> action);
    // Fail with a user-facing sentence in the UI language that never contains the topic or the
    // webhook address.
    static QCoro::Task<Result<>> SendSlackNotificationAsync(Clock clock, QString webhookUrl,
                                                            QString title, QString message,
                                                            CancellationToken token);
    static QCoro::Task<Result<>> SendNtfyNotificationAsync(Clock clock, QString topic,
                                                           QString title, QString message,
                                                           CancellationToken token);
    // Sends the request, and succeeds when the server has answered with a status from 200 to
    // 299; otherwise fails, or throws OperationCanceledError when `token` was cancelled. Each
    // address receives the request at most once (SendOncePost). A redirect that keeps the
    // method (307, 308) is followed with the body, up to MaxRedirects times; any other redirect
    // fails with its status, since a notification turned into a GET is never delivered. All of
    // it within RequestTimeout of `clock`.
    static QCoro::Task<Result<>> PostAsync(Clock clock, Request request, CancellationToken token);
    // PostAsync without its time-out: `abort` ends the request, which fails as timed out when
    // `timeout` is cancelled too.
    static QCoro::Task<Result<>> PostFollowingRedirectsAsync(Request request,
                                                             CancellationToken abort,
                                                             CancellationToken timeout);
    // The address a redirect answer sends the POST on to, when it is followed: never from https
    // to anything else.
    static std::optional<QUrl> RedirectTarget(const QNetworkReply& reply, int status);

    static QNetworkAccessManager& SharedNetwork();

    Clock _clock;
};

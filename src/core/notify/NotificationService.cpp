/*
 * Delivers a title and a message by HTTP POST to a Slack webhook, an ntfy topic or both. The
 * public calls decrypt the settings and hand copies to SendAsync, which starts a coroutine for
 * each channel that is on and then gathers their error lines. A channel builds a Request for
 * PostAsync, which puts the time limit around PostFollowingRedirectsAsync, where the reply becomes
 * a success, another round or a failure sentence. Expected failures travel back as Result values
 * and cancellation as an exception, until SafeExecuteAsync turns both into the same kind of
 * result.
 */
#include "core/notify/NotificationService.h"

#include "core/async/CancellationSource.h"
#include "core/async/Clock.h"
#include "core/async/OperationCanceledError.h"
#include "core/model/AppSettings.h"
#include "core/notify/NtfyServer.h"
#include "core/notify/PortableEncryption.h"
#include "core/notify/SendOncePost.h"
#include "core/notify/SlackPayload.h"
#include "core/text/AppStrings.h"
#include "core/text/BlankText.h"
#include "core/text/CompositeFormat.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <exception>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The system's proxy settings for every request of the shared manager, without changing the
// application-wide proxy.
class SystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return systemProxyForQuery(query);
    }
};

// Qt's description of a transport failure, unless it shows the address or a secret; then the
// failure's name alone.
QString DescribeTransportFailure(const QNetworkReply& reply, const QStringList& secrets) {
    const QString description = reply.errorString();
    for (const QString& secret : secrets) {
        // An empty secret is skipped because contains() finds the empty string in every text,
        // which would hide every description. Case is ignored since QUrl writes a host in lower
        // case, however it was typed.
        if (!secret.isEmpty() && description.contains(secret, Qt::CaseInsensitive)) {
            return QString::fromLatin1(
                QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.error()));
        }
    }
    return description;
}

// Every form in which an error text could show `url`.
QStringList AddressForms(const QUrl& url) {
    // The path is listed by itself too, because a text that leaves out the host could still show
    // the part that identifies the webhook or the topic.
    return {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString(),
            url.path(QUrl::FullyDecoded), url.path(QUrl::FullyEncoded)};
}

QString WithoutSurroundingBlanksAndSlashes(const QString& topic) {
    // For " /alerts/ " first stops at 2 and end at 8, which leaves "alerts"; slashes inside the
    // topic stay. For a topic of slashes alone first runs up to end, and the result is empty.
    qsizetype first = 0;
    qsizetype end = topic.size();
    const auto trimmed = [](QChar c) { return c == u' ' || c == u'/'; };
    while (first < end && trimmed(topic[first])) {
        ++first;
    }
    while (end > first && trimmed(topic[end - 1])) {
        --end;
    }
    return topic.mid(first, end - first);
}

} // namespace

NotificationService::NotificationService(Clock clock)
    : _clock(std::move(clock)) {}

QCoro::Task<> NotificationService::SendNotificationAsync(const AppSettings& settings,
                                                         const QString& title,
                                                         const QString& message,
                                                         CancellationToken token) const {
    // Not a coroutine itself: Decrypt runs during the call and the texts are copied into
    // SendAsync's parameters, so the caller's references need not outlive this call.
    return DropFailuresAsync(
        SendAsync(_clock, Decrypt(settings), title, message, std::move(token)));
}

QCoro::Task<NotificationService::Delivery>
NotificationService::TrySendNotificationAsync(const AppSettings& settings, const QString& title,
                                              const QString& message,
                                              CancellationToken token) const {
    return SendAsync(_clock, Decrypt(settings), title, message, std::move(token));
}

QCoro::Task<> NotificationService::DropFailuresAsync(QCoro::Task<Delivery> sending) {
    // The one place where a failed channel is dropped: a run's notification is best effort,
    // and the run's outcome is in the log already.
    static_cast<void>(co_await std::move(sending));
}

NotificationService::Channels NotificationService::Decrypt(const AppSettings& settings) {
    Channels channels;
    channels.UseSlack = settings.UseSlack();
    channels.UseNtfy = settings.UseNtfy();
    // A channel that is off keeps its empty text, and its stored secret is not decrypted at all.
    if (channels.UseSlack) {
        channels.SlackWebhookUrl = PortableEncryption::Decrypt(settings.EncryptedSlackWebhookUrl());
    }
    if (channels.UseNtfy) {
        channels.NtfyTopic = PortableEncryption::Decrypt(settings.EncryptedNtfyTopic());
    }
    return channels;
}

QCoro::Task<NotificationService::Delivery>
NotificationService::SendAsync(Clock clock, Channels channels, QString title, QString message,
                               CancellationToken token) {
    // Both are started before either is awaited, so both requests are in flight together.
    std::optional<QCoro::Task<Result<>>> slack;
    std::optional<QCoro::Task<Result<>>> ntfy;
    if (channels.UseSlack) {
        // The lambda only forwards its copies into the coroutine's own parameters, so the running
        // task does not depend on the lambda. Building it here and calling it in SafeExecuteAsync
        // keeps a throw from the call itself inside that try block.
        auto sendSlack = [clock, channels, title, message, token] {
            return SendSlackNotificationAsync(clock, channels.SlackWebhookUrl, title, message,
                                              token);
        };
        // QCoro tasks start eagerly: this already runs up to the first real suspension, before
        // ntfy is looked at.
        slack.emplace(SafeExecuteAsync(sendSlack));
    }
    if (channels.UseNtfy) {
        auto sendNtfy = [clock, channels, title, message, token] {
            return SendNtfyNotificationAsync(clock, channels.NtfyTopic, title, message, token);
        };
        ntfy.emplace(SafeExecuteAsync(sendNtfy));
    }
    QStringList failures;
    // The fixed order puts Slack's line before ntfy's, whichever answers first, and the total wait
    // is still that of the slower one. SafeExecuteAsync turns an exception into a result, so a
    // fault in Slack does not keep ntfy from being awaited.
    if (slack) {
        if (const Result<> sent = co_await std::move(*slack); !sent) {
            failures.append(u"Slack: "_s + sent.Error());
        }
    }
    if (ntfy) {
        if (const Result<> sent = co_await std::move(*ntfy); !sent) {
            failures.append(u"ntfy: "_s + sent.Error());
        }
    }
    if (!failures.isEmpty()) {
        co_return quillmere::Failure{failures};
    }
    co_return {};
}

QCoro::Task<Result<>>
NotificationService::SafeExecuteAsync(std::function<QCoro::Task<Result<>>()> action) {
    try {
        // The co_await has to stand inside the try: a fault after a suspension is stored in the
        // task and surfaces only when the task is awaited.
        co_return co_await action();
    } catch (const std::exception& error) {
        co_return Failure{QString::fromUtf8(error.what())};
    }
}

QCoro::Task<Result<>>
NotificationService::SendSlackNotificationAsync(Clock clock, QString webhookUrl, QString title,
                                                QString message, CancellationToken token) {
    if (BlankText::IsBlank(webhookUrl)) {
        co_return Failure{AppStrings::ErrSlackWebhookNotSet()};
    }
    SlackPayload payload;
    // Title "Backup" and message "Done" give "*Backup*", a line break and "Done"; Slack shows text
    // between asterisks in bold.
    payload.SetText(u'*' + title + u"*\n"_s + message);
    const QUrl address(webhookUrl, QUrl::StrictMode);
    Request request;
    request.Target = QNetworkRequest(address);
    request.Target.setHeader(QNetworkRequest::ContentTypeHeader,
                             u"application/json; charset=utf-8"_s);
    request.Body = payload.ToJson();
    // The address is added as it was stored, since the forms made by QUrl may differ from it or,
    // for a malformed address, be empty.
    request.Secrets = AddressForms(address) << webhookUrl;
    co_return co_await PostAsync(std::move(clock), std::move(request), std::move(token));
}

QCoro::Task<Result<>> NotificationService::SendNtfyNotificationAsync(Clock clock, QString topic,
                                                                     QString title, QString message,
                                                                     CancellationToken token) {
    if (BlankText::IsBlank(topic)) {
        co_return Failure{AppStrings::ErrNtfyTopicNotSet()};
    }
    const QUrl address = NtfyPublishAddress(topic, title);
    // Trimmed as in NtfyPublishAddress, so that the text kept out of errors is the one that was
    // really sent.
    const QString trimmedTopic = WithoutSurroundingBlanksAndSlashes(topic);
    Request request;
    request.Target = QNetworkRequest(address);
    request.Target.setHeader(QNetworkRequest::ContentTypeHeader, u"text/plain; charset=utf-8"_s);
    // The title travels in the query, so the body is the message alone.
    request.Body = message.toUtf8();
    request.Secrets = AddressForms(address)
                      << trimmedTopic << QString::fromLatin1(QUrl::toPercentEncoding(trimmedTopic));
    co_return co_await PostAsync(std::move(clock), std::move(request), std::move(token));
}

QUrl NotificationService::NtfyPublishAddress(const QString& topic, const QString& title) {
    // Topic "/my topic/" and title "A&B" end the address in "my%20topic?title=A%26B". Without the
    // encoding, the "&" would start another query parameter and a slash inside the topic would
    // split the path.
    const QByteArray encoded = NtfyServer::BaseAddress().toUtf8() +
                               QUrl::toPercentEncoding(WithoutSurroundingBlanksAndSlashes(topic)) +
                               "?title=" + QUrl::toPercentEncoding(title);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QCoro::Task<Result<>> NotificationService::PostAsync(Clock clock, Request request,
                                                     CancellationToken token) {
    CancellationSource timeout;
    // Cancelled once the request is over, to end the timer early; timeout works the other way
    // round and is cancelled by the timer.
    CancellationSource answered;
    // One timeout for the request and the redirects it follows, which ends with them.
    QCoro::Task<> bound = clock.CancelAfterAsync(RequestTimeout, timeout, answered.Token());
    CancellationSource abort = CancellationSource::CreateLinked(token, timeout.Token());
    std::optional<Result<>> sent;
    // Kept for after the time-out's end: a handler may not await.
    std::exception_ptr failure;
    try {
        sent = co_await PostFollowingRedirectsAsync(std::move(request), abort.Token(),
                                                    timeout.Token());
    } catch (...) {
        failure = std::current_exception();
    }
    answered.Cancel();
    // Awaited on success and failure alike, so that the timer's coroutine is over before the
    // sources in this frame are destroyed.
    co_await std::move(bound);
    if (failure) {
        std::rethrow_exception(failure);
    }
    // A result is certain here, because the call above either returned one or left an exception
    // that has just been rethrown.
    co_return std::move(*sent);
}

QCoro::Task<Result<>> NotificationService::PostFollowingRedirectsAsync(Request request,
                                                                       CancellationToken abort,
                                                                       CancellationToken timeout) {
    // The counter holds the redirects followed so far. With MaxRedirects at 50, rounds 0 to 49 may
    // go on to another address, so at most 51 requests are sent.
    for (int redirects = 0;; ++redirects) {
        QPointer<QNetworkReply> reply =
            SendOncePost::Start(SharedNetwork(), request.Target, request.Body);
        // The reply goes once this request is over, whichever way it ends.
        const std::unique_ptr<QObject, void (*)(QObject*)> disposal(
            reply.data(), [](QObject* object) { object->deleteLater(); });
        // Bound to the reply: aborted on its own thread, from whichever thread cancels.
        QNetworkReply* target = reply.data();
        CancellationRegistration abortRegistration =
            abort.Register(target, [target] { target->abort(); });

        co_await qCoro(reply.data()).waitForFinished();
        // Disposed before the reply is examined, so that a later cancellation no longer reaches a
        // reply that has finished.
        abortRegistration.Dispose();
        if (!reply) {
            // The manager went away with the application.
            throw OperationCanceledError();
        }

        // The caller's cancellation and the time-out both arrive as an aborted reply, and only the
        // timeout token tells them apart; when both are cancelled, the time-out is reported. This
        // comes before the status check because a reply aborted after its headers already has a
        // status.
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            if (timeout.IsCancellationRequested()) {
                co_return Failure{
                    CompositeFormat::Format(AppStrings::ErrNotificationTimeout(),
                                            {QString::number(RequestTimeout.count())})};
            }
            throw OperationCanceledError();
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With a status the server has answered, and the code alone decides: Qt sets an error for
        // a 404 as well, and a 200 counts as delivered even if the rest of the answer was cut off.
        if (status.isValid()) {
            const int code = status.toInt();
            if (code >= 200 && code <= 299) {
                co_return {};
            }
            if (const std::optional<QUrl> next = RedirectTarget(*reply, code);
                next && redirects < MaxRedirects) {
                // Only the address changes; the headers and the body go out again in the next
                // round.
                request.Target.setUrl(*next);
                // The earlier addresses stay in the list, so a failure after several redirects
                // shows none of them.
                request.Secrets << AddressForms(*next);
                continue;
            }
            // A 404 ends here, and so does a 302, a 307 whose target is refused, or one redirect
            // too many.
            co_return Failure{CompositeFormat::Format(AppStrings::ErrNotificationHttpStatus(),
                                                      {QString::number(code)})};
        }
        if (reply->error() == QNetworkReply::ContentReSendError) {
            co_return Failure{AppStrings::ErrNotificationConnectionClosed()};
        }
        // What remains failed without any HTTP status, such as an unknown host or a refused
        // connection.
        co_return Failure{
            CompositeFormat::Format(AppStrings::ErrNotificationRequestFailed(),
                                    {DescribeTransportFailure(*reply, request.Secrets)})};
    }
}

std::optional<QUrl> NotificationService::RedirectTarget(const QNetworkReply& reply, int status) {
    if (status != 307 && status != 308) {
        return std::nullopt;
    }
    const QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // Without a redirect target the attribute converts to an empty QUrl, which is not valid
    // either.
    if (!location.isValid()) {
        return std::nullopt;
    }
    // A relative target is completed from the address that answered: "/b" keeps its scheme and
    // host and replaces the path.
    const QUrl next = reply.url().resolved(location);
    const bool isHttp = next.scheme() == u"http"_s || next.scheme() == u"https"_s;
    // Going from http to https is allowed, the reverse is not, and http to http is no downgrade.
    const bool isDowngrade = reply.url().scheme() == u"https"_s && next.scheme() != u"https"_s;
    if (!isHttp || isDowngrade) {
        return std::nullopt;
    }
    return next;
}

QNetworkAccessManager& NotificationService::SharedNetwork() {
    // A network manager may be used only on the thread it lives on, and the static pointer below
    // has no lock of its own.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Owned by the application, so it goes before the rest of Qt does.
    static QPointer<QNetworkAccessManager> network;
    // The QPointer turns null when the application object deletes the manager, so a later call
    // does not reach a dangling pointer.
    if (!network) {
        network = new QNetworkAccessManager(QCoreApplication::instance());
        // The manager takes ownership of the factory.
        network->setProxyFactory(new SystemProxyFactory);
    }
    return *network;
}

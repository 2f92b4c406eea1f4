/*
 * Checks the requests that the notification service sends to Slack and ntfy, and what it reports
 * when a send fails. Settings builds encrypted settings, the service posts to a recording server
 * on this machine, and the tests compare the recorded requests and the list of failure reasons,
 * which is empty on success. Timeouts run on a fake clock, so they pass only when a test advances
 * it. init gives each test function and data row a new server and points the ntfy address variable
 * at it; the tests that change the variable rely on that.
 */
#include "core/notify/NotificationService.h"

#include "core/async/CancellationSource.h"
#include "core/model/AppSettings.h"
#include "core/notify/NtfyServer.h"
#include "core/notify/PortableEncryption.h"
#include "core/text/AppStrings.h"
#include "support/FakeClock.h"
#include "support/RecordingHttpServer.h"
#include "support/TaskProbe.h"

#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The failure tests search the reasons for parts of these two, so both must stay distinct from the
// wording of the reasons. Both contain the word secret, which one check looks for in any letter
// case.
constexpr auto SecretTopic = "secret-topic-7f3a";
constexpr auto SecretWebhookPath = "services/T000/B000/SECRETxyz123";

// Takes plain text and encrypts it, also when it is empty or blank. A channel's switch is separate
// from its address, so a test can configure an address and still leave the channel off.
std::unique_ptr<AppSettings> Settings(bool useSlack, const QString& webhook, bool useNtfy,
                                      const QString& topic) {
    auto settings = std::make_unique<AppSettings>();
    settings->SetUseSlack(useSlack);
    settings->SetEncryptedSlackWebhookUrl(PortableEncryption::Encrypt(webhook));
    settings->SetUseNtfy(useNtfy);
    settings->SetEncryptedNtfyTopic(PortableEncryption::Encrypt(topic));
    return settings;
}

// A port on 127.0.0.1 that refuses connections.
quint16 ClosedPort() {
    // Without a port number, listen takes a free port chosen by the system. The server closes it
    // on leaving this scope, so the port is closed again when the number reaches the caller.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}
} // namespace

class NotificationServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordingHttpServer> _server;
    FakeClock _clock;

    QString Webhook() const {
        return _server->BaseAddress() + QString::fromLatin1(SecretWebhookPath);
    }

private Q_SLOTS:
    void initTestCase() {
        // Requests to 127.0.0.1 must not be sent to a proxy of the machine running the tests.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
    }

    void init() {
        _server = std::make_unique<RecordingHttpServer>();
        // Set again before each row because failureReasons and baseAddress overwrite it. If it
        // were unset, the ntfy requests would go to the public server.
        qputenv(NtfyServer::AddressVariable, _server->BaseAddress().toUtf8());
    }

    void ntfyRequest_data() {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("target");

        QTest::newRow("completion")
            << u"my-topic"_s << u"[Completed] Backup A"_s << u"Line 1\nLine 2\r\n"_s
            << QByteArray("/my-topic?title=%5BCompleted%5D%20Backup%20A");
        // Blanks and slashes around the topic are dropped, while those inside it are encoded: the
        // slash in the next row becomes %2F, so the topic stays one path segment, and the + and &
        // of the title become %2B and %26, which keeps them from being read as a blank and as a
        // separator.
        QTest::newRow("blanks and slashes around")
            << u" /my-topic/ "_s << u"T"_s << u"m"_s << QByteArray("/my-topic?title=T");
        QTest::newRow("slash and blank inside")
            << u"a/b c"_s << u"x+y=z&w"_s << u"m"_s << QByteArray("/a%2Fb%20c?title=x%2By%3Dz%26w");
        QTest::newRow("kept characters")
            << u"A-z.0_9~"_s << u"~._-"_s << u"m"_s << QByteArray("/A-z.0_9~?title=~._-");
        // Dropping the slash leaves an empty topic, which is still sent to the root; a topic of
        // blanks is refused instead, as failureReasons shows.
        QTest::newRow("single slash") << u"/"_s << u"t"_s << u"m"_s << QByteArray("/?title=t");
        // Encoding works on the UTF-8 bytes: ト is E3 83 88 and becomes %E3%83%88.
        QTest::newRow("japanese") << u"トピック"_s << u"[完了] ジョブ"_s
                                  << u"コピー先: D:\\バックアップ"_s
                                  << QByteArray(
                                         "/%E3%83%88%E3%83%94%E3%83%83%E3%82%AF?title="
                                         "%5B%E5%AE%8C%E4%BA%86%5D%20%E3%82%B8%E3%83%A7%E3%83%96");
    }

    void ntfyRequest() {
        QFETCH(QString, topic);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QByteArray, target);
        NotificationService service(_clock);
        auto settings = Settings(false, {}, true, topic);

        const QStringList failures =
            QCoro::waitFor(service.TrySendNotificationAsync(*settings, title, message)).Error();

        QCOMPARE(failures, QStringList());
        QCOMPARE(_server->Requests().size(), 1);
        const RecordingHttpServer::Request& request = _server->Requests().first();
        QCOMPARE(request.Method, QByteArray("POST"));
        QCOMPARE(request.Target, target);
        QCOMPARE(request.ContentType, QByteArray("text/plain; charset=utf-8"));
        QCOMPARE(request.Body, message.toUtf8());
    }

    void slackRequest_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("plain") << u"Job"_s << u"Line1"_s
                               << QByteArray(R"({"text":"*Job*\nLine1"})");
        QTest::newRow("escaped") << u"[Error] \"A\""_s << u"a\\b\r\n"_s
                                 << QByteArray(R"({"text":"*[Error] \u0022A\u0022*\na\\b\r\n"})");
        QTest::newRow("non-ascii")
            << u"完了"_s << u"é"_s << QByteArray(R"({"text":"*\u5B8C\u4E86*\n\u00E9"})");
    }

    void slackRequest() {
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        NotificationService service(_clock);
        auto settings = Settings(true, Webhook(), false, {});

        QCOMPARE(
            QCoro::waitFor(service.TrySendNotificationAsync(*settings, title, message)).Error(),
            QStringList());

        QCOMPARE(_server->Requests().size(), 1);
        const RecordingHttpServer::Request& request = _server->Requests().first();
        QCOMPARE(request.Method, QByteArray("POST"));
        QCOMPARE(request.Target, "/" + QByteArray(SecretWebhookPath));
        QCOMPARE(request.ContentType, QByteArray("application/json; charset=utf-8"));
        QCOMPARE(request.Body, body);
    }

    void channelsOffSendNothingAndCompleteAtOnce() {
        NotificationService service(_clock);
        // Both addresses are configured, so the switches alone must keep the service from sending.
        auto settings = Settings(false, Webhook(), false, QString::fromLatin1(SecretTopic));

        TaskProbe<NotificationService::Delivery> probe(
            service.TrySendNotificationAsync(*settings, u"t"_s, u"m"_s));
        TaskProbe<> swallowed(service.SendNotificationAsync(*settings, u"t"_s, u"m"_s));

        // Checked before the test waits for anything, so the tasks must have finished within the
        // calls themselves.
        QVERIFY(probe.Succeeded());
        QCOMPARE(probe.Value().Error(), QStringList());
        QVERIFY(swallowed.Succeeded());
        // Gives a request sent by mistake time to arrive before the count.
        QTest::qWait(50);
        QCOMPARE(_server->Requests().size(), 0);
    }

    void failingSlackLeavesNtfyAlone() {
        // Answers are chosen by the start of the path: /services covers the webhook, and the ntfy
        // topic keeps the default success.
        _server->SetAnswer("/services", 500);
        NotificationService service(_clock);
        auto settings = Settings(true, Webhook(), true, QString::fromLatin1(SecretTopic));

        // SendNotificationAsync completes normally although Slack fails; the reasons come from
        // TrySendNotificationAsync, called next. Each call sends one request per channel, so the
        // count goes from 2 to 4.
        TaskProbe<> swallowed(service.SendNotificationAsync(*settings, u"t"_s, u"m"_s));
        QTRY_VERIFY(swallowed.IsDone());
        QVERIFY(swallowed.Succeeded());
        QCOMPARE(_server->Requests().size(), 2);

        const QStringList failures =
            QCoro::waitFor(service.TrySendNotificationAsync(*settings, u"t"_s, u"m"_s)).Error();
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().startsWith(u"Slack: "_s), qPrintable(failures.first()));
        QVERIFY2(failures.first().contains(u"500"_s), qPrintable(failures.first()));
        QCOMPARE(_server->Requests().size(), 4);
    }

    // Every failure gives a reason that the status line may show: never the topic or the address.
    void failureReasons_data() {
        QTest::addColumn<bool>("useSlack");
        QTest::addColumn<QString>("webhook");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("expected");

        // The closed port is filled in for %1. The expected text of the refused rows stops at the
        // bracket because what follows is not fixed here; failureReasons compares only the start.
        const QString refused = u"http://127.0.0.1:%1/"_s.arg(ClosedPort());
        QTest::newRow("ntfy 404") << false << QString() << QString::fromLatin1(SecretTopic)
                                  << u"ntfy: The server answered with HTTP status 404."_s;
        QTest::newRow("ntfy 500") << false << QString()
                                  << u"fail500-"_s + QString::fromLatin1(SecretTopic)
                                  << u"ntfy: The server answered with HTTP status 500."_s;
        QTest::newRow("ntfy topic blank")
            << false << QString() << u" \t "_s << u"ntfy: ntfy.sh topic name is not configured."_s;
        // The data is built before init creates the row's server, so its address is unknown here;
        // failureReasons turns this 404 into an address on that server whose path begins with
        // /404/.
        QTest::newRow("slack 404") << true << u"404"_s << QString()
                                   << u"Slack: The server answered with HTTP status 404."_s;
        QTest::newRow("slack webhook blank")
            << true << u"   "_s << QString() << u"Slack: Slack Webhook URL is not configured."_s;
        QTest::newRow("slack refused") << true << refused + QString::fromLatin1(SecretWebhookPath)
                                       << QString() << u"Slack: The request could not be sent ("_s;
        QTest::newRow("slack not an address")
            << true << QString::fromLatin1(SecretWebhookPath) << QString()
            << u"Slack: The request could not be sent ("_s;
        // With Slack off, the webhook column carries the address of the ntfy server instead.
        QTest::newRow("ntfy refused") << false << refused << QString::fromLatin1(SecretTopic)
                                      << u"ntfy: The request could not be sent ("_s;
    }

    void failureReasons() {
        QFETCH(bool, useSlack);
        QFETCH(QString, webhook);
        QFETCH(QString, topic);
        QFETCH(QString, expected);
        _server->SetAnswer("/" + QByteArray(SecretTopic), 404);
        _server->SetAnswer("/fail500-", 500);
        _server->SetAnswer("/404/", 404);
        if (webhook == u"404") {
            webhook = _server->BaseAddress() + u"404/"_s + QString::fromLatin1(SecretWebhookPath);
        }
        // Replaces the address that init set, so that ntfy meets the closed port. This has to come
        // before the send.
        if (!useSlack && webhook.startsWith(u"http")) {
            qputenv(NtfyServer::AddressVariable, webhook.toUtf8());
        }
        NotificationService service(_clock);
        auto settings = Settings(useSlack, webhook, !useSlack, topic);

        const QStringList failures =
            QCoro::waitFor(service.TrySendNotificationAsync(*settings, u"t"_s, u"m"_s)).Error();

        QCOMPARE(failures.size(), 1);
        const QString& reason = failures.first();
        QVERIFY2(reason.startsWith(expected), qPrintable(reason));
        QVERIFY2(!reason.contains(QString::fromLatin1(SecretTopic)), qPrintable(reason));
        // Ignoring case catches both the webhook path and the topic, even if a reason repeats them
        // with changed letter case.
        QVERIFY2(!reason.contains(u"SECRET"_s, Qt::CaseInsensitive), qPrintable(reason));
        QVERIFY2(!reason.contains(u"services/T000"_s), qPrintable(reason));
    }

    void silentServerTimesOutOnTheClock() {
        _server->SetAnswer("/", RecordingHttpServer::NeverAnswer);
        NotificationService service(_clock);
        auto settings = Settings(true, Webhook(), true, QString::fromLatin1(SecretTopic));

        TaskProbe<NotificationService::Delivery> probe(
            service.TrySendNotificationAsync(*settings, u"t"_s, u"m"_s));
        // The clock moves only once both requests have arrived; the first advance then stops one
        // millisecond short of the limit, and the real wait of 50 ms gives a task that ends too
        // early the chance to show it.
        QTRY_COMPARE(_server->Requests().size(), 2);
        _clock.Advance(NotificationService::RequestTimeout - 1ms);
        QTest::qWait(50);
        QVERIFY(!probe.IsDone());

        _clock.Advance(1ms);
        QTRY_VERIFY(probe.IsDone());
        QVERIFY(probe.Succeeded());
        QCOMPARE(probe.Value().Error(),
                 QStringList({u"Slack: The server did not answer within 15 seconds."_s,
                              u"ntfy: The server did not answer within 15 seconds."_s}));
        QCOMPARE(_clock.PendingDelays(), 0);
    }

    void cancellationAbandonsTheRequests() {
        _server->SetAnswer("/", RecordingHttpServer::NeverAnswer);
        NotificationService service(_clock);
        auto settings = Settings(true, Webhook(), true, QString::fromLatin1(SecretTopic));
        CancellationSource cancellation;

        TaskProbe<> probe(
            service.SendNotificationAsync(*settings, u"t"_s, u"m"_s, cancellation.Token()));
        QTRY_COMPARE(_server->Requests().size(), 2);
        // The clock is never advanced here, so only the cancellation can end the task. It ends as
        // a success, not as a cancelled or failed one.
        cancellation.Cancel();

        QTRY_VERIFY(probe.IsDone());
        QVERIFY(probe.Succeeded());
        QTRY_COMPARE(_clock.PendingDelays(), 0);
    }

    // A server or a proxy that reads a notification and closes the connection without an answer
    // may have acted on it: each channel sends it once, also over a connection kept open after
    // an earlier answer, and says why it failed.
    void closedWithoutAnswerIsSentOnce_data() {
        QTest::addColumn<bool>("useSlack");
        QTest::addColumn<bool>("useNtfy");
        QTest::addColumn<bool>("afterAnAnswer");

        QTest::newRow("ntfy") << false << true << false;
        QTest::newRow("slack") << true << false << false;
        QTest::newRow("both") << true << true << false;
        QTest::newRow("both, on kept connections") << true << true << true;
    }

    void closedWithoutAnswerIsSentOnce() {
        QFETCH(bool, useSlack);
        QFETCH(bool, useNtfy);
        QFETCH(bool, afterAnAnswer);
        NotificationService service(_clock);
        auto settings = Settings(useSlack, Webhook(), useNtfy, QString::fromLatin1(SecretTopic));
        // The first send must be answered before the server changes its behaviour, so that it can
        // leave open connections for the second.
        if (afterAnAnswer) {
            QCOMPARE(QCoro::waitFor(service.TrySendNotificationAsync(*settings, u"t"_s, u"first"_s))
                         .Error(),
                     QStringList());
        }
        _server->SetAnswer("/", RecordingHttpServer::CloseWithoutAnswer);

        const QStringList failures =
            QCoro::waitFor(service.TrySendNotificationAsync(*settings, u"t"_s, u"second"_s))
                .Error();

        // Counts only the second message, since the server also keeps the first one. Nine
        // characters are enough to tell the channels apart: /services and /secret-t.
        QStringList sentTo;
        for (const RecordingHttpServer::Request& request : _server->Requests()) {
            if (request.Body.contains("second")) {
                sentTo.append(QString::fromLatin1(request.Target.left(9)));
            }
        }
        // The two channels may reach the server in either order, so both lists of targets are
        // sorted; the failures are not, as Slack's reason has to come before ntfy's.
        sentTo.sort();
        QStringList expectedTargets;
        QStringList expectedFailures;
        const QString reason = AppStrings::ErrNotificationConnectionClosed();
        if (useSlack) {
            expectedTargets.append(u"/services"_s);
            expectedFailures.append(u"Slack: "_s + reason);
        }
        if (useNtfy) {
            expectedTargets.append(u"/secret-t"_s);
            expectedFailures.append(u"ntfy: "_s + reason);
        }
        expectedTargets.sort();
        QCOMPARE(sentTo, expectedTargets);
        QCOMPARE(failures, expectedFailures);
    }

    // A redirect that keeps the method is followed: the notification goes on to the new
    // address, body and all, and each address receives it once, also one that closes the
    // connection without an answer. Any other redirect would turn it into a GET, which never
    // delivers it: that is a failure with its status.
    void redirects_data() {
        QTest::addColumn<QByteArray>("webhookPath");
        QTest::addColumn<QList<QByteArray>>("targets");
        QTest::addColumn<QString>("failure");

        QTest::newRow("307") << QByteArray("r307/x") << QList<QByteArray>{"/r307/x", "/moved"}
                             << QString();
        QTest::newRow("308") << QByteArray("r308/x") << QList<QByteArray>{"/r308/x", "/moved"}
                             << QString();
        QTest::newRow("twice") << QByteArray("twice/x")
                               << QList<QByteArray>{"/twice/x", "/r307", "/moved"} << QString();
        QTest::newRow("then closed without an answer")
            << QByteArray("toclosing/x") << QList<QByteArray>{"/toclosing/x", "/closing"}
            << u"Slack: "_s + AppStrings::ErrNotificationConnectionClosed();
        // The 301 is not followed: /moved receives nothing and the status becomes the reason.
        QTest::newRow("301") << QByteArray("r301/x") << QList<QByteArray>{"/r301/x"}
                             << u"Slack: The server answered with HTTP status 301."_s;
        // The first request and MaxRedirects followed ones make MaxRedirects + 1; the next
        // redirect is not followed and its status is reported.
        QTest::newRow("in a circle")
            << QByteArray("circle")
            << QList<QByteArray>(NotificationService::MaxRedirects + 1, "/circle")
            << u"Slack: The server answered with HTTP status 307."_s;
    }

    void redirects() {
        QFETCH(QByteArray, webhookPath);
        QFETCH(QList<QByteArray>, targets);
        QFETCH(QString, failure);
        // Redirects match by the start of the path too, so /r307 serves both the direct case with
        // /x and the second hop of twice.
        _server->SetRedirect("/r307", 307, "/moved");
        _server->SetRedirect("/r308", 308, "/moved");
        _server->SetRedirect("/twice", 308, "/r307");
        _server->SetRedirect("/toclosing", 307, "/closing");
        _server->SetAnswer("/closing", RecordingHttpServer::CloseWithoutAnswer);
        _server->SetRedirect("/r301", 301, "/moved");
        _server->SetRedirect("/circle", 307, "/circle");
        NotificationService service(_clock);
        auto settings =
            Settings(true, _server->BaseAddress() + QString::fromLatin1(webhookPath), false, {});

        const QStringList failures =
            QCoro::waitFor(service.TrySendNotificationAsync(*settings, u"t"_s, u"m"_s)).Error();

        QCOMPARE(failures, failure.isEmpty() ? QStringList() : QStringList(failure));
        QList<QByteArray> sentTo;
        for (const RecordingHttpServer::Request& request : _server->Requests()) {
            // The targets are not sorted, because each hop must follow the one before it. Each hop
            // is also checked to be a POST with the full body.
            sentTo.append(request.Target);
            QCOMPARE(request.Method, QByteArray("POST"));
            QCOMPARE(request.Body, QByteArray(R"({"text":"*t*\nm"})"));
        }
        QCOMPARE(sentTo, targets);
    }

    void baseAddress_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("expected");

        QTest::newRow("unset") << QByteArray() << u"https://ntfy.sh/"_s;
        // The result ends in exactly one slash: it is added here, and kept single in the next row,
        // where the blanks are removed as well.
        QTest::newRow("self-hosted")
            << QByteArray("https://ntfy.example.org/base") << u"https://ntfy.example.org/base/"_s;
        QTest::newRow("with slash")
            << QByteArray(" http://127.0.0.1:8080/ ") << u"http://127.0.0.1:8080/"_s;
        // The last three rows are rejected as a base and fall back to the public server: a scheme
        // other than http or https, a missing scheme, and a query, after which no topic path could
        // be added.
        QTest::newRow("other scheme") << QByteArray("ftp://example.org/") << u"https://ntfy.sh/"_s;
        QTest::newRow("relative") << QByteArray("ntfy.example.org") << u"https://ntfy.sh/"_s;
        QTest::newRow("with query")
            << QByteArray("https://example.org/?a=b") << u"https://ntfy.sh/"_s;
    }

    void baseAddress() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, expected);
        // A null array, as in the row named unset, means that the variable is removed and not set
        // to an empty value.
        if (variable.isNull()) {
            qunsetenv(NtfyServer::AddressVariable);
        } else {
            qputenv(NtfyServer::AddressVariable, variable);
        }
        QCOMPARE(NtfyServer::BaseAddress(), expected);
    }
};

QTEST_GUILESS_MAIN(NotificationServiceTest)
#include "NotificationServiceTest.moc"

/*
 * Drives NtfyQrCodes with a fake clock to check when its two images appear, are replaced, are
 * cleared and let go of their data. The tests request a topic, move the clock past the 300 ms
 * pause and then wait in real time with DrawingSettled, because the drawing itself does not run on
 * the fake clock. A spy on PropertyChanged shows what was announced, and image cache keys tell an
 * old image from its replacement. The clock outlives the single test, so expectations are relative
 * to the moment a test starts.
 */
#include "core/notify/NtfyQrCodes.h"

#include "support/FakeClock.h"
#include "support/PropertyNames.h"

#include <QSignalSpy>
#include <QTest>
#include <chrono>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
QStringList Names(const QSignalSpy& spy) {
    return PropertyNames::Caught<NtfyQrCodes>(spy);
}

const QStringList BothImages = {u"NtfyDeepLinkQrCodeImage"_s, u"NtfyWebLinkQrCodeImage"_s};
} // namespace

class NtfyQrCodesTest : public QObject {
    Q_OBJECT

private:
    FakeClock _clock;

    // Lets the drawing on the thread pool finish and its result reach this thread.
    static bool DrawingSettled(const NtfyQrCodes& codes, qint64 previousKey) {
        // A null image has cache key 0, so passing 0 waits for a first image, while passing the
        // key of an image in hand waits for its successor.
        return QTest::qWaitFor([&] {
            return !codes.NtfyWebLinkQrCodeImage().isNull() &&
                   codes.NtfyWebLinkQrCodeImage().cacheKey() != previousKey;
        });
    }

private Q_SLOTS:
    void burstOfKeystrokesGivesOnePairAfterThePause() {
        NtfyQrCodes codes(_clock);
        QSignalSpy changed(&codes, &NtfyQrCodes::PropertyChanged);
        for (const QString& topic : {u"a"_s, u"ab"_s, u"abc"_s, u"abcd"_s, u"abcde"_s}) {
            codes.GenerateNtfyQrCode(topic);
            // Each keystroke restarts the pause. After the last one 200 ms have passed here, the
            // 99 ms below make 299, and the final 1 ms completes the 300.
            _clock.Advance(200ms);
        }
        QTest::qWait(50);
        QVERIFY(changed.isEmpty());
        _clock.Advance(99ms);
        QTest::qWait(50);
        QVERIFY(changed.isEmpty());

        _clock.Advance(1ms);
        QVERIFY(DrawingSettled(codes, 0));
        QCOMPARE(Names(changed), BothImages);
        QVERIFY(!codes.NtfyDeepLinkQrCodeImage().isNull());
    }

    void replacedPairIsReleasedTwoSecondsLater() {
        NtfyQrCodes codes(_clock);
        codes.GenerateNtfyQrCode(u"first"_s);
        _clock.Advance(300ms);
        QVERIFY(DrawingSettled(codes, 0));
        // Held here as well, the first images share their data until the codes let go.
        const QImage firstDeepLink = codes.NtfyDeepLinkQrCodeImage();
        const QImage firstWebLink = codes.NtfyWebLinkQrCodeImage();
        // isDetached is true only for the sole owner of the pixel data, so false means the codes
        // still hold the same image.
        QVERIFY(!firstDeepLink.isDetached());

        codes.GenerateNtfyQrCode(u"second"_s);
        _clock.Advance(300ms);
        QVERIFY(DrawingSettled(codes, firstWebLink.cacheKey()));
        QVERIFY(codes.NtfyDeepLinkQrCodeImage().cacheKey() != firstDeepLink.cacheKey());
        // The fake clock stood still while the second pair was drawn, so this is 1 ms short of two
        // seconds after the replacement.
        _clock.Advance(1999ms);
        QCoreApplication::processEvents();
        QVERIFY(!firstDeepLink.isDetached());
        QVERIFY(!firstWebLink.isDetached());

        _clock.Advance(1ms);
        QTRY_VERIFY(firstDeepLink.isDetached() && firstWebLink.isDetached());
    }

    void blankTopicClearsAtOnce_data() {
        QTest::addColumn<QString>("topic");
        QTest::newRow("empty") << u""_s;
        QTest::newRow("blanks") << u"   "_s;
        QTest::newRow("null") << QString();
    }

    void blankTopicClearsAtOnce() {
        QFETCH(QString, topic);
        NtfyQrCodes codes(_clock);
        codes.GenerateNtfyQrCode(u"topic"_s);
        _clock.Advance(300ms);
        QVERIFY(DrawingSettled(codes, 0));
        QSignalSpy changed(&codes, &NtfyQrCodes::PropertyChanged);

        codes.GenerateNtfyQrCode(topic);
        QCOMPARE(Names(changed), BothImages);
        QVERIFY(codes.NtfyDeepLinkQrCodeImage().isNull());
        QVERIFY(codes.NtfyWebLinkQrCodeImage().isNull());

        // Clearing what is already clear announces nothing.
        changed.clear();
        codes.GenerateNtfyQrCode(topic);
        QVERIFY(changed.isEmpty());
    }

    void blankTopicCancelsThePendingPair() {
        NtfyQrCodes codes(_clock);
        QSignalSpy changed(&codes, &NtfyQrCodes::PropertyChanged);
        codes.GenerateNtfyQrCode(u"topic"_s);
        _clock.Advance(100ms);
        codes.GenerateNtfyQrCode(u""_s);
        _clock.Advance(1000ms);
        QTest::qWait(100);
        QVERIFY(changed.isEmpty());
        QVERIFY(codes.NtfyDeepLinkQrCodeImage().isNull());
    }

    void destroyingTheCodesSupersedesTheirWork() {
        const int pendingBefore = _clock.PendingDelays();
        auto codes = std::make_unique<NtfyQrCodes>(_clock);
        codes->GenerateNtfyQrCode(u"topic"_s);
        // The one extra delay is the 300 ms pause. Destruction has to withdraw it, and the advance
        // afterwards would run whatever was left behind.
        QCOMPARE(_clock.PendingDelays(), pendingBefore + 1);
        codes.reset();
        QCOMPARE(_clock.PendingDelays(), pendingBefore);
        _clock.Advance(300ms);
        QTest::qWait(100);
    }
};

QTEST_GUILESS_MAIN(NtfyQrCodesTest)
#include "NtfyQrCodesTest.moc"

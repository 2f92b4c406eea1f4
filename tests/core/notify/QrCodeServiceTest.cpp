/*
 * Checks the ntfy links and the QR images drawn from them. The main test compares the links
 * NtfyLinks builds with the expected texts, draws each one with QrCodeService and lets zbarimg
 * read the saved image back through Decode; it then checks the image's geometry pixel by pixel.
 * The other tests need no reader: they derive the symbol's version from the image width, try a
 * text that is too long, and check the encoded page address.
 */
#include "core/notify/QrCodeService.h"

#include "core/notify/NtfyLinks.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// What a QR reader makes of `image`: zbarimg's raw text, without its final line break.
QString Decode(const QImage& image, const QTemporaryDir& folder) {
    const QString path = folder.filePath(u"code.png"_s);
    // Failures come back as a text in angle brackets, so the comparison in the test prints the
    // cause next to the expected link.
    if (!image.save(path)) {
        return u"<not saved>"_s;
    }
    QProcess zbar;
    zbar.start(u"zbarimg"_s, {u"-q"_s, u"--raw"_s, path});
    if (!zbar.waitForFinished(30000)) {
        return u"<zbarimg did not finish>"_s;
    }
    QString text = QString::fromUtf8(zbar.readAllStandardOutput());
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text;
}
} // namespace

class QrCodeServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row as well, so a server set for one row does not reach the next row or
    // the tests that expect ntfy.sh.
    void cleanup() { qunsetenv("QUILLMERE_NTFY_URL"); }

    void linksDecodeToExactlyTheirText_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("deepLink");
        QTest::addColumn<QString>("webLink");

        QTest::newRow("generated topic, public service")
            << QString() << u"Quillmere_5f0c6a2e-8d1b-4c7e-9a3f-2b6d8e1f4a70"_s
            << u"ntfy://ntfy.sh/Quillmere_5f0c6a2e-8d1b-4c7e-9a3f-2b6d8e1f4a70"_s
            << u"https://ntfy.sh/Quillmere_5f0c6a2e-8d1b-4c7e-9a3f-2b6d8e1f4a70"_s;
        // The two links keep outer blanks and the hash unencoded, unlike TopicPage, which trims
        // and encodes.
        QTest::newRow("blank and hash go in as typed")
            << QString() << u" my topic#1 "_s << u"ntfy://ntfy.sh/ my topic#1 "_s
            << u"https://ntfy.sh/ my topic#1 "_s;
        QTest::newRow("own server with a port")
            << u"http://127.0.0.1:8080"_s << u"alerts"_s << u"ntfy://127.0.0.1:8080/alerts"_s
            << u"http://127.0.0.1:8080/alerts"_s;
    }

    void linksDecodeToExactlyTheirText() {
        if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty()) {
            QSKIP("no QR reader: zbarimg, which scripts/setup installs on Linux, is not found");
        }
        QFETCH(QString, server);
        QFETCH(QString, topic);
        QFETCH(QString, deepLink);
        QFETCH(QString, webLink);
        if (!server.isNull()) {
            qputenv("QUILLMERE_NTFY_URL", server.toUtf8());
        }
        QTemporaryDir folder;

        QCOMPARE(NtfyLinks::DeepLink(topic), deepLink);
        QCOMPARE(NtfyLinks::WebLink(topic), webLink);
        for (const QString& link : {deepLink, webLink}) {
            const QImage image = QrCodeService::CreateQrCodeBitmap(link);
            QVERIFY(!image.isNull());
            QCOMPARE(image.depth(), 1);
            QCOMPARE(image.colorTable(), QList<QRgb>({qRgb(255, 255, 255), qRgb(0, 0, 0)}));
            QCOMPARE(Decode(image, folder), link);

            // 5 pixels per module, a symbol of 17 + 4 v modules, and 4 white modules all round.
            QCOMPARE(image.width(), image.height());
            QCOMPARE(image.width() % 5, 0);
            // A version 1 symbol has 21 modules; with 4 white ones on either side that is 29, or
            // 145 pixels, and 145 / 5 - 8 gives 21 again.
            const int modules = image.width() / 5 - 8;
            QCOMPARE((modules - 17) % 4, 0);
            QVERIFY(modules >= 21);
            for (int i = 0; i < image.width(); ++i) {
                // The white border is 4 * 5 = 20 pixels wide, so index 19 is its last row and
                // column. Index 0 is white in the colour table.
                QCOMPARE(image.pixelIndex(i, 19), 0);
                QCOMPARE(image.pixelIndex(19, i), 0);
            }
            // The finder pattern's dark corner starts right after the quiet zone.
            QCOMPARE(image.pixelIndex(20, 20), 1);
        }
    }

    void smallestVersionAtLevelM_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("modules");

        // Byte capacities at level M: version 1 holds 14, version 2 holds 26, version 3 42.
        QTest::newRow("14 bytes: version 1") << 14 << 21;
        QTest::newRow("15 bytes: version 2") << 15 << 25;
        QTest::newRow("26 bytes: version 2") << 26 << 25;
        QTest::newRow("27 bytes: version 3") << 27 << 29;
    }

    void smallestVersionAtLevelM() {
        QFETCH(int, length);
        QFETCH(int, modules);
        // Lower-case letters do not fit the denser alphanumeric mode, so each takes one byte and
        // the length is the byte count.
        const QImage image = QrCodeService::CreateQrCodeBitmap(QString(length, u'a'));
        QCOMPARE(image.width(), 5 * (modules + 8));
    }

    void textTooLongForAnyVersionGivesNoImage() {
        // Even the largest version, 40, holds just 2331 bytes at level M.
        QVERIFY(QrCodeService::CreateQrCodeBitmap(QString(3000, u'x')).isNull());
    }

    void topicPageIsTrimmedAndPercentEncoded() {
        // The inner slash becomes %2F, so it stays part of the topic and does not start another
        // path segment. The ä turns into its two UTF-8 bytes, and ~ needs no encoding.
        QCOMPARE(NtfyLinks::TopicPage(u"  my topic#1/ä~ "_s).toString(QUrl::FullyEncoded),
                 u"https://ntfy.sh/my%20topic%231%2F%C3%A4~"_s);
    }
};

QTEST_GUILESS_MAIN(QrCodeServiceTest)
#include "QrCodeServiceTest.moc"

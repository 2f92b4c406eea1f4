#include "VirtualDesktop.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Photographs every tab of the real window, in English and in Japanese, on a private X display
// with a window manager, into build/screenshots for a person to look at.
class WindowScreenshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachTabInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("languageVariable");

        QTest::newRow("English") << u"en"_s << u"en_US"_s;
        QTest::newRow("Japanese") << u"ja"_s << u"ja_JP"_s;
    }

    void eachTabInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QString, languageVariable);

        VirtualDesktop desktop(VirtualDesktop::Kind::WithTray);
        const QString started = desktop.Start();
        QVERIFY2(started.isEmpty(), qPrintable(started));

        const QString folder = QStringLiteral(QUILLMERE_BIN_DIR "/../screenshots");
        QVERIFY(QDir().mkpath(folder));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, desktop.DisplayName());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"LANGUAGE"_s, languageVariable);
        QProcess shooter;
        shooter.setProcessEnvironment(environment);
        shooter.setProcessChannelMode(QProcess::ForwardedChannels);
        shooter.start(QStringLiteral(QUILLMERE_BIN_DIR "/../tests/WindowScreenshots"),
                      {folder, language});
        QVERIFY(shooter.waitForFinished(60000));
        QCOMPARE(shooter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shooter.exitCode(), 0);

        for (const QString& tab :
             {u"jobs"_s, u"jobs-buttons"_s, u"logs"_s, u"settings"_s, u"settings-qr"_s}) {
            const QImage shot(folder + u'/' + language + u'-' + tab + u".png"_s);
            QVERIFY2(!shot.isNull(), qPrintable(tab));
            QCOMPARE(shot.size(), QSize(980, 680));
        }
    }
};

QTEST_MAIN(WindowScreenshotTest)
#include "WindowScreenshotTest.moc"

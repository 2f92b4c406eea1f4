#include "VirtualDesktop.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs `program` with the folder and the language on the desktop; true when it exits with 0.
bool Shoot(const VirtualDesktop& desktop, const QString& program, const QString& folder,
           const QString& language, const QString& languageVariable) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, desktop.DisplayName());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"LANGUAGE"_s, languageVariable);
    QProcess shooter;
    shooter.setProcessEnvironment(environment);
    shooter.setProcessChannelMode(QProcess::ForwardedChannels);
    shooter.start(QStringLiteral(QUILLMERE_BIN_DIR "/../tests/") + program, {folder, language});
    return shooter.waitForFinished(90000) && shooter.exitStatus() == QProcess::NormalExit &&
           shooter.exitCode() == 0;
}

} // namespace

// Photographs every tab of the real window, and the app's ways of showing jobs that need
// attention, in English and in Japanese, on a private X display with a window manager and a
// tray, into build/screenshots for a person to look at.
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
        QVERIFY(Shoot(desktop, u"WindowScreenshots"_s, folder, language, languageVariable));

        for (const QString& tab :
             {u"jobs"_s, u"jobs-buttons"_s, u"logs"_s, u"settings"_s, u"settings-qr"_s}) {
            const QImage shot(folder + u'/' + language + u'-' + tab + u".png"_s);
            QVERIFY2(!shot.isNull(), qPrintable(tab));
            QCOMPARE(shot.size(), QSize(980, 680));
        }
    }

    void attentionInBothLanguages_data() { eachTabInBothLanguages_data(); }

    // The job list with a failed, an overdue and an unusable job, the tray's tooltip naming them,
    // a job's tooltip, and a determinate progress bar part-way through a run.
    void attentionInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QString, languageVariable);

        VirtualDesktop desktop(VirtualDesktop::Kind::WithTray);
        const QString started = desktop.Start();
        QVERIFY2(started.isEmpty(), qPrintable(started));

        const QString folder = QStringLiteral(QUILLMERE_BIN_DIR "/../screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(Shoot(desktop, u"AttentionScreenshots"_s, folder, language, languageVariable));

        for (const QString& name : {u"attention-jobs"_s, u"progress"_s}) {
            const QImage shot(folder + u'/' + language + u'-' + name + u".png"_s);
            QVERIFY2(!shot.isNull(), qPrintable(name));
            QCOMPARE(shot.size(), QSize(980, 680));
        }
        for (const QString& name : {u"tray-tooltip"_s, u"job-tooltip"_s}) {
            const QImage shot(folder + u'/' + language + u'-' + name + u".png"_s);
            QVERIFY2(!shot.isNull(), qPrintable(name));
        }
    }
};

QTEST_MAIN(WindowScreenshotTest)
#include "WindowScreenshotTest.moc"

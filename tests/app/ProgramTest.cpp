/*
 * Checks what the program sets up before any window exists: font, quit behaviour, version text and
 * instance name. ConfigureApplication runs once for all tests, and its settings live in the shared
 * application object. Tests that change the application version or the environment undo this
 * before they compare, because a failing QCOMPARE returns from the function at once.
 */
#include "app/Program.h"

#include "ui/viewmodel/MainWindowViewModel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class ProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Program::ConfigureApplication(*qApp); }

    // Inter must be registered even where the system lacks it, and it stands last in the list so
    // that the other two are preferred where installed.
    void embeddedInterIsTheDefaultTypeface() {
        QVERIFY(QFontDatabase::families().contains(u"Inter"_s));
        const QStringList families = QApplication::font().families();
        QCOMPARE(families, (QStringList{u"Consolas"_s, u"Segoe UI"_s, u"Inter"_s}));
        // Whichever of the list the system has, the resolved face is one of them.
        const QString resolved = QFontInfo(QApplication::font()).family();
        QVERIFY2(families.contains(resolved), qPrintable(resolved));
    }

    void explicitShutdown() { QVERIFY(!QApplication::quitOnLastWindowClosed()); }

    void titleCarriesTheProgramVersion() {
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(QUILLMERE_VERSION));
        QCOMPARE(MainWindowViewModel().WindowTitle(), u"Quillmere v1.0.0.0"_s);
    }

    void versionText_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("text");

        QTest::newRow("three parts") << u"1.0.0"_s << u"v1.0.0.0"_s;
        QTest::newRow("four parts") << u"2.13.4.5"_s << u"v2.13.4.5"_s;
        QTest::newRow("one part") << u"7"_s << u"v7.0.0.0"_s;
        QTest::newRow("more than four") << u"1.2.3.4.5"_s << u"v1.2.3.4"_s;
        QTest::newRow("leading zeros") << u"01.002.0.3"_s << u"v1.2.0.3"_s;
        QTest::newRow("none") << QString() << u"v1.0.0.0"_s;
        QTest::newRow("not a version") << u"beta"_s << u"v1.0.0.0"_s;
    }

    void versionText() {
        QFETCH(QString, version);
        QFETCH(QString, text);
        const QString saved = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(version);
        // Created after the version is changed, so it sees the row's value whether it reads it on
        // construction or on each call.
        const MainWindowViewModel viewModel;
        const QString versionText = viewModel.AppVersionText();
        const QString title = viewModel.WindowTitle();
        QCoreApplication::setApplicationVersion(saved);
        QCOMPARE(versionText, text);
        QCOMPARE(title, u"Quillmere "_s + text);
    }

    void instanceName_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("name");

        QTest::newRow("unset") << QByteArray() << Program::MutexName.toString();
        // QByteArray("") is empty but not null, so the variable is set to an empty value here,
        // while the row above removes it. Both must give the default name.
        QTest::newRow("empty") << QByteArray("") << Program::MutexName.toString();
        QTest::newRow("set") << QByteArray("Quillmere_test_1") << u"Quillmere_test_1"_s;
    }

    void instanceName() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, name);
        if (variable.isNull()) {
            qunsetenv(Program::InstanceNameVariable);
        } else {
            qputenv(Program::InstanceNameVariable, variable);
        }
        const QString effective = Program::EffectiveMutexName();
        // Removed before the comparison, so a failing row leaves nothing behind for the next one.
        qunsetenv(Program::InstanceNameVariable);
        QCOMPARE(effective, name);
        QCOMPARE(Program::MutexName.toString(),
                 u"Global\\Quillmere_A1B2C3D4-5E6F-7A8B-9C0D-1234567890AB"_s);
    }
};

QTEST_MAIN(ProgramTest)
#include "ProgramTest.moc"

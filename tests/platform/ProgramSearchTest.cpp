/*
 * Checks that a folder can be moved to the front of PATH, so that a program kept there is started
 * by its bare name ahead of a namesake elsewhere. The table compares the resulting PATH text, and
 * the last test runs a real script through it. PATH belongs to the whole process, so it is saved
 * before each test and put back afterwards.
 */
#include "platform/ProgramSearch.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class ProgramSearchTest : public QObject {
    Q_OBJECT

private:
    QByteArray _savedPath;

    // Writes a script that prints the given word, so the output tells which copy ran. It is closed
    // before use because Linux refuses to execute a file that is open for writing.
    static void WriteProgram(const QString& folder, const QByteArray& output) {
        QFile program(folder + u"/robocopy"_s);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\necho " + output + "\n");
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

private Q_SLOTS:
    void init() { _savedPath = qgetenv("PATH"); }
    void cleanup() { qputenv("PATH", _savedPath); }

    void entries_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");

        // A null string stands for a PATH that is not set at all. The result has no trailing
        // colon, which would add an empty entry.
        QTest::newRow("unset") << QString() << u"/opt/app"_s << u"/opt/app"_s;
        QTest::newRow("prepended")
            << u"/usr/bin:/bin"_s << u"/opt/app"_s << u"/opt/app:/usr/bin:/bin"_s;
        QTest::newRow("moved to the front")
            << u"/usr/bin:/opt/app:/bin"_s << u"/opt/app"_s << u"/opt/app:/usr/bin:/bin"_s;
        // Entries are compared as folders, not as text: "/opt/app/" and "/opt/./app" both count as
        // "/opt/app" and are dropped.
        QTest::newRow("same folder spelled differently")
            << u"/usr/bin:/opt/app/:/opt/./app:/bin"_s << u"/opt/app"_s
            << u"/opt/app:/usr/bin:/bin"_s;
        QTest::newRow("already first") << u"/opt/app:/bin"_s << u"/opt/app"_s << u"/opt/app:/bin"_s;
        // An empty entry means the current folder, so removing one would change what is searched.
        QTest::newRow("empty entries kept")
            << u"/usr/bin::/bin:"_s << u"/opt/app"_s << u"/opt/app:/usr/bin::/bin:"_s;
        QTest::newRow("similar prefix kept")
            << u"/opt/application:/bin"_s << u"/opt/app"_s << u"/opt/app:/opt/application:/bin"_s;
    }

    void entries() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        if (path.isNull()) {
            qunsetenv("PATH");
        } else {
            qputenv("PATH", path.toLocal8Bit());
        }
        ProgramSearch::PutFirstOnPath(folder);
        QCOMPARE(qEnvironmentVariable("PATH"), expected);
    }

    void programBesideTheAppIsStartedByName() {
        QTemporaryDir app;
        QTemporaryDir elsewhere;
        WriteProgram(app.path(), "beside-the-app");
        WriteProgram(elsewhere.path(), "elsewhere");
        // The rival folder starts in front, so its script would win if the call below did nothing.
        qputenv("PATH",
                (elsewhere.path() + u":"_s + QString::fromLocal8Bit(_savedPath)).toLocal8Bit());

        ProgramSearch::PutFirstOnPath(app.path());

        QCOMPARE(QStandardPaths::findExecutable(u"robocopy"_s), app.path() + u"/robocopy"_s);
        QProcess process;
        process.start(u"robocopy"_s, {});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.readAllStandardOutput().trimmed(), "beside-the-app");
    }
};

QTEST_GUILESS_MAIN(ProgramSearchTest)
#include "ProgramSearchTest.moc"

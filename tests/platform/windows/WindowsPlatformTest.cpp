// The Windows facilities behind the platform layer: the machine-wide named mutex, the thread's
// execution state, the folder attributes, the console's code page, the program search path and
// the local time zone.
#include "platform/ConsoleDecoder.h"
#include "platform/ConsoleEncoding.h"
#include "platform/FolderAttributes.h"
#include "platform/InstanceLock.h"
#include "platform/LocalTimeZone.h"
#include "platform/ProgramSearch.h"
#include "platform/SleepInhibitor.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>
#include <stdlib.h>
#include <string>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

DWORD Attributes(const QString& path) {
    return ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.utf16()));
}

bool SetAttributes(const QString& path, DWORD attributes) {
    return ::SetFileAttributesW(reinterpret_cast<const wchar_t*>(path.utf16()), attributes);
}

// The calling thread's execution state, read by setting the same state again.
EXECUTION_STATE CurrentExecutionState() {
    const EXECUTION_STATE state = ::SetThreadExecutionState(ES_CONTINUOUS);
    ::SetThreadExecutionState(state);
    return state;
}

const wchar_t* Wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// The variable as the system hands it to the programs the process starts.
QString InheritedVariable(const QString& name) {
    std::wstring value(32767, L'\0');
    const DWORD size =
        ::GetEnvironmentVariableW(Wide(name), value.data(), static_cast<DWORD>(value.size()));
    return QString::fromWCharArray(value.data(), static_cast<qsizetype>(size));
}

// Restores PATH when the test ends, however it ends.
struct SavedPath {
    SavedPath()
        : value(qEnvironmentVariable("PATH")) {}
    SavedPath(const SavedPath&) = delete;
    SavedPath& operator=(const SavedPath&) = delete;
    ~SavedPath() { _wputenv_s(L"PATH", Wide(value)); }

    const QString value;
};

} // namespace

class WindowsPlatformTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A second holder of the same name is refused until the first lets go.
    void NamedMutexAdmitsOneHolder() {
        const QString name =
            u"Global\\QuillmereTest_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        InstanceLock first(name);
        InstanceLock second(name);
        QVERIFY(first.TryAcquire());
        QVERIFY(!second.TryAcquire());
        InstanceLock other(name + u"-other"_s);
        QVERIFY(other.TryAcquire());

        first.Release();
        QVERIFY(second.TryAcquire());
    }

    void ExecutionStateKeepsTheSystemAwakeWhileHeld() {
        const std::unique_ptr<SleepInhibitor> inhibitor = SleepInhibitor::ForSystem();
        QVERIFY(inhibitor->Acquire());
        QCOMPARE(CurrentExecutionState() & (ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
                 EXECUTION_STATE(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));

        inhibitor->Release();
        QCOMPARE(CurrentExecutionState() & ES_SYSTEM_REQUIRED, EXECUTION_STATE(0));
    }

    // Hidden and System go, every other attribute stays; files are not folders.
    void FolderAttributesLoseHiddenAndSystemOnly() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir::toNativeSeparators(dir.filePath(u"folder"_s));
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
        QVERIFY(SetAttributes(folder, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                          FILE_ATTRIBUTE_READONLY));
        const QString file = QDir::toNativeSeparators(dir.filePath(u"file.txt"_s));
        QFile created(file);
        QVERIFY(created.open(QIODevice::WriteOnly));
        created.close();
        QVERIFY(SetAttributes(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

        // The file system may not keep every attribute (Wine keeps no read-only folders): the
        // ones it kept are the ones to stay.
        const DWORD folderBefore = Attributes(folder);
        QCOMPARE(folderBefore & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                 DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

        FolderAttributes::RemoveHiddenSystem(folder);
        FolderAttributes::RemoveHiddenSystem(file);
        FolderAttributes::RemoveHiddenSystem(QDir::toNativeSeparators(dir.filePath(u"gone"_s)));
        FolderAttributes::RemoveHiddenSystem(QString());

        QCOMPARE(Attributes(folder),
                 folderBefore & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        QCOMPARE(Attributes(file) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                 DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        SetAttributes(folder, FILE_ATTRIBUTE_NORMAL);
        SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
    }

    void ConsoleEncodingIsTheOemCodePage() {
        const QByteArray name = ConsoleEncoding::SystemName();
        QCOMPARE(name, QByteArray("cp").append(QByteArray::number(::GetOEMCP())));
        QVERIFY(ConsoleDecoder(name).IsValid());
    }

    // Code pages decode through Windows, also when a two-byte character is cut between pieces.
    void ConsoleDecoderReadsCodePages_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        QTest::newRow("437") << QByteArray("cp437")
                             << QByteArray("n\x84"
                                           "chste \x9A"
                                           "bung")
                             << u"nächste Übung"_s;
        QTest::newRow("850") << QByteArray("cp850") << QByteArray("\x90t\x82") << u"Été"_s;
        QTest::newRow("932") << QByteArray("cp932")
                             << QByteArray("\x95\xF1\x8D\x90 \x83G\x83\x89\x81[")
                             << u"報告 エラー"_s;
        QTest::newRow("UTF-8") << QByteArray("UTF-8") << QByteArray("\xE5\xA0\xB1\xE5\x91\x8A")
                               << u"報告"_s;
    }

    void ConsoleDecoderReadsCodePages() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            ConsoleDecoder decoder(encoding);
            QVERIFY(decoder.IsValid());
            QString decoded;
            decoder.AppendTo(decoded, QByteArrayView(bytes).first(cut));
            decoder.AppendTo(decoded, QByteArrayView(bytes).sliced(cut));
            QCOMPARE(decoded, text);
        }
    }

    void ConsoleDecoderRefusesUnknownNames_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("no such code page") << QByteArray("cp99999");
        QTest::newRow("not a number") << QByteArray("cpx");
        QTest::newRow("no name") << QByteArray("klingon");
    }

    void ConsoleDecoderRefusesUnknownNames() {
        QFETCH(QByteArray, encoding);
        QVERIFY(!ConsoleDecoder(encoding).IsValid());
    }

    // Local date-times follow the machine's zone, as the scheduler's QTimeZone does, also when
    // the app was started with a TZ variable in the Unix format (from a Cygwin shell, say).
    void LocalTimeIsTheMachinesZone() {
        const QByteArray saved = qgetenv("TZ");
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Asia/Kathmandu");

        LocalTimeZone::LoadOnce();
        const QTimeZone machine = QTimeZone::systemTimeZone();
        for (const QDate day : {QDate(2025, 1, 15), QDate(2025, 7, 15)}) {
            const QDateTime local(day, QTime(12, 0));
            QCOMPARE(local.offsetFromUtc(), machine.offsetFromUtc(local));
        }
        if (wasSet) {
            qputenv("TZ", saved);
        }
    }

    // Folders named in scripts outside the ANSI code page stay whole, for this process and for
    // the programs it starts.
    void PathKeepsFoldersOfEveryScript() {
        const SavedPath saved;
        const QString others = u"C:\\Użytkownicy\\Łukasz\\bin;C:\\Windows"_s;
        QCOMPARE(_wputenv_s(L"PATH", Wide(others)), 0);

        ProgramSearch::PutFirstOnPath(u"C:/Programme/日本語"_s);
        const QString expected = u"C:\\Programme\\日本語;"_s + others;
        QCOMPARE(qEnvironmentVariable("PATH"), expected);
        QCOMPARE(InheritedVariable(u"PATH"_s), expected);
    }
};

QTEST_GUILESS_MAIN(WindowsPlatformTest)
#include "WindowsPlatformTest.moc"

/*
 * Checks how a job's folders and options become the one argument line that robocopy gets, without
 * starting a process. CleanFolderPath first tidies a folder by the rules of its FolderPathStyle,
 * EscapePathForRobocopy then guards its quotes and backslashes, and BuildCommand quotes both
 * folders and puts the job's options and four fixed switches behind them. Most tests pin the exact
 * text of one of these stages. The two splitting tests close the circle: they send a finished line
 * through SplitWindowsCommandLine and expect the folders and options back as separate arguments.
 */
#include "common/WindowsCommandLine.h"
#include "core/copy/RobocopyRunner.h"
#include "core/model/JobConfig.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What BuildCommand is expected to write between the folders and the fixed switches for a
// JobConfig whose mode and options the test leaves alone. The two names after /XD carry their own
// quotes because one of them holds spaces.
const QString kDefaultOptions = u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /R:0 /W:0 /XJF /XJD /XD "
                                u"\"System Volume Information\" \"$RECYCLE.BIN\""_s;
// The leading space is the separator from the options. It is there even when the options are
// empty, which is why such lines show two spaces in a row.
const QString kFixed = u" /NP /NJH /NJS /TEE"_s;

// The text goes through UTF-8 in both directions, since toStdString writes it and fromStdString
// reads it, so characters outside ASCII survive the round trip.
QStringList SplitAsRobocopyWould(const QString& commandLine) {
    QStringList arguments;
    for (const std::string& argument :
         quillmere::SplitWindowsCommandLine(commandLine.toStdString())) {
        arguments.append(QString::fromStdString(argument));
    }
    return arguments;
}

} // namespace

class RobocopyRunnerBuildTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row's expected text is the whole line: both folders in quotes, one space after each,
    // then the default options and the fixed switches.
    void BuildCommand_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("expected");

        QTest::newRow("trailing separator dropped")
            << u"C:\\Data"_s << u"E:\\Backup\\Data\\"_s
            << u"\"C:\\Data\" \"E:\\Backup\\Data\" "_s + kDefaultOptions + kFixed;
        QTest::newRow("drive roots keep an escaped backslash")
            << u"D:\\"_s << u"F:"_s << u"\"D:\\\\\" \"F:\\\\\" "_s + kDefaultOptions + kFixed;
        QTest::newRow("network share and forward slashes")
            << u"\\\\server\\share\\photos\\"_s << u"E:/Backup/"_s
            << u"\"\\\\server\\share\\photos\" \"E:/Backup\" "_s + kDefaultOptions + kFixed;
        // The blanks and quotes typed around the source are gone before BuildCommand adds quotes
        // of its own, so the folder is not quoted twice.
        QTest::newRow("quoted folder with spaces")
            << u" \"D:\\My Files\\\" "_s << u"E:\\"_s
            << u"\"D:\\My Files\" \"E:\\\\\" "_s + kDefaultOptions + kFixed;
        // A folder that cleans to nothing still takes up its place as a pair of quotes. Without
        // them the next argument would move into the folder's position.
        QTest::newRow("only separators become empty quotes")
            << u"\\\\"_s << u"//"_s << u"\"\" \"\" "_s + kDefaultOptions + kFixed;
        QTest::newRow("blank folders stay as typed")
            << u"   "_s << u""_s << u"\"   \" \"\" "_s + kDefaultOptions + kFixed;
        // A null folder gives the same text as an empty one.
        QTest::newRow("absent folders")
            << QString() << QString() << u"\"\" \"\" "_s + kDefaultOptions + kFixed;
    }

    void BuildCommand() {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(QString, expected);
        JobConfig job;
        job.SetSourcePath(source);
        job.SetDestinationPath(destination);

        QCOMPARE(RobocopyRunner::BuildCommand(job, FolderPathStyle::Windows), expected);
    }

    // Linux folders keep every character of their names, each escaped where the Windows rules
    // would read it otherwise.
    void BuildCommandEscapesPosixFolders_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << u"/data/photos/"_s << u"\"/data/photos\""_s;
        QTest::newRow("quotes") << u"/data/Music \"Live\""_s << u"\"/data/Music \\\"Live\\\"\""_s;
        // The backslash belongs to the name on Linux and stays, but it stands before the closing
        // quote and is therefore doubled.
        QTest::newRow("trailing backslash") << u"/data/a\\"_s << u"\"/data/a\\\\\""_s;
        // One backslash and a quote become three backslashes and a quote: the backslash is
        // doubled, and one more is added for the quote itself.
        QTest::newRow("backslash before a quote") << u"/data/a\\\"b"_s << u"\"/data/a\\\\\\\"b\""_s;
        // Cleaning stops at one slash here, whereas the Windows style reduces the same two
        // characters to an empty folder.
        QTest::newRow("file system root") << u"//"_s << u"\"/\""_s;
    }

    void BuildCommandEscapesPosixFolders() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        JobConfig job;
        job.SetSourcePath(source);
        job.SetDestinationPath(u"/backup"_s);
        // With index 3 and empty extra options nothing of the default options appears, so the
        // expected text can be limited to the folders and the fixed switches.
        job.SetBackupModeIndex(3);
        job.SetExtraOptions(QString());

        QCOMPARE(RobocopyRunner::BuildCommand(job, FolderPathStyle::Posix),
                 expected + u" \"/backup\"  /NP /NJH /NJS /TEE"_s);
    }

    void BuildCommandInsertsTheOptionsVerbatim_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("expected");

        // One space follows the destination and one begins the fixed switches; with no options in
        // between, the two meet.
        QTest::newRow("empty leaves two spaces")
            << u""_s << u"\"C:\\Data\" \"E:\\Data\"  /NP /NJH /NJS /TEE"_s;
        QTest::newRow("absent leaves two spaces")
            << QString() << u"\"C:\\Data\" \"E:\\Data\"  /NP /NJH /NJS /TEE"_s;
        // The two blanks on each side of /MIR are kept and join the separators, which makes three
        // blanks before it and three after it.
        QTest::newRow("not trimmed")
            << u"  /MIR  "_s << u"\"C:\\Data\" \"E:\\Data\"   /MIR   /NP /NJH /NJS /TEE"_s;
        // Neither the quotes nor the second /MIR is touched: options are passed on without being
        // parsed, escaped or freed of duplicates.
        QTest::newRow("custom text with quotes")
            << u"/MIR /XD \"node_modules\" /MIR"_s
            << u"\"C:\\Data\" \"E:\\Data\" /MIR /XD \"node_modules\" /MIR /NP /NJH /NJS /TEE"_s;
    }

    void BuildCommandInsertsTheOptionsVerbatim() {
        QFETCH(QString, options);
        QFETCH(QString, expected);
        JobConfig job;
        job.SetSourcePath(u"C:\\Data"_s);
        job.SetDestinationPath(u"E:\\Data"_s);
        job.SetBackupModeIndex(3);
        job.SetExtraOptions(options);

        QCOMPARE(RobocopyRunner::BuildCommand(job, FolderPathStyle::Windows), expected);
    }

    // Rows for the Windows style. Outer blanks go first, then quotes at the ends, then trailing
    // separators of either kind; a result that is only a drive gets its root backslash.
    void CleanFolderPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain folder") << u"C:\\Data"_s << u"C:\\Data"_s;
        QTest::newRow("trailing backslash") << u"E:\\Backup\\Data\\"_s << u"E:\\Backup\\Data"_s;
        QTest::newRow("mixed trailing separators") << u"E:\\Backup/\\/"_s << u"E:\\Backup"_s;
        // On Windows a bare F: means the current folder of that drive, not its root, so the
        // backslash changes which folder is copied.
        QTest::newRow("bare drive gets its root") << u"F:"_s << u"F:\\"_s;
        QTest::newRow("drive root stays root") << u"D:\\"_s << u"D:\\"_s;
        // Whatever separators follow the colon, one or two, backward or forward, the outcome is
        // the same single backslash.
        QTest::newRow("doubled root backslash") << u"C:\\\\"_s << u"C:\\"_s;
        QTest::newRow("forward-slash root") << u"C:/"_s << u"C:\\"_s;
        QTest::newRow("surrounding quotes and spaces")
            << u" \"D:\\My Files\\\" "_s << u"D:\\My Files"_s;
        QTest::newRow("several quotes on both ends") << u"\"\"C:\\A\"\"\""_s << u"C:\\A"_s;
        QTest::newRow("only a leading quote") << u"\"C:\\A"_s << u"C:\\A"_s;
        // The quote hides the trailing backslash, so this row holds only if quotes are removed
        // before separators.
        QTest::newRow("only a trailing quote") << u"C:\\A\\\""_s << u"C:\\A"_s;
        // Blanks are trimmed only outside the quotes. Those that come to light once the quotes are
        // gone count as part of the name.
        QTest::newRow("spaces inside quotes stay") << u"\" C:\\A \""_s << u" C:\\A "_s;
        QTest::newRow("inner quote stays") << u"C:\\a\"b\\"_s << u"C:\\a\"b"_s;
        QTest::newRow("inner forward slashes stay")
            << u"E:/Backup/Photos/"_s << u"E:/Backup/Photos"_s;
        QTest::newRow("network share") << u"\\\\server\\share\\"_s << u"\\\\server\\share"_s;
        QTest::newRow("only separators") << u"\\/\\"_s << u""_s;
        QTest::newRow("only quotes") << u"\"\"\""_s << u""_s;
        // Text made up of blanks alone is handed back as it is, although blanks around a real path
        // are removed.
        QTest::newRow("blank stays blank") << u" \t "_s << u" \t "_s;
        QTest::newRow("empty") << u""_s << u""_s;
        QTest::newRow("case and relative parts untouched")
            << u"c:\\Users\\..\\%TEMP%\\"_s << u"c:\\Users\\..\\%TEMP%"_s;
        // A length of two is not enough to be taken for a drive; the second character has to be a
        // colon.
        QTest::newRow("two characters without colon") << u"ab"_s << u"ab"_s;
        QTest::newRow("Japanese folder") << u"D:\\写真\\"_s << u"D:\\写真"_s;
    }

    void CleanFolderPath() {
        QFETCH(QString, path);
        QFETCH(QString, expected);

        QCOMPARE(RobocopyRunner::CleanFolderPath(path, FolderPathStyle::Windows), expected);
    }

    // A Linux name may hold quotes, backslashes and blanks anywhere: only trailing slashes go.
    void CleanFolderPathKeepsPosixNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("trailing slashes") << u"/data/photos//"_s << u"/data/photos"_s;
        QTest::newRow("quotes at the end")
            << u"/data/Music \"Live\""_s << u"/data/Music \"Live\""_s;
        QTest::newRow("surrounding quotes") << u"\"/data/x\""_s << u"\"/data/x\""_s;
        QTest::newRow("trailing backslash") << u"/data/a\\"_s << u"/data/a\\"_s;
        // Only the slash goes. The backslash it uncovers is a character of the name here, not a
        // separator to strip as well.
        QTest::newRow("trailing backslash and slash") << u"/data/a\\/"_s << u"/data/a\\"_s;
        QTest::newRow("blanks around the name") << u"/data/ x \t"_s << u"/data/ x \t"_s;
        QTest::newRow("leading blank") << u" /data/x"_s << u" /data/x"_s;
        // The drive rule of the Windows style must not add a backslash here, as that would name
        // another folder.
        QTest::newRow("name like a drive") << u"/data/C:"_s << u"/data/C:"_s;
        QTest::newRow("root stays root") << u"/"_s << u"/"_s;
        // At least one slash has to remain, because an empty path would no longer name the root.
        QTest::newRow("repeated root") << u"///"_s << u"/"_s;
        QTest::newRow("blank stays blank") << u" \t "_s << u" \t "_s;
        QTest::newRow("empty") << u""_s << u""_s;
    }

    void CleanFolderPathKeepsPosixNames() {
        QFETCH(QString, path);
        QFETCH(QString, expected);

        QCOMPARE(RobocopyRunner::CleanFolderPath(path, FolderPathStyle::Posix), expected);
    }

    // QCOMPARE takes a null and an empty QString as equal, so the tables above cannot tell them
    // apart. Only isNull shows that an absent path does not turn into an empty one.
    void CleanFolderPathKeepsAnAbsentPathAbsent() {
        for (const FolderPathStyle style : {FolderPathStyle::Windows, FolderPathStyle::Posix}) {
            QVERIFY(RobocopyRunner::CleanFolderPath(QString(), style).isNull());
        }
        QVERIFY(RobocopyRunner::EscapePathForRobocopy(QString()).isNull());
    }

    // Backslashes matter to the Windows rules only in a run that ends in a quote, be it one in the
    // name or the closing one that BuildCommand adds. Such runs are doubled, each quote gets one
    // backslash more, and the rest stays as it is. The function adds no surrounding quotes itself.
    void EscapePathForRobocopy_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("drive root") << u"C:\\"_s << u"C:\\\\"_s;
        QTest::newRow("no trailing backslash") << u"C:\\Data"_s << u"C:\\Data"_s;
        QTest::newRow("every trailing backslash doubled") << u"C:\\\\"_s << u"C:\\\\\\\\"_s;
        QTest::newRow("forward slash untouched") << u"E:/"_s << u"E:/"_s;
        QTest::newRow("empty") << u""_s << u""_s;
        QTest::newRow("quote") << u"/a\"b"_s << u"/a\\\"b"_s;
        QTest::newRow("quote at the end") << u"/a\""_s << u"/a\\\""_s;
        // Two backslashes before the quote become four, and the quote's own makes five. Read back,
        // the four give two and the fifth makes the quote literal.
        QTest::newRow("backslashes before a quote") << u"/a\\\\\"b"_s << u"/a\\\\\\\\\\\"b"_s;
        QTest::newRow("inner backslashes untouched") << u"/a\\b\\c"_s << u"/a\\b\\c"_s;
    }

    void EscapePathForRobocopy() {
        QFETCH(QString, path);
        QFETCH(QString, expected);

        QCOMPARE(RobocopyRunner::EscapePathForRobocopy(path), expected);
    }

    // robocopy splits its argument line by the Windows rules; it must read back the cleaned
    // folders and the job's options as separate arguments.
    void ArgumentLineSplitsBackIntoTheCleanedFolders_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");

        QTest::newRow("folders") << u"C:\\Data\\"_s << u"E:\\Backup\\Data"_s;
        QTest::newRow("drive roots") << u"D:\\"_s << u"F:"_s;
        QTest::newRow("spaces and quotes") << u" \"D:\\My Files\\\" "_s << u"E:\\My Backup\\"_s;
        QTest::newRow("share and slashes") << u"\\\\server\\share\\photos\\"_s << u"E:/Backup/"_s;
        // Both folders clean to nothing, yet two empty arguments must come back, or /E would be
        // read as the source.
        QTest::newRow("empty folders") << u"\\"_s << u""_s;
    }

    void ArgumentLineSplitsBackIntoTheCleanedFolders() {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        JobConfig job;
        job.SetSourcePath(source);
        job.SetDestinationPath(destination);

        const QStringList arguments =
            SplitAsRobocopyWould(RobocopyRunner::BuildCommand(job, FolderPathStyle::Windows));

        // The folders are expected as CleanFolderPath returns them, so this test covers quoting
        // and splitting but not the cleaning, which has its own tables. The names after /XD come
        // back without their quotes.
        const QStringList expected{
            RobocopyRunner::CleanFolderPath(source, FolderPathStyle::Windows),
            RobocopyRunner::CleanFolderPath(destination, FolderPathStyle::Windows),
            u"/E"_s,
            u"/XO"_s,
            u"/COPY:DAT"_s,
            u"/DCOPY:DAT"_s,
            u"/MT:16"_s,
            u"/R:0"_s,
            u"/W:0"_s,
            u"/XJF"_s,
            u"/XJD"_s,
            u"/XD"_s,
            u"System Volume Information"_s,
            u"$RECYCLE.BIN"_s,
            u"/NP"_s,
            u"/NJH"_s,
            u"/NJS"_s,
            u"/TEE"_s};
        QCOMPARE(arguments, expected);
    }

    // Whatever a Linux folder's name holds, it comes back as exactly that one argument, and the
    // options after it stay what they are.
    void EveryPosixFolderSplitsBackWhole_data() {
        QTest::addColumn<QString>("name");

        QTest::newRow("quotes") << u"Music \"Live\""_s;
        QTest::newRow("quote at the start") << u"\"quoted"_s;
        QTest::newRow("trailing backslash") << u"a\\"_s;
        QTest::newRow("trailing backslashes") << u"a\\\\"_s;
        QTest::newRow("backslash before a quote") << u"a\\\"b"_s;
        // Two backslashes and a quote at the very end: the escaped quote is followed directly by
        // the closing one, and the two must not be read as a pair.
        QTest::newRow("backslashes before a final quote") << u"a\\\\\""_s;
        QTest::newRow("doubled quotes") << u"a\"\"b"_s;
        QTest::newRow("blanks and tabs around") << u"  a\t b  "_s;
        QTest::newRow("leading dash") << u"-rf"_s;
        QTest::newRow("switch inside") << u"x /MIR y"_s;
        // Left unescaped, the first quote in this name would close the argument, and the rest
        // would be read as a second folder and a /MIR switch, which deletes files from the
        // destination.
        QTest::newRow("arguments of its own") << u"photos\" \"/home/me/important\" /MIR \"x"_s;
        QTest::newRow("shell and percent signs") << u"$HOME %PATH% `id` ;&|"_s;
    }

    void EveryPosixFolderSplitsBackWhole() {
        QFETCH(QString, name);
        JobConfig job;
        job.SetSourcePath(u"/data/"_s + name);
        // The same name serves as source and destination, so each row tests both places in the
        // line.
        job.SetDestinationPath(u"/backup/"_s + name);
        job.SetBackupModeIndex(3);
        job.SetExtraOptions(u"/E /XD \"a b\""_s);

        // The parentheses around the list are needed because the macro would otherwise take the
        // commas inside the braces as separators of its own arguments.
        QCOMPARE(SplitAsRobocopyWould(RobocopyRunner::BuildCommand(job, FolderPathStyle::Posix)),
                 (QStringList{u"/data/"_s + name, u"/backup/"_s + name, u"/E"_s, u"/XD"_s, u"a b"_s,
                              u"/NP"_s, u"/NJH"_s, u"/NJS"_s, u"/TEE"_s}));
    }
};

// A core application is enough, as no window is shown. The moc file is included below because the
// class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(RobocopyRunnerBuildTest)
#include "RobocopyRunnerBuildTest.moc"

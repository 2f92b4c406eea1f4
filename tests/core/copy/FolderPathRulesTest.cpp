/*
 * Feeds pairs of folder paths to FolderPathRules::ArePathsEqual, with the path style passed in, so
 * the Windows and Linux rules both run on either system. Most rows differ in a single feature,
 * which shows whether that feature counts. Each pair is compared in both orders.
 */
#include "core/copy/FolderPathRules.h"

#include <QTest>

using namespace Qt::StringLiterals;

class FolderPathRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two folders are the same when robocopy would be given the same folder: on Windows after
    // the typing noise is gone and without letter case, on Linux name for name.
    void ArePathsEqual_data() {
        QTest::addColumn<FolderPathStyle>("style");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("equal");

        const auto windows = FolderPathStyle::Windows;
        // Two differences at once: dropping the last separator and ignoring case both have to
        // happen for these to match.
        QTest::newRow("Windows: letter case and trailing separator")
            << windows << u"E:\\Photos\\"_s << u"e:\\photos"_s << true;
        QTest::newRow("Windows: quoted source")
            << windows << u"\"E:\\Photos\""_s << u"E:\\Photos"_s << true;
        QTest::newRow("Windows: blanks around")
            << windows << u" E:\\Photos "_s << u"E:\\Photos"_s << true;
        QTest::newRow("Windows: drive root, bare and with separator")
            << windows << u"D:"_s << u"d:\\"_s << true;
        // Separators are not converted, so a slash does not stand for a backslash even in the
        // Windows style.
        QTest::newRow("Windows: slash and backslash differ")
            << windows << u"E:\\Photos"_s << u"E:/Photos"_s << false;
        // Blanks trim away to nothing, and two folders not filled in are not the same folder.
        QTest::newRow("Windows: blank never equal") << windows << u" "_s << u" "_s << false;

        const auto posix = FolderPathStyle::Posix;
        QTest::newRow("Linux: trailing slashes")
            << posix << u"/data/photos//"_s << u"/data/photos"_s << true;
        // Dropping trailing slashes must stop at the root: cut down to nothing, both sides would
        // be blank and therefore unequal.
        QTest::newRow("Linux: root, repeated") << posix << u"/"_s << u"///"_s << true;
        QTest::newRow("Linux: letter case tells folders apart")
            << posix << u"/data/Photos"_s << u"/data/photos"_s << false;
        QTest::newRow("Linux: quotes are part of the name")
            << posix << u"/data/Music \"Live\""_s << u"/data/Music \"Live"_s << false;
        QTest::newRow("Linux: quoted path is another name")
            << posix << u"\"/data/x\""_s << u"/data/x"_s << false;
        QTest::newRow("Linux: trailing backslash is part of the name")
            << posix << u"/data/a\\"_s << u"/data/a"_s << false;
        QTest::newRow("Linux: trailing blank is part of the name")
            << posix << u"/data/a "_s << u"/data/a"_s << false;
        // Backslash, quote and trailing blank all stay in the name; only the slash at the end of
        // the second path is dropped, after which the two match character for character.
        QTest::newRow("Linux: the same odd name")
            << posix << u"/data/a\\\" b "_s << u"/data/a\\\" b /"_s << true;
        // Identical text is not enough: the blank check has to win over plain equality.
        QTest::newRow("Linux: blank never equal") << posix << u""_s << u""_s << false;
    }

    void ArePathsEqual() {
        QFETCH(FolderPathStyle, style);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(bool, equal);

        QCOMPARE(FolderPathRules::ArePathsEqual(source, destination, style), equal);
        // The rows put the untidy form mostly on one side, so the swapped call shows that both
        // arguments are tidied in the same way.
        QCOMPARE(FolderPathRules::ArePathsEqual(destination, source, style), equal);
    }
};

QTEST_GUILESS_MAIN(FolderPathRulesTest)
#include "FolderPathRulesTest.moc"

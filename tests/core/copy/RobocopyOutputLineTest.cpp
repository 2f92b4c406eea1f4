/*
 * Checks how single lines of robocopy output are sorted into kinds, how sizes are turned into
 * bytes, and whether an error text names a given entry. Each line goes through Parse as UTF-16
 * and, where its characters allow, again as Latin-1, and both must give the same result. The rows
 * vary one part of a line at a time: class, size, name, language or the switches that leave fields
 * out. An absent size is an empty optional, so it stays distinct from a size of zero.
 */
#include "core/copy/RobocopyOutputLine.h"

#include <QTest>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

using Kind = RobocopyOutputLine::Kind;
using Class = RobocopyOutputLine::Class;

Q_DECLARE_METATYPE(RobocopyOutputLine::Kind)
Q_DECLARE_METATYPE(RobocopyOutputLine::Class)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Characters up to 0xFF fit in one Latin-1 byte. Japanese rows do not, and toLatin1 would change
// their text.
bool IsLatin1(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
}

} // namespace

class RobocopyOutputLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The real robocopy's lines as public captures show them, and our engine's, which follow them.
    void ParsesEachShape_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Class>("entryClass");
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::addColumn<QString>("subject");

        // Expected wherever a line has no size, as for folders and errors.
        const std::optional<qint64> none;
        // Tabs part the fields: class, size and name, each freed of its padding.
        QTest::newRow("new file") << u"\t    New File  \t\t     825\tConnect.bat"_s << Kind::File
                                  << Class::New << std::optional<qint64>(825) << u"Connect.bat"_s;
        // 28.8 times 1048576 is 30198988.8, which is rounded to the nearest byte, not cut off.
        QTest::newRow("newer file in megabytes")
            << u"\t    Newer     \t\t  28.8 m\tbig.iso"_s << Kind::File << Class::Newer
            << std::optional<qint64>(30198989) << u"big.iso"_s;
        QTest::newRow("older file")
            << u"\t    Older     \t\t   1.5 m\told.bin"_s << Kind::File << Class::Older
            << std::optional<qint64>(1572864) << u"old.bin"_s;
        QTest::newRow("changed file")
            << u"\t    Changed   \t\t    1024\tc.txt"_s << Kind::File << Class::Changed
            << std::optional<qint64>(1024) << u"c.txt"_s;
        // Letter case carries meaning here: "Same" was copied, while "same" in the next row was
        // skipped.
        QTest::newRow("same file copied with /IS")
            << u"\t    Same      \t\t      10\ts.txt"_s << Kind::File << Class::OtherCopied
            << std::optional<qint64>(10) << u"s.txt"_s;
        QTest::newRow("skipped file listed with /V")
            << u"\t    same      \t\t      10\ts.txt"_s << Kind::File << Class::Skipped
            << std::optional<qint64>(10) << u"s.txt"_s;
        QTest::newRow("extra file") << u"\t  *EXTRA File \t\t      50\textra.txt"_s << Kind::File
                                    << Class::Extra << std::optional<qint64>(50) << u"extra.txt"_s;
        QTest::newRow("mismatched file") << u"\t  *MISMATCH   \t\t      10\tm"_s << Kind::File
                                         << Class::Anomaly << std::optional<qint64>(10) << u"m"_s;
        // An empty class field leaves the line a file, as size and name are still there; only the
        // class is None.
        QTest::newRow("file without class (/NC)")
            << u"\t\t\t     825\tConnect.bat"_s << Kind::File << Class::None
            << std::optional<qint64>(825) << u"Connect.bat"_s;
        // A blank size field gives no size, not zero bytes.
        QTest::newRow("file without size (/NS)")
            << u"\t    New File  \t\t        \tConnect.bat"_s << Kind::File << Class::New << none
            << u"Connect.bat"_s;
        QTest::newRow("full path (/FP)")
            << u"\t    New File  \t\t     825\tC:\\src\\Connect.bat"_s << Kind::File << Class::New
            << std::optional<qint64>(825) << u"C:\\src\\Connect.bat"_s;
        // The same number as the megabyte row, but read digit for digit since no unit follows.
        QTest::newRow("exact bytes (/BYTES)")
            << u"\t    New File  \t\t30198989\tbig.iso"_s << Kind::File << Class::New
            << std::optional<qint64>(30198989) << u"big.iso"_s;
        // The tab-led file shape is recognised before the error marker is looked for, otherwise a
        // file's name could turn its line into an error.
        QTest::newRow("a file named like an error line")
            << u"\t    New File  \t\t      12\tERROR 5 (0x00000005) Access is denied"_s
            << Kind::File << Class::New << std::optional<qint64>(12)
            << u"ERROR 5 (0x00000005) Access is denied"_s;
        // A class text that is present but unknown counts as copied, so translated output is not
        // lost.
        QTest::newRow("a class in another language is copied")
            << u"\t    新しいファイル\t\t     825\ta.txt"_s << Kind::File << Class::OtherCopied
            << std::optional<qint64>(825) << u"a.txt"_s;
        // The part after "*EXTRA" may be in any language, as that start alone settles the class.
        QTest::newRow("an extra class in another language")
            << u"\t  *EXTRA ファイル\t\t      10\tb.txt"_s << Kind::File << Class::Extra
            << std::optional<qint64>(10) << u"b.txt"_s;

        // A folder line holds class and count in one field, followed by a path with a separator at
        // its end. The 2 is a count, so it is not given as the size.
        QTest::newRow("new folder") << u"\t  New Dir          2\tC:\\src\\sub\\"_s << Kind::Folder
                                    << Class::New << none << u"C:\\src\\sub\\"_s;
        // Only the count stands before the path: still a folder, but without a class.
        QTest::newRow("existing folder") << u"\t                   3\tC:\\src\\"_s << Kind::Folder
                                         << Class::None << none << u"C:\\src\\"_s;
        // The count may be negative, and -1 must not spoil the recognition of the folder.
        QTest::newRow("extra folder") << u"\t*EXTRA Dir        -1\tD:\\dst\\old\\"_s << Kind::Folder
                                      << Class::Extra << none << u"D:\\dst\\old\\"_s;
        QTest::newRow("mismatched folder")
            << u"\t*MISMATCH        -1\tD:\\dst\\m\\"_s << Kind::Folder << Class::Anomaly << none
            << u"D:\\dst\\m\\"_s;

        // The subject starts after the code in brackets, so date, time and error number are left
        // out.
        QTest::newRow("error line")
            << u"2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File C:\\temp\\a.txt"_s
            << Kind::Error << Class::None << none << u"Copying File C:\\temp\\a.txt"_s;
        // The word for "error" differs, so the line has to be recognised by the parts around it.
        QTest::newRow("error line in Japanese")
            << u"2026/06/04 16:19:32 エラー 5 (0x00000005) ファイルのコピー C:\\a"_s << Kind::Error
            << Class::None << none << u"ファイルのコピー C:\\a"_s;
        // No date and no code, so the text alone marks it as an error, and the whole line becomes
        // the subject.
        QTest::newRow("system message with a marker")
            << u"Access is denied."_s << Kind::ErrorText << Class::None << none
            << u"Access is denied."_s;
        QTest::newRow("invalid parameter")
            << u"ERROR : Invalid Parameter #3 : \"/Q\""_s << Kind::ErrorText << Class::None << none
            << u"ERROR : Invalid Parameter #3 : \"/Q\""_s;
        // Without known wording it cannot be told from ordinary output, so it is Other with an
        // empty subject.
        QTest::newRow("system message without a marker")
            << u"The process cannot access the file because it is being used by another process."_s
            << Kind::Other << Class::None << none << QString();
        QTest::newRow("wait before a retry") << u"Waiting 30 seconds... Retrying..."_s
                                             << Kind::Waiting << Class::None << none << QString();
        // Begins like the error texts above but has a kind of its own, so that check has to come
        // first.
        QTest::newRow("retries used up") << u"ERROR: RETRY LIMIT EXCEEDED."_s << Kind::RetryLimit
                                         << Class::None << none << QString();
        QTest::newRow("blank") << u"   "_s << Kind::Other << Class::None << none << QString();
        QTest::newRow("separator") << u"------------------------------"_s << Kind::Other
                                   << Class::None << none << QString();
        // A leading tab alone does not make a file or folder line; a second field has to follow.
        QTest::newRow("a tab-led line without a second field")
            << u"\tSimple Usage"_s << Kind::Other << Class::None << none << QString();
    }

    void ParsesEachShape() {
        QFETCH(QString, line);
        QFETCH(Kind, kind);
        QFETCH(Class, entryClass);
        QFETCH(std::optional<qint64>, size);
        QFETCH(QString, subject);

        // Shared by both text forms, so that neither is held to a weaker standard.
        const auto check = [&](const RobocopyOutputLine& parsed) {
            QCOMPARE(parsed.Type, kind);
            QCOMPARE(parsed.EntryClass, entryClass);
            QCOMPARE(parsed.Size, size);
            QCOMPARE(parsed.Subject.toString(), subject);
        };
        check(RobocopyOutputLine::Parse(QStringView(line)));
        // ASCII lines reach the counter undecoded, as Latin-1.
        if (IsLatin1(line)) {
            // Kept in a variable because the view passed to Parse only points at these bytes.
            const QByteArray latin1 = line.toLatin1();
            check(RobocopyOutputLine::Parse(QLatin1StringView(latin1)));
        }
    }

    void ParsesSizes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("bytes");

        QTest::newRow("bytes") << u"     825"_s << std::optional<qint64>(825);
        QTest::newRow("zero") << u"0"_s << std::optional<qint64>(0);
        // Units are powers of 1024: 3 times 1024 is 3072.
        QTest::newRow("kilobytes") << u"3 k"_s << std::optional<qint64>(3072);
        QTest::newRow("megabytes, one decimal") << u"  1.5 m"_s << std::optional<qint64>(1572864);
        QTest::newRow("upper-case unit") << u"1.5 M"_s << std::optional<qint64>(1572864);
        // A comma works as the decimal sign: 1.5 times 1073741824 is 1610612736.
        QTest::newRow("decimal comma") << u"1,5 g"_s << std::optional<qint64>(1610612736);
        // 2 times 1024 to the fourth power; the blank before the unit may be missing.
        QTest::newRow("no space before the unit")
            << u"2.0t"_s << std::optional<qint64>(2199023255552);
        QTest::newRow("blank") << u"        "_s << std::optional<qint64>();
        // Part of a byte makes no sense, so a fraction is accepted only with a unit.
        QTest::newRow("a fraction without a unit") << u"1.2"_s << std::optional<qint64>();
        // The comma is a decimal sign, so this is a fraction without a unit and not 1234.
        QTest::newRow("grouped digits") << u"1,234"_s << std::optional<qint64>();
        QTest::newRow("two numbers") << u"1 234"_s << std::optional<qint64>();
        QTest::newRow("unknown unit") << u"1.5 q"_s << std::optional<qint64>();
        QTest::newRow("a word after the unit") << u"1.5 m b"_s << std::optional<qint64>();
        QTest::newRow("negative") << u"-5"_s << std::optional<qint64>();
        // Twenty digits, above the largest qint64 of 9223372036854775807; the result is empty
        // rather than wrapped or capped.
        QTest::newRow("beyond 64 bits") << u"99999999999999999999"_s << std::optional<qint64>();
        // The number itself fits and only the multiplication goes beyond the range, so the limit
        // has to be checked after the unit is applied.
        QTest::newRow("beyond 64 bits with a unit") << u"9999999 e"_s << std::optional<qint64>();
    }

    void ParsesSizes() {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, bytes);
        QCOMPARE(RobocopyOutputLine::ParseSize(QStringView(text)), bytes);
        // All texts in the rows are ASCII, so the conversion needs no check beforehand.
        const QByteArray latin1 = text.toLatin1();
        QCOMPARE(RobocopyOutputLine::ParseSize(QLatin1StringView(latin1)), bytes);
    }

    void TellsWhichEntryAnErrorIsAbout_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isAbout");

        QTest::newRow("Windows path") << u"Copying File C:\\src\\a.txt"_s << u"a.txt"_s << true;
        QTest::newRow("Linux path") << u"Copying File /src/a.txt"_s << u"a.txt"_s << true;
        // The name may be a whole path, in which case a blank and not a separator stands before
        // it.
        QTest::newRow("full path (/FP)") << u"Copying File /src/a.txt"_s << u"/src/a.txt"_s << true;
        // "data.txt" ends with "a.txt", so comparing the endings is not enough: the name has to
        // begin where an entry's name begins.
        QTest::newRow("a longer name ending alike")
            << u"Copying File /src/data.txt"_s << u"a.txt"_s << false;
        QTest::newRow("another file") << u"Copying File /src/b.txt"_s << u"a.txt"_s << false;
        // Every text ends with an empty one, so an empty name must be turned down explicitly.
        QTest::newRow("no name") << u"Copying File /src/"_s << QString() << false;
    }

    void TellsWhichEntryAnErrorIsAbout() {
        QFETCH(QString, subject);
        QFETCH(QString, name);
        QFETCH(bool, isAbout);
        QCOMPARE(RobocopyOutputLine::IsAbout(subject, name), isAbout);
    }
};

QTEST_GUILESS_MAIN(RobocopyOutputLineTest)
#include "RobocopyOutputLineTest.moc"

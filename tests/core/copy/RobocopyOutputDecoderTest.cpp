/*
 * Checks that RobocopyOutputDecoder gives the same lines however the bytes are cut into reads.
 * Each row's expected lines are first confirmed by WholeOutputLines, which decodes everything in
 * one go, and then compared with what FedInPieces collects. The cuts are tried at every position
 * and finally between all bytes, so the decoder has to carry unfinished characters and lines from
 * one Feed to the next.
 */
#include "core/copy/RobocopyOutputDecoder.h"

#include "platform/ConsoleDecoder.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What decoding the whole output at once and cutting it at every CR and LF gives.
QStringList WholeOutputLines(const QByteArray& output, const QByteArray& encoding) {
    ConsoleDecoder decoder(encoding);
    QString text;
    decoder.AppendTo(text, output);
    QStringList lines;
    // CR and LF each cut on their own, so CR LF leaves an empty piece between them. Skipping empty
    // pieces removes it and blank lines alike.
    for (const QString& line : text.split(QRegularExpression(u"[\r\n]"_s))) {
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

// The cuts are byte offsets into the output and must rise, since each piece runs from the previous
// cut to the next one.
QStringList FedInPieces(const QByteArray& output, const QByteArray& encoding,
                        const QList<qsizetype>& cuts) {
    QStringList lines;
    // The line arrives as a view, so it is turned into a string to be kept after the callback
    // returns.
    RobocopyOutputDecoder decoder(encoding,
                                  [&lines](QAnyStringView line) { lines.append(line.toString()); });
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        decoder.Feed(QByteArrayView(output).sliced(from, cut - from));
        from = cut;
    }
    // The rest after the last cut, which is the whole output when there are no cuts and an empty
    // piece when the cut lies at the end.
    decoder.Feed(QByteArrayView(output).sliced(from));
    // A last line without CR or LF is complete only now; left out, "失敗 しました" would be missing from
    // its row.
    decoder.Finish();
    return lines;
}

} // namespace

class RobocopyOutputDecoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // However the output is cut into pieces (a line, a marker or a character split between two
    // reads), the lines are those of the whole output decoded at once.
    void YieldsTheLinesOfTheWholeOutput_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QStringList>("expected");

        // Shared by the UTF-8 row and the code page 932 row, so both encodings must lead to the
        // same text.
        const QString japanese = u"2026/06/04 16:19:32 エラー 5 (0x00000005) /データ/報告.txt"_s;
        QTest::newRow("ASCII lines with an error line, LF")
            << QByteArray("\t    New File  \t\t     12\ta.txt\n"
                          "2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File b.txt\n"
                          "Access is denied.\n")
            << QByteArray("UTF-8")
            << QStringList{u"\t    New File  \t\t     12\ta.txt"_s,
                           u"2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File b.txt"_s,
                           u"Access is denied."_s};
        QTest::newRow("Japanese between ASCII lines, CR LF, last line without an end")
            << (u"New Dir 2\r\n"_s + japanese + u"\r\n\r\nNew File\r\n失敗 しました"_s).toUtf8()
            << QByteArray("UTF-8")
            << QStringList{u"New Dir 2"_s, japanese, u"New File"_s, u"失敗 しました"_s};
        QTest::newRow("byte order mark at the start is dropped")
            << QByteArray("\xEF\xBB\xBFNew File a\nb\n") << QByteArray("UTF-8")
            << QStringList{u"New File a"_s, u"b"_s};
        // Only a mark in the very first bytes is dropped; here it is part of the second line's
        // text.
        QTest::newRow("byte order mark after the start is kept")
            << QByteArray("a\n\xEF\xBB\xBF"
                          "b\n")
            << QByteArray("UTF-8") << QStringList{u"a"_s, u"\uFEFFb"_s};
        // The empty first line yields nothing, yet it has used up the start of the output. A
        // decoder that goes by the first line delivered would drop this mark wrongly.
        QTest::newRow("byte order mark after an empty first line is kept")
            << QByteArray("\n\xEF\xBB\xBF"
                          "b")
            << QByteArray("UTF-8") << QStringList{u"\uFEFFb"_s};
        // The first line breaks off after two bytes of a three-byte character and gets one
        // replacement for each; the line feed still ends it. The stray byte in the second line
        // gives one, and the complete sequence in the third decodes normally.
        QTest::newRow("broken sequences become replacement characters")
            << QByteArray("a\xE3\x81\nb\x81"
                          "c\n\xE3\x81\x82\n")
            << QByteArray("UTF-8") << QStringList{u"a\uFFFD\uFFFD"_s, u"b\uFFFDc"_s, u"あ"_s};
        // The legacy pages' bytes are spelt out: a Qt build without ICU has no encoder for them.
        QTest::newRow("code page 932, CR LF")
            << QByteArray("2026/06/04 16:19:32 \x83G\x83\x89\x81[ 5 (0x00000005) "
                          "/\x83"
                          "f\x81[\x83^/\x95\xF1\x8D\x90.txt\r\nNew File\r\n"
                          "\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83p\x83X\x82\xAA\x8C\xA9"
                          "\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
                          "B")
            << QByteArray("cp932")
            << QStringList{japanese, u"New File"_s, u"指定されたパスが見つかりません。"_s};
        // One byte per character here: 0x84 is ä and 0x9A is Ü.
        QTest::newRow("code page 437, CR LF")
            << QByteArray("\t    New File  \t\t     12\tn\x84"
                          "chste \x9A"
                          "bung.txt\r\n")
            << QByteArray("cp437")
            << QStringList{u"\t    New File  \t\t     12\tnächste Übung.txt"_s};
    }

    void YieldsTheLinesOfTheWholeOutput() {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, encoding);
        QFETCH(QStringList, expected);
        // Checks the row itself by a second route, so a mistake in the expected lines is not
        // blamed on the decoder.
        QCOMPARE(WholeOutputLines(output, encoding), expected);

        QCOMPARE(FedInPieces(output, encoding, {}), expected);
        // Both ends are included, which makes the first or the last piece empty. In the code page
        // 932 row some cuts part a character whose second byte looks like ASCII, such as 0x83
        // followed by "f", and that byte must not be read as a letter.
        for (qsizetype cut = 0; cut <= output.size(); ++cut) {
            QCOMPARE(FedInPieces(output, encoding, {cut}), expected);
        }
        QList<qsizetype> everyByte;
        // Starts at 1 and stops before the size, so every piece is exactly one byte, the last one
        // coming from the closing Feed.
        for (qsizetype cut = 1; cut < output.size(); ++cut) {
            everyByte.append(cut);
        }
        QCOMPARE(FedInPieces(output, encoding, everyByte), expected);
    }
};

QTEST_GUILESS_MAIN(RobocopyOutputDecoderTest)
#include "RobocopyOutputDecoderTest.moc"

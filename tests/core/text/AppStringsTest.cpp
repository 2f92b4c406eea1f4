/*
 * Checks the English and Japanese texts of AppStrings: their content, their completeness against
 * the table, and the choice of language. The table is expanded a second time into rows, which
 * serve as the expected values for the resource sets, the accessors and the placeholder
 * comparison. The language tests change two process-wide settings, the culture override in
 * AppStrings and Qt's default locale, and cleanup puts both back after each data row. Keys,
 * cultures and environment variables are passed as data rows, so a failure names the case.
 */
#include "core/text/AppStrings.h"

#include "core/text/CompositeFormat.h"

#include <QSet>
#include <QTest>
#include <algorithm>
#include <future>

using namespace Qt::StringLiterals;

namespace {

// Every row of the table as the accessors see it, built from the same list as the class.
struct TableRow {
    QString key;
    // A static function without arguments, so it can be called directly from the row without an
    // AppStrings object.
    QString (*accessor)();
    QString english;
    QString japanese;
};

// The include expands one initializer per table entry: the key StatusReady becomes the text
// "StatusReady", the address of AppStrings::StatusReady and its two texts. A new table entry is
// therefore covered by the table-driven tests without a change here.
QList<TableRow> tableRows() {
    return {
#define QUILLMERE_APP_STRING(key, english, japanese)                                               \
    {QStringLiteral(#key), &AppStrings::key, QString::fromUtf16(english),                          \
     QString::fromUtf16(japanese)},
#include "core/text/AppStringsTable.inc"
#undef QUILLMERE_APP_STRING
    };
}

// The "{n}" placeholders of a text, sorted; escaped braces ("{{", "}}") are not placeholders.
QStringList Placeholders(QStringView text) {
    QStringList found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'{') {
            continue;
        }
        // Skips both braces of an escaped pair. In "{{0}} {0}" the scan goes on at the first 0,
        // passes the closing braces as plain characters and finds only the second {0}.
        if (i + 1 < text.size() && text[i + 1] == u'{') {
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(u'}', i + 1);
        // With no closing brace in the rest of the text, no later placeholder can be complete
        // either, so the scan ends.
        if (close < 0) {
            break;
        }
        const QStringView inner = text.sliced(i + 1, close - i - 1);
        // Only digits between the braces count, which leaves out "{}", "{x}" and "{0a}". The test
        // for empty is needed because all_of is true for an empty range.
        if (!inner.isEmpty() &&
            std::all_of(inner.begin(), inner.end(), [](QChar c) { return c.isDigit(); })) {
            found.append(text.sliced(i, close - i + 1).toString());
        }
        // Continues after the closing brace, whether or not the content was a placeholder.
        i = close;
    }
    // Sorting makes the result independent of word order, while repeats are kept: "{1} は {0}
    // ({1})" gives {0}, {1}, {1}.
    found.sort();
    return found;
}

// Both cultures name a territory, while the Japanese texts are stored under plain "ja", so a
// lookup with Japanese has to find its way from the territory to the language.
const QLocale English(QLocale::English, QLocale::UnitedStates);
const QLocale Japanese(QLocale::Japanese, QLocale::Japan);

// Builds an environment from text such as "LANG=ja;LC_ALL=". Each part is split at its first
// equals sign and must have one. "LC_ALL=" is inserted with an empty value, which is not the same
// as leaving it out, and an empty text gives an environment without variables.
QProcessEnvironment environmentOf(const QString& assignments) {
    QProcessEnvironment environment;
    for (const QString& assignment : assignments.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = assignment.indexOf(u'=');
        environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    return environment;
}

} // namespace

class AppStringsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { _initialDefault = QLocale(); }

    // Qt Test calls this after every data row, also after a failed one, so a culture set by one
    // row can't decide the language seen by the next.
    void cleanup() {
        AppStrings::SetCulture(std::nullopt);
        QLocale::setDefault(_initialDefault);
    }

    void textsInBothLanguages_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("japanese");
        QTest::newRow("tab job") << u"TabJobSettings"_s << u"Job Settings"_s
                                 << u"ジョブ設定・実行"_s;
        QTest::newRow("tab logs") << u"TabLogs"_s << u"Logs"_s << u"実行・エラーログ"_s;
        QTest::newRow("tab general")
            << u"TabGeneralSettings"_s << u"General Settings"_s << u"全体設定 (通知・常駐)"_s;
        QTest::newRow("status") << u"StatusReady"_s << u"Ready"_s << u"準備完了"_s;
        // Where a language needs no word, the table holds a single space. An empty text would fail
        // everyKeyInBothSetsOnce.
        QTest::newRow("blank minute") << u"LblMinute"_s << u" "_s << u"分"_s;
        QTest::newRow("blank at") << u"LblAt"_s << u"at"_s << u" "_s;
        QTest::newRow("blank month") << u"LblEveryMonthOn"_s << u"on day"_s << u" "_s;
        QTest::newRow("blank exec time") << u"LblExecTime"_s << u"at"_s << u" "_s;
        // Get returns the stored pattern, so the placeholders are still unfilled here and the line
        // break is a carriage return with a line feed.
        QTest::newRow("two-line log")
            << u"LogBackupFinished"_s << u"Backup finished\r\n({0} - Result: {1})"_s
            << u"バックアップ終了\r\n({0} - 結果: {1})"_s;
        QTest::newRow("three placeholders")
            << u"StatusJobProgress"_s << u"[{0} Processed: {1}] {2}"_s
            << u"[{0} 処理済: {1}件] {2}"_s;
        QTest::newRow("ntfy check box")
            << u"ChkUseNtfy"_s << u"Notify ntfy.sh upon job completion"_s
            << u"ジョブ完了時にntfy.shへ通知する"_s;
        QTest::newRow("ntfy header")
            << u"HeaderNtfy"_s << u"◆ ntfy.sh Notification Settings"_s << u"◆ ntfy.sh 通知設定"_s;
        QTest::newRow("ntfy error")
            << u"ErrNtfyTopicNotSet"_s << u"ntfy.sh topic name is not configured."_s
            << u"ntfy.shのトピック名が設定されていません。"_s;
        QTest::newRow("emoji") << u"BtnOpenBrowser"_s << u"🔗 Open topic in Web Browser"_s
                               << u"🔗 Webブラウザでトピックを開く"_s;
        QTest::newRow("hint") << u"HintMaxLogs"_s
                              << u"* Older logs will be automatically deleted when this limit is "
                                 u"exceeded."_s
                              << u"※ 上限を超えると、古いログから自動的に削除されます。"_s;
        QTest::newRow("preset")
            << u"OptModeMirror"_s
            << u"[Mirror] Make destination match source (deletes unmatched) (/MIR)"_s
            << u"【完全同期】コピー元と完全に同じ状態にする (削除も反映) (/MIR)"_s;
        QTest::newRow("default name")
            << u"DefaultNewBackupName"_s << u"New Backup"_s << u"新規バックアップ"_s;
        QTest::newRow("export failed")
            << u"StatusExportFailed"_s << u"Failed to export the log: {0}"_s
            << u"ログのエクスポートに失敗しました: {0}"_s;
    }

    void textsInBothLanguages() {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, japanese);
        QCOMPARE(AppStrings::Get(key, English), english);
        QCOMPARE(AppStrings::Get(key, Japanese), japanese);
    }

    void filledTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("japanese");
        QTest::newRow("default job name")
            << u"DefaultJobName"_s << QStringList{u"3"_s} << u"Job 3"_s << u"ジョブ 3"_s;
        // Despite its name, the key holds the whole pattern, including the place of the job's
        // name, so the text itself decides where the name stands.
        QTest::newRow("copy suffix puts the name first")
            << u"JobCopySuffix"_s << QStringList{u"Backup"_s} << u"Backup - Copy"_s
            << u"Backup のコピー"_s;
        QTest::newRow("log keeps its line break")
            << u"LogAddedToQueue"_s << QStringList{u"Manual Run"_s}
            << u"Added to execution queue\r\n(Manual Run)"_s
            << u"実行待ちキューに追加されました\r\n(Manual Run)"_s;
    }

    void filledTexts() {
        QFETCH(QString, key);
        QFETCH(QStringList, arguments);
        QFETCH(QString, english);
        QFETCH(QString, japanese);
        // The same argument list fills both languages; placeholders refer to it by number, so a
        // translation may change their order.
        QCOMPARE(CompositeFormat::Format(AppStrings::Get(key, English), arguments), english);
        QCOMPARE(CompositeFormat::Format(AppStrings::Get(key, Japanese), arguments), japanese);
    }

    // Compares the table with the stored sets in both directions. The loop proves that every row
    // is in both sets with its text, and the sizes at the end prove that the sets hold nothing
    // beyond the rows.
    void everyKeyInBothSetsOnce() {
        const QList<TableRow> rows = tableRows();
        // The set with the empty name is the English one, which other languages fall back to.
        const StringResourceManager::TextSet english = AppStrings::ResourceManager().Set({});
        const StringResourceManager::TextSet japanese = AppStrings::ResourceManager().Set(u"ja"_s);
        QSet<QString> keys;
        for (const TableRow& row : rows) {
            QVERIFY2(!keys.contains(row.key), qPrintable(row.key));
            keys.insert(row.key);
            // Checked before the comparisons below, because a null text equals an empty one in Qt:
            // a key absent from a set could otherwise match an empty row.
            QVERIFY2(!row.english.isEmpty() && !row.japanese.isEmpty(), qPrintable(row.key));
            QCOMPARE(english.value(row.key), row.english);
            QCOMPARE(japanese.value(row.key), row.japanese);
        }
        // The keys were found to be unique above, so the number of rows is also the number of
        // distinct keys.
        QCOMPARE(english.size(), rows.size());
        QCOMPARE(japanese.size(), rows.size());
    }

    // Tests the helper itself, since the comparison of the two languages is only as good as what
    // Placeholders finds.
    void placeholdersFound_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << u"Ready"_s << QStringList();
        QTest::newRow("reordered and repeated")
            << u"{1} は {0} ({1})"_s << QStringList{u"{0}"_s, u"{1}"_s, u"{1}"_s};
        QTest::newRow("escaped braces") << u"{{0}} {0}"_s << QStringList{u"{0}"_s};
        QTest::newRow("not a number") << u"{x} {0a} {}"_s << QStringList();
        QTest::newRow("unclosed") << u"{0"_s << QStringList();
    }
    void placeholdersFound() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(Placeholders(text), expected);
    }

    // A translation that drops or misnumbers a placeholder loses an argument on screen.
    void bothLanguagesCarryTheSamePlaceholders_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("japanese");
        // One data row per key, so a failure names the text whose translation differs.
        for (const TableRow& row : tableRows()) {
            QTest::newRow(qPrintable(row.key)) << row.english << row.japanese;
        }
    }
    void bothLanguagesCarryTheSamePlaceholders() {
        QFETCH(QString, english);
        QFETCH(QString, japanese);
        // Order may differ between the languages, but number and repeats may not: a {1} used twice
        // in English must be used twice in Japanese.
        QCOMPARE(Placeholders(japanese), Placeholders(english));
    }

    // Each accessor asks for its own key, in the culture of the moment.
    void accessorsLookUpTheirKey() {
        const QList<TableRow> rows = tableRows();
        for (const QLocale& culture : {English, Japanese}) {
            // Sets the override, so the accessors, which take no culture, answer in the language
            // under test whatever the default locale is.
            AppStrings::SetCulture(culture);
            for (const TableRow& row : rows) {
                const QString& expected = culture == Japanese ? row.japanese : row.english;
                QCOMPARE(row.accessor(), expected);
            }
        }
    }

    // Both "ja-JP" and "ja" lead to the Japanese texts. Cultures without texts of their own, and
    // the C locale, end at the English ones.
    void parentWalk_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ja-JP") << Japanese << u"実行・エラーログ"_s;
        QTest::newRow("ja") << QLocale(QLocale::Japanese) << u"実行・エラーログ"_s;
        QTest::newRow("en-US") << English << u"Logs"_s;
        QTest::newRow("fr") << QLocale(QLocale::French) << u"Logs"_s;
        QTest::newRow("de-DE") << QLocale(QLocale::German, QLocale::Germany) << u"Logs"_s;
        QTest::newRow("zh-CN") << QLocale(QLocale::Chinese, QLocale::China) << u"Logs"_s;
        QTest::newRow("invariant") << QLocale::c() << u"Logs"_s;
    }

    void parentWalk() {
        QFETCH(QLocale, culture);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings::Get(u"TabLogs", culture), expected);
        // The same walk again without an explicit culture: no override is set, so the accessor has
        // to follow the default locale.
        QLocale::setDefault(culture);
        QCOMPARE(AppStrings::TabLogs(), expected);
    }

    void unknownKeyIsNull_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("absent") << u"StatusNoSuchThing"_s;
        // Keys are case-sensitive: "StatusReady" exists, "statusready" does not.
        QTest::newRow("wrong case") << u"statusready"_s;
        QTest::newRow("empty") << QString();
    }

    // An unknown key must give a null string, not merely an empty one, so a caller can tell it
    // from a stored text. No culture may turn it into something else, and the last check covers
    // the lookup without a culture.
    void unknownKeyIsNull() {
        QFETCH(QString, key);
        for (const QLocale& culture : {English, Japanese, QLocale::c()}) {
            QVERIFY(AppStrings::Get(key, culture).isNull());
        }
        QVERIFY(AppStrings::Get(key).isNull());
    }

    void overrideBeatsUiCulture_data() {
        QTest::addColumn<QLocale>("uiCulture");
        QTest::addColumn<std::optional<QLocale>>("override");
        QTest::addColumn<QString>("expected");
        // An empty optional means no override, so the UI culture decides.
        QTest::newRow("Japanese UI") << Japanese << std::optional<QLocale>() << u"準備完了"_s;
        QTest::newRow("English UI") << English << std::optional<QLocale>() << u"Ready"_s;
        QTest::newRow("English over Japanese UI")
            << Japanese << std::optional<QLocale>(English) << u"Ready"_s;
        QTest::newRow("Japanese over C UI")
            << QLocale::c() << std::optional<QLocale>(Japanese) << u"準備完了"_s;
    }

    void overrideBeatsUiCulture() {
        QFETCH(QLocale, uiCulture);
        QFETCH(std::optional<QLocale>, override);
        QFETCH(QString, expected);
        // Makes sure that no earlier row left an override behind; otherwise the rows without one
        // would prove nothing.
        QVERIFY(!AppStrings::Culture().has_value());
        QLocale::setDefault(uiCulture);
        AppStrings::SetCulture(override);
        QCOMPARE(AppStrings::Culture(), override);
        QCOMPARE(AppStrings::StatusReady(), expected);

        // Clearing the override must bring the UI culture back. In the row "English over Japanese
        // UI" the text changes from "Ready" to "準備完了".
        AppStrings::SetCulture(std::nullopt);
        QCOMPARE(AppStrings::StatusReady(), AppStrings::Get(u"StatusReady", uiCulture));
    }

    // Output handlers and pipeline continuations look texts up on other threads.
    void workerThreadGetsTheSameLanguage_data() { overrideBeatsUiCulture_data(); }

    void workerThreadGetsTheSameLanguage() {
        QFETCH(QLocale, uiCulture);
        QFETCH(std::optional<QLocale>, override);
        QFETCH(QString, expected);
        QLocale::setDefault(uiCulture);
        AppStrings::SetCulture(override);
        // The async policy forces a separate thread. Without it the call could be deferred and run
        // on this thread inside get, and a setting kept per thread would go unnoticed.
        const QString onWorker =
            std::async(std::launch::async, [] { return AppStrings::StatusReady(); }).get();
        QCOMPARE(onWorker, expected);
        QCOMPARE(AppStrings::StatusReady(), expected);
    }

    // The rows fix the order of precedence: LANGUAGE, LC_ALL, LC_MESSAGES, LANG. The first one
    // that is not empty decides, and encoding suffixes such as ".UTF-8" don't show in the
    // culture's name.
    void uiCultureFromEnvironment_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("cultureName");
        QTest::addColumn<QString>("tabLogs");
        const QString english = u"Logs"_s;
        const QString japanese = u"実行・エラーログ"_s;
        QTest::newRow("nothing set") << QString() << u"C"_s << english;
        QTest::newRow("LANG Japanese") << u"LANG=ja_JP.UTF-8"_s << u"ja_JP"_s << japanese;
        // QLocale fills in the likely territory for a bare language, so "ja" is reported as
        // "ja_JP".
        QTest::newRow("LANG bare ja") << u"LANG=ja"_s << u"ja_JP"_s << japanese;
        QTest::newRow("LANG C") << u"LANG=C.UTF-8"_s << u"C"_s << english;
        QTest::newRow("LANG Javanese is not Japanese")
            << u"LANG=jv_ID.UTF-8"_s << u"jv_ID"_s << english;
        QTest::newRow("LANG Chinese") << u"LANG=zh_TW.UTF-8"_s << u"zh_TW"_s << english;
        QTest::newRow("LC_MESSAGES over LANG")
            << u"LANG=en_US.UTF-8;LC_MESSAGES=ja_JP.UTF-8"_s << u"ja_JP"_s << japanese;
        QTest::newRow("LC_ALL over LC_MESSAGES and LANG")
            << u"LC_ALL=en_US.UTF-8;LC_MESSAGES=ja_JP.UTF-8;LANG=ja_JP.UTF-8"_s << u"en_US"_s
            << english;
        QTest::newRow("LANGUAGE over LC_ALL")
            << u"LANGUAGE=ja:en;LC_ALL=en_US.UTF-8"_s << u"ja_JP"_s << japanese;
        // German has no texts, yet the lookup goes to English and not on to the "ja" that follows
        // in the list or in LANG.
        QTest::newRow("only the first LANGUAGE entry counts")
            << u"LANGUAGE=de:ja;LANG=ja_JP.UTF-8"_s << u"de_DE"_s << english;
        QTest::newRow("empty LANGUAGE entry skipped")
            << u"LANGUAGE=:ja_JP;LANG=en_US.UTF-8"_s << u"ja_JP"_s << japanese;
        QTest::newRow("empty variables count as unset")
            << u"LANGUAGE=;LC_ALL=;LC_MESSAGES=;LANG=ja_JP.UTF-8"_s << u"ja_JP"_s << japanese;
    }

    void uiCultureFromEnvironment() {
        QFETCH(QString, environment);
        QFETCH(QString, cultureName);
        QFETCH(QString, tabLogs);
        // The variables come in as an object, so the test neither reads nor changes the
        // environment of its own process.
        const QLocale culture = AppStrings::UiCultureFromEnvironment(environmentOf(environment));
        // The name is checked as well as the text, since many cultures share the English texts: a
        // wrong choice between "C" and "zh_TW" would not show in the text.
        QCOMPARE(culture.name(), cultureName);
        QCOMPARE(AppStrings::Get(u"TabLogs", culture), tabLogs);
    }

private:
    // The default locale from before the first test, which cleanup restores.
    QLocale _initialDefault;
};

QTEST_GUILESS_MAIN(AppStringsTest)
#include "AppStringsTest.moc"

/*
 * Checks how a text is looked up by culture: first the chain of names from the specific culture to
 * the invariant one, then GetString over small sets built in the tests. The empty name stands for
 * the invariant culture both in the chain and as the name of its set, so the walk can end there. A
 * key that the walk does not find gives a null string.
 */
#include "core/text/StringResourceManager.h"

#include <QTest>

using namespace Qt::StringLiterals;

class StringResourceManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cultureParentChain_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("ja-JP") << QLocale(QLocale::Japanese, QLocale::Japan)
                               << QStringList{u"ja-JP"_s, u"ja"_s, QString()};
        QTest::newRow("en-US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << QStringList{u"en-US"_s, u"en"_s, QString()};
        QTest::newRow("fr-CA") << QLocale(QLocale::French, QLocale::Canada)
                               << QStringList{u"fr-CA"_s, u"fr"_s, QString()};
        QTest::newRow("invariant") << QLocale::c() << QStringList{QString()};
    }

    void cultureParentChain() {
        QFETCH(QLocale, culture);
        QFETCH(QStringList, chain);
        QCOMPARE(StringResourceManager::CultureParentChain(culture), chain);
    }

    // A specific set wins over its neutral parent, which wins over the invariant set; a key
    // missing from a set is looked for further up the walk.
    void walkTakesTheFirstSetWithTheKey_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QLocale jaJp(QLocale::Japanese, QLocale::Japan);
        const QLocale frFr(QLocale::French, QLocale::France);
        QTest::newRow("specific set") << jaJp << u"A"_s << u"ア"_s;
        // The ja-JP set holds only A, so B is found one step later, in ja.
        QTest::newRow("neutral parent") << jaJp << u"B"_s << u"い"_s;
        QTest::newRow("invariant at the end") << jaJp << u"C"_s << u"c"_s;
        // Neither fr-FR nor fr has a set, so the walk passes both and ends at the invariant "a".
        QTest::newRow("no set for the culture") << frFr << u"A"_s << u"a"_s;
        QTest::newRow("invariant culture") << QLocale::c() << u"B"_s << u"b"_s;
        QTest::newRow("key in no set") << jaJp << u"D"_s << QString();
    }

    void walkTakesTheFirstSetWithTheKey() {
        QFETCH(QLocale, culture);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const StringResourceManager manager({
            {QString(), {{u"A"_s, u"a"_s}, {u"B"_s, u"b"_s}, {u"C"_s, u"c"_s}}},
            {u"ja"_s, {{u"A"_s, u"あ"_s}, {u"B"_s, u"い"_s}}},
            {u"ja-JP"_s, {{u"A"_s, u"ア"_s}}},
        });
        const QString text = manager.GetString(key, culture);
        QCOMPARE(text, expected);
        // QCOMPARE takes a null and an empty QString as equal, so nullness is compared separately
        // to tell a missing key from an empty text.
        QCOMPARE(text.isNull(), expected.isNull());
    }

    void withoutInvariantSetAnUnmatchedCultureFindsNothing() {
        const StringResourceManager manager({{u"ja"_s, {{u"A"_s, u"あ"_s}}}});
        // The chain for English ends at the empty name, which has no set here; the ja set must not
        // step in.
        QVERIFY(manager.GetString(u"A", QLocale(QLocale::English)).isNull());
        QCOMPARE(manager.GetString(u"A", QLocale(QLocale::Japanese)), u"あ"_s);
        QVERIFY(manager.Set(u"fr"_s).isEmpty());
    }
};

QTEST_GUILESS_MAIN(StringResourceManagerTest)
#include "StringResourceManagerTest.moc"

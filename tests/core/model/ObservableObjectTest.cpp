#include "core/model/ObservableObject.h"

#include "PropertyRecorder.h"
#include "core/model/AppSettings.h"
#include "core/model/JobConfig.h"

#include <QSignalSpy>
#include <QTest>

// Exposes the protected setter so that the base can be tested with any field type.
class Probe : public ObservableObject {
    Q_OBJECT

public:
    enum class Property { Text, Number, When };
    Q_ENUM(Property)

    template <typename T>
    bool Set(T& field, const T& value, Property property) {
        return SetProperty(field, value, property);
    }

    QString text;
    int number = 0;
    std::optional<QDateTime> when;
};

namespace {
// Every enumerator of `Property` survives the trip to its announced name and back.
template <typename Property>
void CheckRoundTrip() {
    const QMetaEnum meta = QMetaEnum::fromType<Property>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        const auto property = static_cast<Property>(meta.value(i));
        const QString& name = ObservableObject::NameOf(property);
        QCOMPARE(name, QString::fromLatin1(meta.key(i)));
        QCOMPARE(ObservableObject::PropertyNamed<Property>(name), std::optional(property));
    }
}
} // namespace

class ObservableObjectTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ChangeRaisesChangingBeforeAndChangedAfterStoring() {
        Probe probe;
        QStringList seen;
        connect(&probe, &ObservableObject::PropertyChanging, this,
                [&](const QString& name) { seen.append(name + u"<"_s + probe.text); });
        connect(&probe, &ObservableObject::PropertyChanged, this,
                [&](const QString& name) { seen.append(name + u">"_s + probe.text); });

        QVERIFY(probe.Set(probe.text, u"new"_s, Probe::Property::Text));

        QCOMPARE(seen, (QStringList{u"Text<"_s, u"Text>new"_s}));
    }

    void NamesAreTheEnumeratorsOwn() {
        QCOMPARE(ObservableObject::NameOf(JobConfig::Property::IsDailySchedule),
                 u"IsDailySchedule"_s);
        QCOMPARE(ObservableObject::NameOf(AppSettings::Property::MaxLogCount), u"MaxLogCount"_s);
        CheckRoundTrip<JobConfig::Property>();
        CheckRoundTrip<AppSettings::Property>();
        CheckRoundTrip<Probe::Property>();
    }

    void UnknownNamesAreNoProperty_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << u""_s;
        QTest::newRow("other case") << u"name"_s;
        QTest::newRow("another class's property") << u"MaxLogCount"_s;
        QTest::newRow("getter call") << u"Name()"_s;
    }
    void UnknownNamesAreNoProperty() {
        QFETCH(QString, name);
        QCOMPARE(ObservableObject::PropertyNamed<JobConfig::Property>(name), std::nullopt);
    }

    void EqualValueDoesNothing() {
        Probe probe;
        probe.text = u"same"_s;
        probe.number = 7;
        probe.when = QDateTime(QDate(2025, 1, 31), QTime(2, 0, 5, 250));
        QSignalSpy changing(&probe, &ObservableObject::PropertyChanging);
        QSignalSpy changed(&probe, &ObservableObject::PropertyChanged);

        QVERIFY(!probe.Set(probe.text, u"same"_s, Probe::Property::Text));
        QVERIFY(!probe.Set(probe.number, 7, Probe::Property::Number));
        QVERIFY(!probe.Set(probe.when, std::optional(*probe.when), Probe::Property::When));

        QCOMPARE(changing.count(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void TextsCompareOrdinallyAndKeepAbsentApartFromEmpty_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("assigned");
        QTest::addColumn<bool>("changes");

        QTest::newRow("case differs") << u"Backup"_s << u"backup"_s << true;
        QTest::newRow("absent to empty") << QString() << u""_s << true;
        QTest::newRow("empty to absent") << u""_s << QString() << true;
        QTest::newRow("absent to absent") << QString() << QString() << false;
        QTest::newRow("same text") << u"写真"_s << u"写真"_s << false;
    }

    void TextsCompareOrdinallyAndKeepAbsentApartFromEmpty() {
        QFETCH(QString, stored);
        QFETCH(QString, assigned);
        QFETCH(bool, changes);
        Probe probe;
        probe.text = stored;
        QSignalSpy changed(&probe, &ObservableObject::PropertyChanged);

        QCOMPARE(probe.Set(probe.text, assigned, Probe::Property::Text), changes);

        QCOMPARE(changed.count(), changes ? 1 : 0);
        QCOMPARE(probe.text.isNull(), (changes ? assigned : stored).isNull());
    }

    void OptionalDateTimesCompareByValue_data() {
        const QDateTime local(QDate(2025, 1, 31), QTime(2, 0, 5, 250));
        QTest::addColumn<std::optional<QDateTime>>("stored");
        QTest::addColumn<std::optional<QDateTime>>("assigned");
        QTest::addColumn<bool>("changes");

        QTest::newRow("none to none")
            << std::optional<QDateTime>() << std::optional<QDateTime>() << false;
        QTest::newRow("none to value")
            << std::optional<QDateTime>() << std::optional(local) << true;
        QTest::newRow("value to none")
            << std::optional(local) << std::optional<QDateTime>() << true;
        QTest::newRow("equal copy")
            << std::optional(local) << std::optional(QDateTime(local)) << false;
        QTest::newRow("one millisecond later")
            << std::optional(local) << std::optional(local.addMSecs(1)) << true;
    }

    void OptionalDateTimesCompareByValue() {
        QFETCH(std::optional<QDateTime>, stored);
        QFETCH(std::optional<QDateTime>, assigned);
        QFETCH(bool, changes);
        Probe probe;
        probe.when = stored;

        QCOMPARE(probe.Set(probe.when, assigned, Probe::Property::When), changes);
        QCOMPARE(probe.when, changes ? assigned : stored);
    }
};

QTEST_GUILESS_MAIN(ObservableObjectTest)
#include "ObservableObjectTest.moc"

/*
 * Checks how the observable base stores a value and announces it: the changing signal, then the
 * store, then the changed signal, or none of these when the new value equals the old one. Probe
 * passes its public fields through the protected setter, and Relay turns a probe's signals into
 * its own. The tests set up a start value by writing to a field directly, which raises nothing,
 * and go through Set for the change under test.
 */
#include "core/model/ObservableObject.h"

#include "PropertyRecorder.h"

#include <QSignalSpy>
#include <QTest>

// Exposes the protected setter so that the base can be tested with any field type.
class Probe : public ObservableObject<Probe> {
    Q_OBJECT

public:
    enum class Property { Text, Number, When };
    Q_ENUM(Property)

Q_SIGNALS:
    // The signals are declared here and not in the base because moc does not support class
    // templates with Q_OBJECT.
    void PropertyChanging(Probe::Property property);
    void PropertyChanged(Probe::Property property);

public:
    // T is deduced from the field and from the value, so both must have exactly the same type: a
    // QDateTime has to be wrapped in std::optional before it can be set on when. Returns true only
    // if the value changed.
    template <typename T>
    bool Set(T& field, const T& value, Property property) {
        return SetProperty(field, value, property);
    }

    QString text;
    int number = 0;
    std::optional<QDateTime> when;
};

// Shows a probe's text and number as a property of its own, as the controller shows its
// collaborators' properties.
class Relay : public ObservableObject<Relay> {
    Q_OBJECT

public:
    enum class Property { Content, Count };
    Q_ENUM(Property)

Q_SIGNALS:
    void PropertyChanging(Relay::Property property);
    void PropertyChanged(Relay::Property property);

public:
    explicit Relay(const Probe& source) { ForwardProperties(&source, &Forwarded); }

private:
    // Number becomes Count; the other properties, When among them, become Content.
    static Property Forwarded(Probe::Property property) {
        return property == Probe::Property::Number ? Property::Count : Property::Content;
    }
};

class ObservableObjectTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ChangeRaisesChangingBeforeAndChangedAfterStoring() {
        Probe probe;
        QStringList seen;
        // Both handlers read the field at the moment of the signal, so the text after the sign
        // shows whether the store has happened: empty after Text<, new after Text>.
        connect(&probe, &Probe::PropertyChanging, this, [&](Probe::Property property) {
            seen.append(PropertyNames::Of(property) + u"<"_s + probe.text);
        });
        connect(&probe, &Probe::PropertyChanged, this, [&](Probe::Property property) {
            seen.append(PropertyNames::Of(property) + u">"_s + probe.text);
        });

        QVERIFY(probe.Set(probe.text, u"new"_s, Probe::Property::Text));

        QCOMPARE(seen, (QStringList{u"Text<"_s, u"Text>new"_s}));
    }

    void ForwardedChangesAreAnnouncedAsTheForwardersOwn() {
        Probe probe;
        Relay relay(probe);
        PropertyRecorder recorder(relay);

        QVERIFY(probe.Set(probe.number, 3, Probe::Property::Number));
        QVERIFY(probe.Set(probe.text, u"new"_s, Probe::Property::Text));
        // The third call repeats the stored text, so it returns false and adds no events: two
        // changes give four entries.
        QVERIFY(!probe.Set(probe.text, u"new"_s, Probe::Property::Text));

        QCOMPARE(recorder.events, (QStringList{u"changing:Count"_s, u"changed:Count"_s,
                                               u"changing:Content"_s, u"changed:Content"_s}));
    }

    void EqualValueDoesNothing() {
        Probe probe;
        probe.text = u"same"_s;
        probe.number = 7;
        probe.when = QDateTime(QDate(2025, 1, 31), QTime(2, 0, 5, 250));
        QSignalSpy changing(&probe, &Probe::PropertyChanging);
        QSignalSpy changed(&probe, &Probe::PropertyChanged);

        QVERIFY(!probe.Set(probe.text, u"same"_s, Probe::Property::Text));
        QVERIFY(!probe.Set(probe.number, 7, Probe::Property::Number));
        // The optional is built anew from the stored time, so only a comparison by value can find
        // it equal.
        QVERIFY(!probe.Set(probe.when, std::optional(*probe.when), Probe::Property::When));

        QCOMPARE(changing.count(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void TextsCompareOrdinallyAndKeepAbsentApartFromEmpty_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("assigned");
        QTest::addColumn<bool>("changes");

        QTest::newRow("case differs") << u"Backup"_s << u"backup"_s << true;
        // QString's == treats a null and an empty string as equal, so this row and the next need a
        // check of isNull besides the comparison.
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
        QSignalSpy changed(&probe, &Probe::PropertyChanged);

        QCOMPARE(probe.Set(probe.text, assigned, Probe::Property::Text), changes);

        QCOMPARE(changed.count(), changes ? 1 : 0);
        // Comparing the texts would not tell null from empty, so the null state is checked by
        // itself.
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
        // The smallest step a QDateTime can hold must still count as a change.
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

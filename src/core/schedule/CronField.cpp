/*
 * Parses one field of a cron expression into a 64-bit mask in which bit n stands for the value n.
 * CronField::Parse splits the text at commas and hands each item to a FieldParser, which sets the
 * item's bits or keeps the reason it failed. FirstFrom later searches the mask with a shift and a
 * bit count instead of a loop.
 */
#include "core/schedule/CronField.h"

#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

#include <QList>
#include <array>
#include <bit>

namespace {

// Both ends are inclusive. They must stay within 0 to 63 to fit the mask.
struct Bounds {
    int min;
    int max;
};

Bounds BoundsOf(CronField::Kind kind) {
    switch (kind) {
    case CronField::Kind::Minute:
        return {0, 59};
    case CronField::Kind::Hour:
        return {0, 23};
    case CronField::Kind::DayOfMonth:
        return {1, 31};
    case CronField::Kind::Month:
        return {1, 12};
    case CronField::Kind::DayOfWeek:
        // 7 is a second name for Sunday.
        return {0, 7};
    }
    return {0, 0};
}

QString NameOf(CronField::Kind kind) {
    switch (kind) {
    case CronField::Kind::Minute:
        return AppStrings::CronFieldMinute();
    case CronField::Kind::Hour:
        return AppStrings::CronFieldHour();
    case CronField::Kind::DayOfMonth:
        return AppStrings::CronFieldDayOfMonth();
    case CronField::Kind::Month:
        return AppStrings::CronFieldMonth();
    case CronField::Kind::DayOfWeek:
        return AppStrings::CronFieldDayOfWeek();
    }
    return {};
}

constexpr std::array<const char16_t*, 12> MonthNames{
    u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN", u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};
constexpr std::array<const char16_t*, 7> WeekdayNames{u"SUN", u"MON", u"TUE", u"WED",
                                                      u"THU", u"FRI", u"SAT"};

// Names are ASCII and match in ASCII only: Unicode case folding would take "ſun" (long s) for
// "sun".
bool IsName(QStringView text, QStringView upperName) {
    if (text.size() != upperName.size()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'a' && c <= u'z') {
            c = char16_t(c - u'a' + u'A');
        }
        if (c != upperName[i].unicode()) {
            return false;
        }
    }
    return true;
}

// The position in the table gives the value: "MAR" at index 2 is month 3, while "TUE" at index 2
// is weekday 2. Other kinds have no names, so "MON" as an hour yields none.
std::optional<int> ValueOfName(QStringView text, CronField::Kind kind) {
    if (kind == CronField::Kind::Month) {
        for (int i = 0; i < int(MonthNames.size()); ++i) {
            if (IsName(text, MonthNames[i])) {
                return i + 1;
            }
        }
    } else if (kind == CronField::Kind::DayOfWeek) {
        for (int i = 0; i < int(WeekdayNames.size()); ++i) {
            if (IsName(text, WeekdayNames[i])) {
                return i;
            }
        }
    }
    return std::nullopt;
}

// Stricter than toInt, which would also take a sign such as "+5".
bool IsDigits(QStringView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// Parses the pieces of one field and collects the reason of the first failure.
class FieldParser {
public:
    explicit FieldParser(CronField::Kind kind)
        : _kind(kind)
        , _bounds(BoundsOf(kind)) {}

    // Why the last item failed.
    const QString& Reason() const { return _reason; }

    // Adds the values of one list item to `values`.
    bool AddItem(QStringView item, std::uint64_t& values, bool& stepped) {
        // Splitting keeps empty parts, so "1,,2" and a trailing comma end up here.
        if (item.isEmpty()) {
            return Fail(AppStrings::ErrCronEmptyItem(), {});
        }
        QStringView base = item;
        int step = 1;
        const qsizetype slash = item.indexOf(u'/');
        if (slash >= 0) {
            base = item.left(slash);
            const QStringView stepText = item.mid(slash + 1);
            step = IsDigits(stepText) && stepText.size() <= 2 ? stepText.toInt() : 0;
            if (step < 1 || step > _bounds.max - _bounds.min + 1) {
                return Fail(AppStrings::ErrCronBadStep(), {item.toString()});
            }
            stepped = true;
        }
        int first = _bounds.min;
        int last = _bounds.max;
        if (base != u"*") {
            const qsizetype dash = base.indexOf(u'-');
            const std::optional<int> from = Value(dash >= 0 ? base.left(dash) : base);
            // Value has already set the reason, so it must not be overwritten here.
            if (!from) {
                return false;
            }
            first = *from;
            last = *from;
            if (dash >= 0) {
                const std::optional<int> to = Value(base.mid(dash + 1));
                if (!to) {
                    return false;
                }
                // Compares before 7 is folded into 0, so "5-7" passes as Friday to Sunday, while
                // "FRI-SUN" is 5 to 0 and is refused.
                if (*to < *from) {
                    return Fail(AppStrings::ErrCronBackwardRange(), {base.toString()});
                }
                last = *to;
            } else if (slash >= 0) {
                return Fail(AppStrings::ErrCronStepWithoutRange(), {item.toString()});
            }
        }
        for (int value = first; value <= last; value += step) {
            const int stored = _kind == CronField::Kind::DayOfWeek && value == 7 ? 0 : value;
            // Setting a bit twice changes nothing, so duplicates and overlapping items are
            // accepted.
            values |= std::uint64_t{1} << stored;
        }
        return true;
    }

    // Returns false so that AddItem can fail in one statement. The field's name goes in front of
    // the details as the first argument.
    bool Fail(const QString& format, const QStringList& details) {
        _reason = CompositeFormat::Format(format, QStringList{NameOf(_kind)} + details);
        return false;
    }

private:
    std::optional<int> Value(QStringView text) {
        if (IsDigits(text)) {
            // Three or more digits are never converted; they become a value just past the maximum
            // and are reported as out of range, even "007".
            const int value = text.size() <= 2 ? text.toInt() : _bounds.max + 1;
            if (value < _bounds.min || value > _bounds.max) {
                Fail(AppStrings::ErrCronOutOfRange(),
                     {text.toString(), QString::number(_bounds.min), QString::number(_bounds.max)});
                return std::nullopt;
            }
            return value;
        }
        if (const std::optional<int> value = ValueOfName(text, _kind)) {
            return value;
        }
        Fail(AppStrings::ErrCronNotAValue(), {text.toString()});
        return std::nullopt;
    }

    const CronField::Kind _kind;
    const Bounds _bounds;
    QString _reason;
};

} // namespace

Result<CronField> CronField::Parse(QStringView text, Kind kind) {
    FieldParser parser(kind);
    CronField field;
    field._isWildcard = text.startsWith(u'*');
    bool stepped = false;
    for (QStringView item : text.split(u',')) {
        if (!parser.AddItem(item, field._values, stepped)) {
            return Failure{parser.Reason()};
        }
    }
    // A stepped range such as "8-18/2" counts here without being a wildcard. For the hour field,
    // this makes the expression follow real time.
    field._isWildcardOrStep = field._isWildcard || stepped;
    return field;
}

std::optional<int> CronField::FirstFrom(int value) const {
    // Shifting a 64-bit value by a negative amount or by 64 or more is undefined.
    if (value < 0 || value >= 64) {
        return std::nullopt;
    }
    // Moves the bit of `value` to position 0, so `value` itself can be the answer. With 0, 15, 30
    // and 45 set and a search from 20, the lowest bit left is at 10, which gives 30.
    const std::uint64_t rest = _values >> value;
    if (rest == 0) {
        return std::nullopt;
    }
    return value + std::countr_zero(rest);
}

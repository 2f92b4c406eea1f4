#pragma once

#include "common/Result.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// One of the five fields of a cron expression: the set of values it allows.
class CronField {
public:
    enum class Kind { Minute, Hour, DayOfMonth, Month, DayOfWeek };

    // Parses `text` (a comma-separated list of `*`, values and ranges, each with an optional
    // `/step`; names for months and weekdays). A failure says why, in the current UI language.
    static Result<CronField> Parse(QStringView text, Kind kind);

    bool Contains(int value) const { return value >= 0 && value < 64 && (_values >> value) & 1U; }
    // The smallest allowed value at or above `value`, if any.
    std::optional<int> FirstFrom(int value) const;
    // True when the text began with `*` (`*` or `*/n`): classic cron then does not count the
    // field as a restriction when it combines the two day fields.
    bool IsWildcard() const { return _isWildcard; }
    // True for `*` and for any stepped item: the field follows the passage of time rather than
    // naming fixed values.
    bool IsWildcardOrStep() const { return _isWildcardOrStep; }

private:
    CronField() = default;

    std::uint64_t _values = 0;
    bool _isWildcard = false;
    bool _isWildcardOrStep = false;
};

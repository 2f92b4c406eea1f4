/*
 * Builds a result's summary as a list of localized parts, joined by a separator that is itself a
 * localized text. Summary decides which parts appear from the optional counts, where an absent
 * count means unknown rather than zero. Size and Duration supply the formatted values and choose
 * their unit by magnitude.
 */
#include "core/copy/RunResultFormat.h"

#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString Text(QStringView key, const QLocale& culture, const QStringList& arguments) {
    return CompositeFormat::Format(AppStrings::Get(key, culture), arguments);
}

} // namespace

QString RunResultFormat::Summary(const RunResult& result) {
    // When AppStrings has no culture set, Qt's default locale serves both the texts and the
    // numbers.
    return Summary(result, AppStrings::Culture().value_or(QLocale()));
}

QString RunResultFormat::Summary(const RunResult& result, const QLocale& culture) {
    QStringList parts;
    if (result.Copied) {
        const qint64 files = result.Copied->Total();
        const QString count = culture.toString(files);
        if (result.CopiedBytes) {
            parts.append(Text(files == 1 ? u"RunResultCopiedOneFile" : u"RunResultCopiedFiles",
                              culture, {count, Size(*result.CopiedBytes, culture)}));
        } else {
            parts.append(
                Text(files == 1 ? u"RunResultCopiedOneFileNoSize" : u"RunResultCopiedFilesNoSize",
                     culture, {count}));
        }
    } else {
        // Without a file count there is no size part either, even if CopiedBytes is set.
        parts.append(Text(u"RunResultNotCounted", culture, {result.UncountedBy.join(u' ')}));
    }
    if (result.FailedEntries.value_or(0) > 0) {
        parts.append(Text(u"RunResultFailed", culture, {culture.toString(*result.FailedEntries)}));
    }
    // Extra folders are mentioned only together with a known count of extra files. If the folders
    // were not counted, a different text says that the number covers files only.
    if (result.ExtraFiles) {
        const qint64 extras = *result.ExtraFiles + result.ExtraFolders.value_or(0);
        if (extras > 0) {
            parts.append(Text(result.ExtraFolders ? u"RunResultExtra" : u"RunResultExtraFilesOnly",
                              culture, {culture.toString(extras)}));
        }
    }
    parts.append(Text(u"RunResultDuration", culture, {Duration(result.Duration, culture)}));
    return parts.join(AppStrings::Get(u"RunResultSeparator", culture));
}

QString RunResultFormat::Size(qint64 bytes, const QLocale& culture) {
    static constexpr std::array<QStringView, 5> Units = {
        u"SizeBytes", u"SizeKilobytes", u"SizeMegabytes", u"SizeGigabytes", u"SizeTerabytes"};
    if (bytes < 1024) {
        return Text(Units[0], culture, {culture.toString(bytes)});
    }
    // 1,048,575 bytes are 1023.999 KB, which would print as 1024.0, so the loop moves on and 1.0
    // MB is shown. Terabytes are the last unit, so larger values stay there and may exceed 1024.
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 1;
    // A value that rounds to 1024.0 is shown in the next unit instead.
    while (unit + 1 < Units.size() && std::round(value * 10) >= 1024 * 10) {
        value /= 1024.0;
        ++unit;
    }
    return Text(Units[unit], culture, {culture.toString(value, 'f', 1)});
}

QString RunResultFormat::Duration(std::chrono::milliseconds duration, const QLocale& culture) {
    // Rounding to whole seconds comes before the unit is chosen: 59,500 ms become 60 seconds and
    // print as 1 minute 0 seconds. A negative duration counts as 0.
    const qint64 seconds = (std::max<qint64>(duration.count(), 0) + 500) / 1000;
    if (seconds < 60) {
        return Text(u"DurationSeconds", culture, {culture.toString(seconds)});
    }
    if (seconds < 3600) {
        return Text(u"DurationMinutesSeconds", culture,
                    {culture.toString(seconds / 60), culture.toString(seconds % 60)});
    }
    // Leftover seconds are dropped here, so 7,199 seconds give 1 hour 59 minutes.
    return Text(u"DurationHoursMinutes", culture,
                {culture.toString(seconds / 3600), culture.toString(seconds % 3600 / 60)});
}

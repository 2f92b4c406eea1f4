#include "support/TestTimeZone.h"

#include "platform/LocalTimeZone.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTimeZone>

namespace {

// Windows names zones its own way and may pick another of the same rules ("Central Europe" for
// Europe/Berlin), so the machine's zone counts as `zone` when their offsets agree every day of
// a year.
bool MachineZoneFollows(const QTimeZone& zone) {
    const QTimeZone machine = QTimeZone::systemTimeZone();
    const QDateTime start(QDate(2025, 1, 1), QTime(1, 30), Qt::UTC);
    for (int day = 0; day < 365; ++day) {
        const QDateTime moment = start.addDays(day);
        if (machine.offsetFromUtc(moment) != zone.offsetFromUtc(moment)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool TestTimeZone::Use(const QByteArray& zone) {
    if (QSysInfo::productType() == QLatin1StringView("windows")) {
        LocalTimeZone::LoadOnce();
        const QTimeZone wanted(zone);
        return wanted.isValid() && MachineZoneFollows(wanted);
    }
    return qputenv("TZ", zone);
}

#pragma once

#include <QByteArray>

// Makes a time zone the local one of the test process. Linux takes it from TZ at any moment.
// Windows takes the machine's zone, which no process can change for itself: there the test must
// be started with that zone as the machine's (scripts/test-windows starts such tests with TZ
// set, which Wine turns into the Windows zone), and TZ is cleared as the app clears it at its
// start (LocalTimeZone), since the C runtime would misread a zone name in it.
class TestTimeZone {
public:
    // Whether local time is now that of `zone` (an IANA name such as "Europe/Berlin").
    static bool Use(const QByteArray& zone);
};

#pragma once

#include <QLatin1StringView>
#include <QStringList>
#include <QStringView>

// The markers of an error line in robocopy's output, in English and Japanese. Stateless;
// callable from any thread. RobocopyRunner offers these under its own name.
class RobocopyErrorMarkers {
public:
    // The fifteen markers, in the order they are tried.
    static const QStringList& ErrorKeywords();
    // True when one of the markers occurs anywhere in `line`, ordinally and ignoring case.
    static bool IsRobocopyErrorLine(QStringView line);
    static bool IsRobocopyErrorLine(QLatin1StringView line);
};

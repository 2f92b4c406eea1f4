/*
 * Holds the marker texts and tests lines against them through one matcher, built from the list on
 * first use and shared by both overloads.
 */
#include "core/copy/RobocopyErrorMarkers.h"

#include "core/copy/ErrorMarkerMatcher.h"

using namespace Qt::StringLiterals;

const QStringList& RobocopyErrorMarkers::ErrorKeywords() {
    // The trailing spaces count: "ERROR " does not match "errors". The matcher finds an ASCII
    // marker by its first space, which must have at least two characters before it, the nearer one
    // a letter.
    static const QStringList keywords{
        u"ERROR "_s,
        u"ERROR :"_s,
        u"FAILED "_s,
        u"エラー "_s,
        u"エラー :"_s,
        u"失敗 "_s,
        u"アクセスが拒否されました"_s,
        u"Access is denied"_s,
        u"Access denied"_s,
        u"指定されたファイルが見つかりません"_s,
        u"The system cannot find the file"_s,
        u"指定されたパスが見つかりません"_s,
        u"The system cannot find the path"_s,
        u"ネットワーク パスが見つかりません"_s,
        u"The network path was not found"_s,
    };
    return keywords;
}

namespace {

const ErrorMarkerMatcher& Markers() {
    static const ErrorMarkerMatcher matcher(RobocopyErrorMarkers::ErrorKeywords());
    return matcher;
}

} // namespace

bool RobocopyErrorMarkers::IsRobocopyErrorLine(QStringView line) {
    return Markers().Matches(line);
}

bool RobocopyErrorMarkers::IsRobocopyErrorLine(QLatin1StringView line) {
    return Markers().Matches(line);
}

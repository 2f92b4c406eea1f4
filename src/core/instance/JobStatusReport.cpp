/*
 * Renders the job list in two forms, escaped text lines and a JSON array, by walking the rows in
 * order and reading each job directly. Both forms take their date-times from one helper, whose
 * empty result stands for "none" and becomes an empty field in the text and null in the JSON. Each
 * report keeps one offset cache for its whole run and hands it to every conversion.
 */
#include "core/instance/JobStatusReport.h"

#include "core/model/JobListModel.h"
#include "core/store/JsonDateTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <array>

using namespace Qt::StringLiterals;

namespace {

QString DateTimeText(const std::optional<QDateTime>& value, JsonDateTime::OffsetCache& cache) {
    if (!value || !value->isValid()) {
        return {};
    }
    std::array<char, JsonDateTime::MaxLength> text{};
    // Only the returned length is turned into a string, since the buffer is sized for the longest
    // form.
    const qsizetype length = JsonDateTime::Write(text.data(), *value, cache);
    return QString::fromLatin1(text.data(), length);
}

// The backslash is escaped too, so that a reader can tell a real tab, written as \t, from a value
// holding a backslash and a t, written as \\t.
QString Escaped(const QString& value) {
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            escaped += u"\\\\"_s;
            break;
        case u'\t':
            escaped += u"\\t"_s;
            break;
        case u'\n':
            escaped += u"\\n"_s;
            break;
        case u'\r':
            escaped += u"\\r"_s;
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QString BoolText(bool value) {
    return value ? u"true"_s : u"false"_s;
}

} // namespace

QString JobStatusReport::ToText(const JobListModel& jobs) {
    JsonDateTime::OffsetCache cache;
    QString text;
    for (int row = 0; row < jobs.Count(); ++row) {
        const JobConfig& job = *jobs.At(row);
        const QStringList fields{
            Escaped(job.Name()),
            BoolText(job.IsEnabled()),
            DateTimeText(job.NextRunTime(), cache),
            DateTimeText(job.LastRun(), cache),
            Escaped(job.Status()),
        };
        text += fields.join(u'\t');
        text += u'\n';
    }
    return text;
}

QString JobStatusReport::ToJson(const JobListModel& jobs) {
    JsonDateTime::OffsetCache cache;
    const auto dateTime = [&cache](const std::optional<QDateTime>& value) {
        const QString text = DateTimeText(value, cache);
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
    QJsonArray array;
    for (int row = 0; row < jobs.Count(); ++row) {
        const JobConfig& job = *jobs.At(row);
        // Values go in without Escaped, because QJsonDocument does the JSON escaping. QJsonObject
        // keeps its keys sorted, so the members come out alphabetically and not in this order.
        array.append(QJsonObject{
            {u"id"_s, job.Id()},
            {u"name"_s, job.Name()},
            {u"enabled"_s, job.IsEnabled()},
            {u"nextRun"_s, dateTime(job.NextRunTime())},
            {u"lastRun"_s, dateTime(job.LastRun())},
            {u"lastResult"_s, job.Status()},
        });
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

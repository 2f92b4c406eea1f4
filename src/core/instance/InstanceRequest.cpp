/*
 * Turns command line arguments into a request, and a request into a line of JSON and back.
 * FromArguments first decides whether the arguments ask for a request at all, then parses them
 * strictly and checks which switches go together. ToLine writes only the members that belong to
 * the request's type, and FromLine accepts just those members, so the two must be changed
 * together.
 */
#include "core/instance/InstanceRequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString RunSwitch = u"--run"_s;
const QString WaitSwitch = u"--wait"_s;
const QString StatusSwitch = u"--status"_s;
const QString JsonSwitch = u"--json"_s;

const QString RequestKey = u"request"_s;
const QString JobKey = u"job"_s;
const QString WaitKey = u"wait"_s;
const QString JsonKey = u"json"_s;
const QString RunValue = u"run"_s;
const QString StatusValue = u"status"_s;

// Decides whether the arguments are parsed as a request. The form with an equals sign is matched
// by prefix, since the job's name follows in the same argument.
bool IsRequestSwitch(const QString& argument) {
    return argument == RunSwitch || argument.startsWith(RunSwitch + u'=') ||
           argument == WaitSwitch || argument == StatusSwitch || argument == JsonSwitch;
}

Failure Twice(const QString& name) {
    return Failure{name + u" is given more than once."_s};
}

} // namespace

QString InstanceRequest::Usage() {
    return u"Usage: quillmere [--hidden]\n"
           u"       quillmere --run <job name or Id> [--wait]\n"
           u"       quillmere --status [--json]"_s;
}

Result<std::optional<InstanceRequest>>
InstanceRequest::FromArguments(const QStringList& arguments) {
    // The first argument is the program itself.
    const QStringList given = arguments.mid(1);
    // An empty optional is a success, not a Failure: no request was made. Other arguments are not
    // checked in that case, so --hidden alone passes here, while --hidden next to --status is
    // refused below as unexpected.
    if (std::none_of(given.begin(), given.end(), IsRequestSwitch)) {
        return std::optional<InstanceRequest>();
    }
    std::optional<QString> job;
    bool hasStatus = false;
    bool hasWait = false;
    bool hasJson = false;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString& argument = given[i];
        if (argument == RunSwitch || argument.startsWith(RunSwitch + u'=')) {
            // The optional itself records that --run was seen, which is why a missing name is
            // stored as an empty string and not left unset.
            if (job) {
                return Twice(RunSwitch);
            }
            if (argument != RunSwitch) {
                // Skips the switch and the equals sign: --run=Photos gives Photos. This form also
                // takes a name that begins with two dashes, which the separate form would read as
                // the next switch.
                job = argument.mid(RunSwitch.size() + 1);
            } else if (i + 1 < given.size() && !given[i + 1].startsWith(u"--"_s)) {
                // Advancing i consumes the name, so the loop does not meet it again as an
                // unexpected argument.
                job = given[++i];
            } else {
                job = QString();
            }
            if (job->isEmpty()) {
                return Failure{u"--run needs the name or Id of a job."_s};
            }
        } else if (argument == StatusSwitch) {
            if (hasStatus) {
                return Twice(StatusSwitch);
            }
            hasStatus = true;
        } else if (argument == WaitSwitch) {
            if (hasWait) {
                return Twice(WaitSwitch);
            }
            hasWait = true;
        } else if (argument == JsonSwitch) {
            if (hasJson) {
                return Twice(JsonSwitch);
            }
            hasJson = true;
        } else {
            return Failure{u"Unexpected argument: "_s + argument};
        }
    }
    // The two are equal when both or neither were given, so past this point exactly one of them is
    // set and the type below can be chosen from job alone.
    if (job.has_value() == hasStatus) {
        return Failure{u"Give either --run or --status."_s};
    }
    if (hasWait && !job) {
        return Failure{u"--wait goes with --run."_s};
    }
    if (hasJson && !hasStatus) {
        return Failure{u"--json goes with --status."_s};
    }
    InstanceRequest request;
    request.Type = job ? Kind::Run : Kind::Status;
    request.Job = job.value_or(QString());
    request.Wait = hasWait;
    request.Json = hasJson;
    return std::optional<InstanceRequest>(std::move(request));
}

QByteArray InstanceRequest::ToLine() const {
    QJsonObject object;
    // The wait and json flags are written even when false, although FromLine would read their
    // absence the same way.
    if (Type == Kind::Run) {
        object.insert(RequestKey, RunValue);
        object.insert(JobKey, Job);
        object.insert(WaitKey, Wait);
    } else {
        object.insert(RequestKey, StatusValue);
        object.insert(JsonKey, Json);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result<InstanceRequest> InstanceRequest::FromLine(QByteArrayView line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        return Failure{u"The request is not JSON: "_s + error.errorString()};
    }
    if (!document.isObject()) {
        return Failure{u"The request is not a JSON object."_s};
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(RequestKey);
    InstanceRequest request;
    // Grows with the members of the recognised type, for the check at the end. A run request with
    // a "json" member is therefore refused, as is a status request with "job".
    QStringList allowed{RequestKey};
    // Comparing JSON values instead of strings sends a missing or non-string type to the last
    // branch, where it is refused.
    if (type == QJsonValue(RunValue)) {
        request.Type = Kind::Run;
        allowed << JobKey << WaitKey;
        const QJsonValue job = object.value(JobKey);
        if (!job.isString() || job.toString().isEmpty()) {
            return Failure{u"A run request needs the name or Id of a job."_s};
        }
        request.Job = job.toString();
        const QJsonValue wait = object.value(WaitKey);
        // An absent flag is allowed and toBool then yields false; a number or a string such as
        // "true" is refused, not converted.
        if (!wait.isUndefined() && !wait.isBool()) {
            return Failure{u"\"wait\" must be true or false."_s};
        }
        request.Wait = wait.toBool();
    } else if (type == QJsonValue(StatusValue)) {
        request.Type = Kind::Status;
        allowed << JsonKey;
        const QJsonValue json = object.value(JsonKey);
        if (!json.isUndefined() && !json.isBool()) {
            return Failure{u"\"json\" must be true or false."_s};
        }
        request.Json = json.toBool();
    } else {
        return Failure{u"The request names no known request."_s};
    }
    // Unknown members fail the request instead of being ignored, so a sender learns that an option
    // it gave would have had no effect.
    for (const QString& key : object.keys()) {
        if (!allowed.contains(key)) {
            return Failure{u"The request has an unknown member: "_s + key};
        }
    }
    return request;
}

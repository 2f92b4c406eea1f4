/*
 * Carries a command's exit code and its two texts between instances as compact JSON. ToLine writes
 * the object and FromLine checks it member by member before building a reply, so a caller gets
 * either a complete reply or a Failure. ExitCodeFor maps the outcome of a run onto the same small
 * set of codes.
 */
#include "core/instance/InstanceReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {
const QString ExitCodeKey = u"exitCode"_s;
const QString OutputKey = u"output"_s;
const QString ErrorKey = u"error"_s;
// Robocopy's codes from 8 up report failures.
constexpr int FirstErrorCode = 8;
} // namespace

InstanceReply InstanceReply::Failed(int exitCode, QString error) {
    return {exitCode, QString(), std::move(error)};
}

int InstanceReply::ExitCodeFor(const ExecutionOutcome& outcome) {
    if (outcome.Result != ExecutionOutcome::Kind::Completed) {
        return NotDone;
    }
    // A completed run with a negative code counts as RunFailed, just like one with 8 or more.
    return outcome.ExitCode >= 0 && outcome.ExitCode < FirstErrorCode ? Done : RunFailed;
}

QByteArray InstanceReply::ToLine() const {
    QJsonObject object{{ExitCodeKey, ExitCode}};
    // Empty texts are left out; FromLine reads a missing member as an empty string, so the reply
    // comes back equal.
    if (!Output.isEmpty()) {
        object.insert(OutputKey, Output);
    }
    if (!Error.isEmpty()) {
        object.insert(ErrorKey, Error);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result<InstanceReply> InstanceReply::FromLine(QByteArrayView line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return Failure{u"The running instance answered with something other than a reply."_s};
    }
    const QJsonObject object = document.object();
    const QJsonValue exitCode = object.value(ExitCodeKey);
    const QJsonValue output = object.value(OutputKey);
    const QJsonValue errorText = object.value(ErrorKey);
    // A fraction or a number beyond int gives no whole number, and so no code.
    const int code = exitCode.toInt(-1);
    // The default of -1 lies outside this range, so a missing or non-numeric code is refused too.
    // The check relies on the codes being contiguous from Done to UnknownJob.
    const bool isCode = code >= Done && code <= UnknownJob;
    // A member may be absent, but a JSON null is refused.
    const auto isText = [](const QJsonValue& value) {
        return value.isUndefined() || value.isString();
    };
    if (!isCode || !isText(output) || !isText(errorText)) {
        return Failure{
            u"The running instance answered with a reply that this version cannot read."_s};
    }
    return InstanceReply{code, output.toString(), errorText.toString()};
}

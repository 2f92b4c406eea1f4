/*
 * Resolves a name or an Id to a row in one pass over the list: an Id match ends the search, while
 * name matches are collected and judged at the end.
 */
#include "core/instance/JobLookup.h"

#include "core/model/JobListModel.h"

using namespace Qt::StringLiterals;

Result<int> JobLookup::Find(const JobListModel& jobs, QStringView nameOrId) {
    QList<int> named;
    for (int row = 0; row < jobs.Count(); ++row) {
        const JobConfig* job = jobs.At(row);
        // Returned even when earlier rows matched by name, so an Id wins over another job's equal
        // name.
        if (job->Id().compare(nameOrId, Qt::CaseInsensitive) == 0) {
            return row;
        }
        if (job->Name() == nameOrId) {
            named.append(row);
        }
    }
    const QString quoted = u'"' + nameOrId.toString() + u'"';
    if (named.isEmpty()) {
        return Failure{u"No job is named "_s + quoted + u" or has it as its Id."_s};
    }
    if (named.size() > 1) {
        return Failure{QString::number(named.size()) + u" jobs are named "_s + quoted +
                       u"; give the Id of the one to run."_s};
    }
    return named.constFirst();
}

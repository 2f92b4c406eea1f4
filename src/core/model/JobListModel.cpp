/*
 * Presents a list of shared jobs to Qt views, one row per job, and turns each job's change notices
 * into row updates. Append connects a job as it enters the list and TakeAt disconnects it as it
 * leaves, so a notice comes from a listed job. OnJobPropertyChanged maps the property name to the
 * roles that show it and finds the row at that moment, since earlier removals may have shifted it.
 */
#include "core/model/JobListModel.h"

#include <QDateTime>
#include <algorithm>

JobListModel::JobListModel(QObject* parent)
    : QAbstractListModel(parent) {}

// A valid parent is a row of this flat list, and rows have no children.
int JobListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant JobListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const JobConfig* job = _jobs[static_cast<size_t>(index.row())].get();
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return job->Name();
    case StatusRole:
        return job->Status();
    case IsEnabledRole:
        return job->IsEnabled();
    case NextRunTimeRole:
        // A job without a next run yields an empty QVariant, not an invalid date.
        return job->NextRunTime() ? QVariant(*job->NextRunTime()) : QVariant();
    case JobRole:
        // Views get the live job, not a copy, and the pointer does not keep it alive. Use SharedAt
        // where the job must outlast its row.
        return QVariant::fromValue(const_cast<JobConfig*>(job));
    case IsScheduleUnusableRole:
        return job->IsScheduleUnusable();
    case AttentionReasonRole:
        return job->AttentionReason();
    case Qt::ToolTipRole:
        return _toolTipSource ? QVariant(_toolTipSource(*job)) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> JobListModel::roleNames() const {
    return {
        {Qt::DisplayRole, "display"},
        {NameRole, "Name"},
        {StatusRole, "Status"},
        {IsEnabledRole, "IsEnabled"},
        {NextRunTimeRole, "NextRunTime"},
        {JobRole, "Job"},
        {IsScheduleUnusableRole, "IsScheduleUnusable"},
        {AttentionReasonRole, "AttentionReason"},
    };
}

JobConfig* JobListModel::At(int row) const {
    if (row < 0 || row >= Count()) {
        return nullptr;
    }
    return _jobs[static_cast<size_t>(row)].get();
}

std::shared_ptr<JobConfig> JobListModel::SharedAt(int row) const {
    if (row < 0 || row >= Count()) {
        return nullptr;
    }
    return _jobs[static_cast<size_t>(row)];
}

int JobListModel::IndexOf(const JobConfig* job) const {
    const auto found = std::find_if(_jobs.begin(), _jobs.end(),
                                    [job](const auto& listed) { return listed.get() == job; });
    return found == _jobs.end() ? -1 : static_cast<int>(found - _jobs.begin());
}

void JobListModel::Append(std::shared_ptr<JobConfig> job) {
    std::vector<std::shared_ptr<JobConfig>> one;
    one.push_back(std::move(job));
    Append(std::move(one));
}

void JobListModel::Append(std::vector<std::shared_ptr<JobConfig>> jobs) {
    // An empty batch would announce a range that ends before it starts, which beginInsertRows does
    // not allow.
    if (jobs.empty()) {
        return;
    }
    const int first = Count();
    // The last row is inclusive: two jobs added to a list of three announce rows 3 to 4.
    beginInsertRows({}, first, first + static_cast<int>(jobs.size()) - 1);
    for (auto& job : jobs) {
        Watch(job.get());
        _jobs.push_back(std::move(job));
    }
    endInsertRows();
}

std::shared_ptr<JobConfig> JobListModel::TakeAt(int row) {
    if (row < 0 || row >= Count()) {
        return nullptr;
    }
    beginRemoveRows({}, row, row);
    // The move leaves a null pointer in the slot, so the slot must be erased before endRemoveRows
    // lets views read again.
    auto job = std::move(_jobs[static_cast<size_t>(row)]);
    _jobs.erase(_jobs.begin() + row);
    // From here on the job has no row; a notice still connected would look it up and get -1.
    disconnect(job.get(), nullptr, this, nullptr);
    endRemoveRows();
    return job;
}

// The lambda may hold a plain pointer because Qt drops the connection when either the job or the
// model is destroyed.
void JobListModel::Watch(JobConfig* job) {
    connect(job, &ObservableObject::PropertyChanged, this,
            [this, job](const QString& name) { OnJobPropertyChanged(job, name); });
}

void JobListModel::OnJobPropertyChanged(JobConfig* job, const QString& name) {
    const std::optional<JobConfig::Property> property =
        ObservableObject::PropertyNamed<JobConfig::Property>(name);
    if (!property) {
        return;
    }
    QList<int> roles;
    switch (*property) {
    case JobConfig::Property::Name:
        roles = {Qt::DisplayRole, NameRole};
        break;
    case JobConfig::Property::Status:
        roles = {StatusRole};
        break;
    case JobConfig::Property::IsEnabled:
        roles = {IsEnabledRole};
        break;
    case JobConfig::Property::NextRunTime:
        roles = {NextRunTimeRole};
        break;
    case JobConfig::Property::IsScheduleUnusable:
        roles = {IsScheduleUnusableRole};
        break;
    case JobConfig::Property::AttentionReason:
        roles = {AttentionReasonRole};
        break;
    // The other properties, such as the paths or LastRun, have no role here, so their changes
    // refresh no row.
    default:
        return;
    }
    const QModelIndex changed = index(IndexOf(job));
    Q_EMIT dataChanged(changed, changed, roles);
}

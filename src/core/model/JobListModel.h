#pragma once

#include "core/model/JobConfig.h"

#include <QAbstractListModel>
#include <functional>
#include <memory>
#include <vector>

// The job list as the window shows it: one row per job, in list order. The model owns the jobs
// and follows their change notifications, so an edit of a listed job refreshes its row. Like
// every list model the window shows (the log's LogListModel and SortedLogModel too), it lives in
// core/model: item models need only Qt Core and are tested without a display.
class JobListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        StatusRole,
        IsEnabledRole,
        NextRunTimeRole,
        JobRole,
        IsScheduleUnusableRole,
        AttentionReasonRole,
    };

    // The text of a job's Qt::ToolTipRole.
    using ToolTipSource = std::function<QString(const JobConfig& job)>;

    explicit JobListModel(QObject* parent = nullptr);

    // Where Qt::ToolTipRole comes from, asked whenever a view wants it; none gives no tooltip.
    void SetToolTipSource(ToolTipSource source) { _toolTipSource = std::move(source); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return static_cast<int>(_jobs.size()); }
    JobConfig* At(int row) const;
    // The job of `row` as shared with the list; null outside the list.
    std::shared_ptr<JobConfig> SharedAt(int row) const;
    // The row of `job`, or -1 when it is not listed.
    int IndexOf(const JobConfig* job) const;

    void Append(std::shared_ptr<JobConfig> job);
    // Appends all jobs in their order as one insertion.
    void Append(std::vector<std::shared_ptr<JobConfig>> jobs);
    // Removes the row and hands the job back; it lives on while the caller holds it.
    std::shared_ptr<JobConfig> TakeAt(int row);

private:
    void Watch(JobConfig* job);
    void OnJobPropertyChanged(JobConfig* job, const QString& name);

    std::vector<std::shared_ptr<JobConfig>> _jobs;
    ToolTipSource _toolTipSource;
};

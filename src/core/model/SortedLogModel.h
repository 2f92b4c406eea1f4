#pragma once

#include <QSortFilterProxyModel>

class LogListModel;

// The log newest first: a live view of a LogListModel, sorted by timestamp in descending order
// as entries arrive and leave; of entries with the same timestamp, the last appended comes first.
// Compares the source's sort keys directly, so that sorting a full log stays fast.
class SortedLogModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit SortedLogModel(LogListModel* source, QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const LogListModel* _source;
};

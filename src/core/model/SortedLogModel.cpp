#include "core/model/SortedLogModel.h"

#include "core/model/LogListModel.h"

SortedLogModel::SortedLogModel(LogListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
    , _source(source) {
    setSourceModel(source);
    setSortRole(LogListModel::TimestampSortRole);
    setDynamicSortFilter(true);
    sort(static_cast<int>(LogListModel::Column::Timestamp), Qt::DescendingOrder);
}

bool SortedLogModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const qint64 leftKey = _source->SortKey(left.row());
    const qint64 rightKey = _source->SortKey(right.row());
    // Entries of the same millisecond keep the order in which they were appended, so that the
    // later one shows first.
    return leftKey != rightKey ? leftKey < rightKey : left.row() < right.row();
}

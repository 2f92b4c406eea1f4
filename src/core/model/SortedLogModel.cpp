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
    return _source->SortKey(left.row()) < _source->SortKey(right.row());
}

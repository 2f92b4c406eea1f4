#include "core/model/LogListModel.h"

#include "core/text/AppStrings.h"

#include <QLocale>
#include <iterator>

namespace {
constexpr qint64 MSecsPerDay = 24 * 60 * 60 * 1000;
}

LogListModel::LogListModel(QObject* parent)
    : QAbstractTableModel(parent) {}

int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

int LogListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Column::Count);
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = _rows[static_cast<std::size_t>(index.row())];
    if (role == TimestampSortRole) {
        return row.SortKey;
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (static_cast<Column>(index.column())) {
    case Column::Timestamp:
        return TimestampFormat().Format(row.Item.Timestamp);
    case Column::LogType:
        return row.Item.LogType;
    case Column::JobName:
        return row.Item.JobName;
    case Column::Message:
        return row.Item.Message;
    case Column::FilePath:
        return row.Item.FilePath;
    case Column::Count:
        break;
    }
    return {};
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (static_cast<Column>(section)) {
    case Column::Timestamp:
        return AppStrings::Get(u"ColDateTime");
    case Column::LogType:
        return AppStrings::Get(u"ColType");
    case Column::JobName:
        return AppStrings::Get(u"ColJobName");
    case Column::Message:
        return AppStrings::Get(u"ColStatusMsg");
    case Column::FilePath:
        return AppStrings::Get(u"ColTargetPath");
    case Column::Count:
        break;
    }
    return {};
}

void LogListModel::Append(QList<ErrorLogItem> entries) {
    if (entries.isEmpty()) {
        return;
    }
    const int first = Count();
    beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
    for (ErrorLogItem& entry : entries) {
        _rows.push_back(MakeRow(std::move(entry)));
    }
    endInsertRows();
}

void LogListModel::RemoveOldest(int count) {
    count = std::min(count, Count());
    if (count <= 0) {
        return;
    }
    beginRemoveRows({}, 0, count - 1);
    _rows.erase(_rows.begin(), std::next(_rows.begin(), count));
    endRemoveRows();
}

void LogListModel::Replace(QList<ErrorLogItem> entries) {
    beginResetModel();
    _rows.clear();
    for (ErrorLogItem& entry : entries) {
        _rows.push_back(MakeRow(std::move(entry)));
    }
    endResetModel();
}

QList<ErrorLogItem> LogListModel::Snapshot() const {
    QList<ErrorLogItem> entries;
    entries.reserve(Count());
    for (const Row& row : _rows) {
        entries.append(row.Item);
    }
    return entries;
}

const LogTimestampFormat& LogListModel::TimestampFormat() const {
    const QLocale culture;
    if (culture != _formatCulture) {
        _formatCulture = culture;
        _timestampFormat = LogTimestampFormat(culture);
    }
    return _timestampFormat;
}

LogListModel::Row LogListModel::MakeRow(ErrorLogItem&& item) {
    // Local wall-clock time, like the timestamps the grid shows: it orders entries without a
    // time-zone lookup per entry.
    const QDateTime local =
        item.Timestamp.timeSpec() == Qt::LocalTime ? item.Timestamp : item.Timestamp.toLocalTime();
    const qint64 sortKey =
        local.date().toJulianDay() * MSecsPerDay + local.time().msecsSinceStartOfDay();
    return Row{std::move(item), sortKey};
}

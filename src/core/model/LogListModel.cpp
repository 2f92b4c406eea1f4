/*
 * Holds the log entries as a table and keeps a numeric sort key beside each one. Append,
 * RemoveOldest and Replace change _items and _sortKeys together inside one model notification, so
 * a row number is good for both lists. Cells are formatted when a view asks for them, while the
 * keys are computed once, on entry, so sorting needs no date conversion.
 */
#include "core/model/LogListModel.h"

#include "core/text/AppStrings.h"

#include <QLocale>
#include <algorithm>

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
    const ErrorLogItem& item = _items.at(index.row());
    // Answered before the column is looked at, so each cell of a row gives the same key.
    if (role == TimestampSortRole) {
        return _sortKeys.at(index.row());
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (static_cast<Column>(index.column())) {
    case Column::Timestamp:
        return TimestampFormat().Format(item.Timestamp);
    case Column::LogType:
        return item.LogType;
    case Column::JobName:
        return item.JobName;
    case Column::Message:
        return item.Message;
    case Column::FilePath:
        return item.FilePath;
    case Column::Count:
        break;
    }
    return {};
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        // Row headers and other roles keep Qt's standard answers.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (static_cast<Column>(section)) {
    case Column::Timestamp:
        return AppStrings::ColDateTime();
    case Column::LogType:
        return AppStrings::ColType();
    case Column::JobName:
        return AppStrings::ColJobName();
    case Column::Message:
        return AppStrings::ColStatusMsg();
    case Column::FilePath:
        return AppStrings::ColTargetPath();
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
    _sortKeys.reserve(_sortKeys.size() + entries.size());
    // The keys must be made before the entries are moved away below.
    for (const ErrorLogItem& entry : entries) {
        _sortKeys.append(MakeSortKey(entry));
    }
    _items.append(std::move(entries));
    endInsertRows();
}

void LogListModel::RemoveOldest(int count) {
    // Asking for 10 of 4 entries removes rows 0 to 3; zero, a negative count or an empty log
    // changes nothing.
    count = std::min(count, Count());
    if (count <= 0) {
        return;
    }
    beginRemoveRows({}, 0, count - 1);
    _items.remove(0, count);
    _sortKeys.remove(0, count);
    endRemoveRows();
}

void LogListModel::Replace(QList<ErrorLogItem> entries) {
    // The keys are built before the reset begins, while the old rows are still intact and
    // `entries` still holds its items. An empty list clears the log.
    QList<qint64> sortKeys;
    sortKeys.reserve(entries.size());
    for (const ErrorLogItem& entry : entries) {
        sortKeys.append(MakeSortKey(entry));
    }
    beginResetModel();
    _items = std::move(entries);
    _sortKeys = std::move(sortKeys);
    endResetModel();
}

const LogTimestampFormat& LogListModel::TimestampFormat() const {
    // A default-constructed QLocale is the application's current default, so a language switch is
    // noticed at the next cell read. The returned reference is to the cached member, which a later
    // call may replace.
    const QLocale culture;
    if (culture != _formatCulture) {
        _formatCulture = culture;
        _timestampFormat = LogTimestampFormat(culture);
    }
    return _timestampFormat;
}

qint64 LogListModel::MakeSortKey(const ErrorLogItem& item) {
    // Local wall-clock time, like the timestamps the grid shows: it orders entries without a
    // time-zone lookup per entry.
    const QDateTime local = _wallClock.FieldsOf(item.Timestamp);
    // Whole days count in milliseconds, so a later date outranks any time of day. One second past
    // midnight on 1 January 1970, Julian day 2440588, gives 2440588 * 86400000 + 1000 =
    // 210866803201000, which needs 64 bits.
    return local.date().toJulianDay() * MSecsPerDay + local.time().msecsSinceStartOfDay();
}

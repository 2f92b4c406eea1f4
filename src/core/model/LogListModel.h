#pragma once

#include "core/base/LocalWallClock.h"
#include "core/log/LogTimestampFormat.h"
#include "core/model/ErrorLogItem.h"

#include <QAbstractTableModel>
#include <QList>
#include <QLocale>

// The log itself: entries in the order they were appended, oldest first. Appends and trims
// arrive in ranges, so views update once per batch; removing from the front is cheap (QList
// moves its start), and a loaded list is taken over without a copy.
class LogListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Column { Timestamp, LogType, JobName, Message, FilePath, Count };
    enum Role {
        // The entry's local time as a number of milliseconds, for sorting.
        TimestampSortRole = Qt::UserRole + 1,
    };

    explicit LogListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    int Count() const { return static_cast<int>(_items.size()); }
    const ErrorLogItem& At(int row) const { return _items.at(row); }
    qint64 SortKey(int row) const { return _sortKeys.at(row); }

    // Adds the entries at the end, in their order, as one range.
    void Append(QList<ErrorLogItem> entries);
    // Removes the `count` oldest entries as one range.
    void RemoveOldest(int count);
    // Replaces every entry at once.
    void Replace(QList<ErrorLogItem> entries);
    // A copy of the entries, oldest first.
    QList<ErrorLogItem> Snapshot() const { return _items; }

private:
    qint64 MakeSortKey(const ErrorLogItem& item);
    // A view reads many cells at a time: the formatter is built again only when the culture
    // changes.
    const LogTimestampFormat& TimestampFormat() const;

    QList<ErrorLogItem> _items;
    // One per entry, in the same order.
    QList<qint64> _sortKeys;
    LocalWallClock _wallClock;
    mutable QLocale _formatCulture;
    mutable LogTimestampFormat _timestampFormat{_formatCulture};
};

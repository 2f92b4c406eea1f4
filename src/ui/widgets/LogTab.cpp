/*
 * Builds the log view: a row with the entry counter and the export button above a table on the
 * view model's log model. The table reads its rows straight from the model, and LogCellDelegate
 * draws the cells. The counter holds no tally of its own: the model's structural signals lead to
 * UpdateCounter, which reads the row count afresh.
 */
#include "ui/widgets/LogTab.h"

#include "core/model/LogListModel.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "ui/viewmodel/AsyncCommand.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/CommandBinding.h"
#include "ui/widgets/LogCellDelegate.h"
#include "ui/widgets/Look.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using Column = LogListModel::Column;

namespace {
struct ColumnWidth {
    Column Which;
    int Width;
};
// Starting widths in pixels; the user can drag the columns afterwards. The header stretches its
// last section to fill the space left, whatever width is given for it here.
constexpr ColumnWidth ColumnWidths[] = {
    {Column::Timestamp, 110},
    {Column::LogType, 80},
    {Column::JobName, 140},
    {Column::Message, 250},
};
} // namespace

LogTab::LogTab(MainWindowViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , _viewModel(viewModel)
    , _counter(Look::Label(QString(), this))
    , _exportButton(new QPushButton(AppStrings::BtnExportCsv(), this))
    , _grid(new QTableView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 5, 0, 10);
    top->setSpacing(15);
    // The stretch comes first and so pushes the counter and the button to the right edge.
    top->addStretch();
    Look::SetTextColour(_counter, Look::GreyText);
    top->addWidget(_counter, 0, Qt::AlignVCenter);
    Look::MakeAccent(_exportButton);
    CommandBinding::Bind(_exportButton, _viewModel->ExportLogsToCsvCommand());
    top->addWidget(_exportButton);
    layout->addLayout(top);

    QAbstractItemModel* logs = _viewModel->ErrorLogs();
    _grid->setModel(logs);
    _grid->setItemDelegate(new LogCellDelegate(_grid));
    _grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Clicking a header does not reorder the rows; they stay in the model's order.
    _grid->setSortingEnabled(false);
    _grid->setWordWrap(true);
    _grid->setTextElideMode(Qt::ElideNone);
    _grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _grid->verticalHeader()->hide();
    // Fixed rows take the default size set next and are never measured by content, so a message
    // longer than two lines is cut off in its cell.
    _grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _grid->verticalHeader()->setDefaultSectionSize(LogCellDelegate::RowHeight(_grid->font()));
    QHeaderView* header = _grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    Look::SetWeight(header, QFont::Bold);
    Look::SetTextColour(header, Look::GreyText);
    // This has to follow setModel: the header has no sections until it has a model, and resizing
    // one that does not exist does nothing.
    for (const ColumnWidth& column : ColumnWidths) {
        header->resizeSection(static_cast<int>(column.Which), column.Width);
    }
    layout->addWidget(_grid, 1);

    // These signals cover changes to the set of rows. An edit inside a row leaves the count alone,
    // so dataChanged is not connected.
    connect(logs, &QAbstractItemModel::rowsInserted, this, &LogTab::UpdateCounter);
    connect(logs, &QAbstractItemModel::rowsRemoved, this, &LogTab::UpdateCounter);
    connect(logs, &QAbstractItemModel::modelReset, this, &LogTab::UpdateCounter);
    connect(logs, &QAbstractItemModel::layoutChanged, this, &LogTab::UpdateCounter);
    // Rows already in the model send no signal, so the first count is taken here.
    UpdateCounter();
}

void LogTab::UpdateCounter() {
    // The counter reads the same in every language.
    _counter->setText(CompositeFormat::Format(
        u"Total: {0}", {QString::number(_viewModel->ErrorLogs()->rowCount())}));
}

/*
 * Lays out the job list beside the editor and keeps the list's selection and the view model's
 * selected job in step. A click goes through OnListSelectionChanged to the view model; a change of
 * the SelectedJob property comes back through ShowSelectedJob, which also shows or hides the
 * editor. The flag _isShowingSelection stops the second path from setting off the first.
 * Separately, a zero-interval timer gathers the model changes that can alter row heights into one
 * new layout of the list.
 */
#include "ui/widgets/JobSettingsTab.h"

#include "core/model/JobListModel.h"
#include "core/text/AppStrings.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/CommandBinding.h"
#include "ui/widgets/JobEditor.h"
#include "ui/widgets/JobListDelegate.h"
#include "ui/widgets/Look.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int ListColumnWidth = 280;
constexpr int ColumnGap = 10;
} // namespace

JobSettingsTab::JobSettingsTab(MainWindowViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , _viewModel(viewModel) {
    // Two columns, the list's and the editor's. The editor's keeps its share of the width while
    // the editor is hidden, so that the list stays on the left.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(ColumnGap);
    layout->setColumnStretch(1, 1);

    auto* left = new QWidget(this);
    left->setFixedWidth(ListColumnWidth);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 10, 0);
    listColumn->setSpacing(10);
    _jobList = new QListView(left);
    // The model has to be set before the selection model is connected further down, because
    // setModel gives the view a new selection model.
    _jobList->setModel(_viewModel->Jobs());
    _jobList->setItemDelegate(new JobListDelegate(_jobList));
    _jobList->setSelectionMode(QAbstractItemView::SingleSelection);
    _jobList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _jobList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listColumn->addWidget(_jobList, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    _add = new QPushButton(AppStrings::BtnAddNew(), left);
    _duplicate = new QPushButton(AppStrings::BtnDuplicate(), left);
    _delete = new QPushButton(AppStrings::BtnDelete(), left);
    Look::SetTextColour(_delete, Look::RedText);
    for (QPushButton* button : {_add, _duplicate, _delete}) {
        // Ignoring the text's width lets the equal stretch give the three buttons the same width
        // in any language. Of the 280 pixels, 1 goes to the divider, 10 to the margin and 10 to
        // the two gaps, which leaves about 86 for each button.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
    }
    listColumn->addLayout(buttons);
    leftLayout->addLayout(listColumn, 1);
    auto* divider = new QFrame(left);
    divider->setFixedWidth(1);
    // Without this the frame would not fill itself with its Window colour, and the line would not
    // show.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Look::Divider);
    divider->setPalette(dividerPalette);
    leftLayout->addWidget(divider);
    layout->addWidget(left, 0, 0);

    _editorArea = new QScrollArea(this);
    // The editor follows the width of the area; as the horizontal bar is off, only vertical
    // scrolling is offered.
    _editorArea->setWidgetResizable(true);
    _editorArea->setFrameShape(QFrame::NoFrame);
    _editorArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget makes the scroll area its owner.
    _editor = new JobEditor(_viewModel);
    _editorArea->setWidget(_editor);
    layout->addWidget(_editorArea, 0, 1);

    CommandBinding::Bind(_add, _viewModel->AddJobCommand());
    CommandBinding::Bind(_duplicate, _viewModel->DuplicateJobCommand());
    CommandBinding::Bind(_delete, _viewModel->DeleteJobCommand());

    // Rows change height when a next-run line appears or goes. Laying out the list measures
    // every row, and at start-up every watcher publishes its time in the same turn of the event
    // loop: the changes of one turn share one layout.
    _listLayout = new QTimer(this);
    // With an interval of 0 the timer fires once, after the events already waiting have been
    // handled.
    _listLayout->setSingleShot(true);
    _listLayout->setInterval(0);
    connect(_listLayout, &QTimer::timeout, _jobList, &QListView::doItemsLayout);
    // If ten jobs publish a time in one turn, the first starts the timer, the other nine find it
    // active, and the list is laid out once. A new name or status alone starts nothing, since each
    // always takes one line.
    connect(_viewModel->Jobs(), &QAbstractItemModel::dataChanged, _jobList,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if ((roles.contains(JobListModel::IsEnabledRole) ||
                     roles.contains(JobListModel::NextRunTimeRole) ||
                     roles.contains(JobListModel::IsScheduleUnusableRole)) &&
                    !_listLayout->isActive()) {
                    _listLayout->start();
                }
            });
    connect(_jobList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &JobSettingsTab::OnListSelectionChanged);
    connect(_viewModel, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
        if (ObservableObject::PropertyNamed<MainWindowViewModel::Property>(name) ==
            MainWindowViewModel::Property::SelectedJob) {
            ShowSelectedJob();
        }
    });
    // A job selected before the connection above was made sends no signal here, so the first state
    // is read directly.
    ShowSelectedJob();
}

// Brings the list and the editor area in line with the view model. It writes nothing back, so it
// can be called at any time.
void JobSettingsTab::ShowSelectedJob() {
    JobConfig* job = _viewModel->SelectedJob();
    _editorArea->setVisible(job != nullptr);
    const int row = _viewModel->Jobs()->IndexOf(job);
    // The selection calls below emit selectionChanged at once, while the flag is set, and
    // OnListSelectionChanged then returns early. Without it, showing a selection would write to
    // the view model again, and clearing the list would set the selected job to null.
    _isShowingSelection = true;
    if (row < 0) {
        _jobList->selectionModel()->clear();
    } else {
        const QModelIndex index = _viewModel->Jobs()->index(row);
        // Moves the current row together with the selection, so that the arrow keys continue from
        // the job shown.
        _jobList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        _jobList->scrollTo(index);
    }
    _isShowingSelection = false;
}

// Handles selection changes that come from the list itself. Single selection means there is one
// row at most, and an empty selection becomes a null job, which hides the editor once the view
// model reports it.
void JobSettingsTab::OnListSelectionChanged() {
    if (_isShowingSelection) {
        return;
    }
    const QModelIndexList selected = _jobList->selectionModel()->selectedRows();
    _viewModel->SetSelectedJob(selected.isEmpty() ? nullptr
                                                  : _viewModel->Jobs()->At(selected.first().row()));
}

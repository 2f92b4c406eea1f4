#pragma once

#include <QWidget>

class MainWindowViewModel;
class QLabel;
class QPushButton;
class QTableView;

// The log tab: the entry counter, the CSV export and the read-only grid, newest first.
class LogTab : public QWidget {
    Q_OBJECT

public:
    explicit LogTab(MainWindowViewModel* viewModel, QWidget* parent = nullptr);

    QLabel* Counter() const { return _counter; }
    QPushButton* ExportButton() const { return _exportButton; }
    QTableView* Grid() const { return _grid; }

private:
    void UpdateCounter();

    MainWindowViewModel* _viewModel;
    QLabel* _counter;
    QPushButton* _exportButton;
    QTableView* _grid;
};

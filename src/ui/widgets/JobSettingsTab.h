#pragma once

#include <QWidget>

class JobEditor;
class MainWindowViewModel;
class QListView;
class QPushButton;
class QScrollArea;
class QTimer;

// The job tab: the job list with its three buttons on the left, the editor of the selected
// job on the right (shown only while a job is selected).
class JobSettingsTab : public QWidget {
    Q_OBJECT

public:
    explicit JobSettingsTab(MainWindowViewModel* viewModel, QWidget* parent = nullptr);

    QListView* JobList() const { return _jobList; }
    QPushButton* AddButton() const { return _add; }
    QPushButton* DuplicateButton() const { return _duplicate; }
    QPushButton* DeleteButton() const { return _delete; }
    QScrollArea* EditorArea() const { return _editorArea; }
    JobEditor* Editor() const { return _editor; }

private:
    void ShowSelectedJob();
    void OnListSelectionChanged();

    MainWindowViewModel* _viewModel;
    QListView* _jobList;
    QPushButton* _add;
    QPushButton* _duplicate;
    QPushButton* _delete;
    QScrollArea* _editorArea;
    JobEditor* _editor;
    // Lays the list out once control is back in the event loop.
    QTimer* _listLayout;
    bool _isShowingSelection = false;
};

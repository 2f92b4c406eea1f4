#pragma once

#include <QObject>
#include <QString>

// The controller the main window binds to.
class MainWindowViewModel : public QObject {
    Q_OBJECT

public:
    explicit MainWindowViewModel(QObject* parent = nullptr);

    // "Quillmere " followed by AppVersionText(); computed on every read, never notified.
    QString WindowTitle() const;
    // "v" and the four parts of the program's version, e.g. "v1.0.0.0"; "v1.0.0.0" when the
    // program carries no version.
    QString AppVersionText() const;
};

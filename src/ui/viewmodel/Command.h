#pragma once

#include <QObject>
#include <functional>

// The action behind a button, with the condition under which it is available. Views read
// CanExecute() again only when CanExecuteChanged is emitted, so the owner decides exactly when
// availability is re-evaluated.
class Command : public QObject {
    Q_OBJECT

public:
    explicit Command(std::function<void()> execute, std::function<bool()> canExecute = {},
                     QObject* parent = nullptr);

    virtual bool CanExecute() const;
    // Runs the action on the calling (UI) thread when CanExecute() holds; otherwise does nothing.
    virtual void Execute();
    void RaiseCanExecuteChanged();

Q_SIGNALS:
    void CanExecuteChanged();

protected:
    explicit Command(std::function<bool()> canExecute, QObject* parent);

private:
    std::function<void()> _execute;
    std::function<bool()> _canExecute;
};

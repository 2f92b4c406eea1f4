#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

// A header that folds its content away; collapsed at first. The header is a button, so the
// keyboard reaches and toggles it like any other.
class CollapsibleSection : public QWidget {
    Q_OBJECT

public:
    explicit CollapsibleSection(const QString& title, QWidget* parent = nullptr);

    // Where the content goes.
    QVBoxLayout* ContentLayout() const { return _contentLayout; }
    bool IsExpanded() const;
    void SetExpanded(bool expanded);
    QToolButton* Header() const { return _header; }

private:
    QToolButton* _header;
    QWidget* _content;
    QVBoxLayout* _contentLayout;
};

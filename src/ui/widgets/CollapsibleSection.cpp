/*
 * Folds a content widget away under a header button whose checked state is the single record of
 * whether the section is open.
 */
#include "ui/widgets/CollapsibleSection.h"

#include <QToolButton>
#include <QVBoxLayout>

CollapsibleSection::CollapsibleSection(const QString& title, QWidget* parent)
    : QWidget(parent)
    , _header(new QToolButton(this))
    , _content(new QWidget(this))
    , _contentLayout(new QVBoxLayout(_content)) {
    _header->setText(title);
    _header->setCheckable(true);
    _header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _header->setArrowType(Qt::RightArrow);
    _header->setAutoRaise(true);
    _header->setFocusPolicy(Qt::StrongFocus);
    _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_header);
    layout->addWidget(_content);
    _contentLayout->setContentsMargins(0, 5, 0, 5);
    _contentLayout->setSpacing(8);
    _content->setVisible(false);

    // A click or key press toggles the header and lands in SetExpanded, so user and code share one
    // path.
    connect(_header, &QToolButton::toggled, this, &CollapsibleSection::SetExpanded);
}

bool CollapsibleSection::IsExpanded() const {
    return _header->isChecked();
}

// Called from code, setChecked emits toggled and enters this method once more; the inner
// setChecked finds the state unchanged and emits nothing, so it ends there.
void CollapsibleSection::SetExpanded(bool expanded) {
    _header->setChecked(expanded);
    _header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    _content->setVisible(expanded);
}

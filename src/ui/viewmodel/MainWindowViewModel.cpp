#include "ui/viewmodel/MainWindowViewModel.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVersionNumber>

MainWindowViewModel::MainWindowViewModel(QObject* parent)
    : QObject(parent) {}

QString MainWindowViewModel::WindowTitle() const {
    return QStringLiteral("Quillmere ") + AppVersionText();
}

QString MainWindowViewModel::AppVersionText() const {
    constexpr qsizetype PartCount = 4;
    const QVersionNumber version =
        QVersionNumber::fromString(QCoreApplication::applicationVersion());
    if (version.isNull()) {
        return QStringLiteral("v1.0.0.0");
    }
    QStringList parts;
    for (qsizetype i = 0; i < PartCount; ++i) {
        parts.append(QString::number(version.segmentAt(i)));
    }
    return u'v' + parts.join(u'.');
}

#include "app/DarkTheme.h"

#include <QApplication>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The app's font reaches every widget class once the dark theme is in place. The platform's
// theme may name fonts of its own for some classes, which a change of style brings back: the
// Windows theme does for item views, menus, tool tips, message boxes and the status bar (on
// Windows this test runs with the system's platform, elsewhere with the tests' offscreen one).
class DarkThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsTheAppFontForEveryWidgetClass_data() {
        QTest::addColumn<QByteArray>("className");
        for (const char* name :
             {"QAbstractItemView", "QMenu", "QTipLabel", "QMessageBox", "QStatusBar"}) {
            QTest::newRow(name) << QByteArray(name);
        }
    }

    void keepsTheAppFontForEveryWidgetClass() {
        QFETCH(QByteArray, className);
        QFont font = QApplication::font();
        font.setFamilies({u"Quillmere Test Face"_s, u"Consolas"_s});
        font.setPixelSize(17);
        QApplication::setFont(font);

        DarkTheme::Apply(*qApp);
        QCOMPARE(QApplication::font(className.constData()), font);
    }
};

QTEST_MAIN(DarkThemeTest)
#include "DarkThemeTest.moc"

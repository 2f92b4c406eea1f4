#include "ui/widgets/MainWindow.h"

#include "ui/viewmodel/MainWindowViewModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titledByItsController() {
        MainWindowViewModel viewModel;
        MainWindow window;
        window.SetDataContext(&viewModel);
        QCOMPARE(window.DataContext(), &viewModel);
        QCOMPARE(window.windowTitle(), viewModel.WindowTitle());
        QVERIFY(window.windowTitle().startsWith(u"Quillmere v"_s));
    }

    void firstShowIsCentredAtItsSize() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(980, 680));
        const QPoint centre = window.screen()->availableGeometry().center();
        QVERIFY2((window.geometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(u"window centre %1,%2 screen centre %3,%4"_s
                                .arg(window.geometry().center().x())
                                .arg(window.geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));

        // Where the user put the window, it stays when it is shown again.
        window.move(window.pos() + QPoint(40, 30));
        const QPoint moved = window.pos();
        window.hide();
        window.show();
        QCOMPARE(window.pos(), moved);
    }

    void closeRequestKeepsTheWindow_data() {
        QTest::addColumn<bool>("isTrayAvailable");
        QTest::addColumn<bool>("isVisibleAfter");
        QTest::addColumn<bool>("isMinimisedAfter");

        QTest::newRow("tray: hidden") << true << false << false;
        QTest::newRow("no tray: minimised") << false << true << true;
    }

    void closeRequestKeepsTheWindow() {
        QFETCH(bool, isTrayAvailable);
        QFETCH(bool, isVisibleAfter);
        QFETCH(bool, isMinimisedAfter);

        MainWindow window;
        window.SetTrayAvailability([isTrayAvailable] { return isTrayAvailable; });
        auto* edit = new QLineEdit(&window);
        window.setCentralWidget(edit);
        edit->setText(u"unsaved edit"_s);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(!window.close());
        QCOMPARE(window.isVisible(), isVisibleAfter);
        QCOMPARE(window.isMinimized(), isMinimisedAfter);
        QCOMPARE(edit->text(), u"unsaved edit"_s);

        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        QVERIFY(window.isVisible());
        QCOMPARE(edit->text(), u"unsaved edit"_s);
    }

    void trayAvailabilityIsAskedAtEveryClose() {
        bool isTrayAvailable = false;
        MainWindow window;
        window.SetTrayAvailability([&isTrayAvailable] { return isTrayAvailable; });
        window.show();
        QVERIFY(!window.close());
        QVERIFY(window.isMinimized());

        isTrayAvailable = true;
        window.showNormal();
        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
    }

    void realClosingCloses() {
        MainWindow window;
        window.SetTrayAvailability([] { return true; });
        window.show();
        window.SetIsRealClosing(true);
        QVERIFY(window.IsRealClosing());
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"

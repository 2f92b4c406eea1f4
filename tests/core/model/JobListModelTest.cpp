/*
 * Checks that the job list model keeps its rows, roles and signals in step with the jobs it holds.
 * One test fills the model, takes a job out and follows the row numbers and the ownership; the
 * other changes one property of a job per data row and compares the roles that dataChanged carries
 * with the expected list. Both attach a QAbstractItemModelTester before the first Append, so that
 * an inconsistent insert or removal fails the test by itself.
 */
#include "core/model/JobListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
std::shared_ptr<JobConfig> MakeJob(const QString& name) {
    auto job = std::make_shared<JobConfig>();
    job->SetName(name);
    return job;
}
} // namespace

class JobListModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appendAndTakeKeepRowsInOrder() {
        JobListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        std::vector<std::shared_ptr<JobConfig>> loaded{MakeJob(u"A"_s), MakeJob(u"B"_s),
                                                       MakeJob(u"C"_s)};
        model.Append(std::move(loaded));
        // Appending three jobs at once has to announce one range, rows 0 to 2, and not three
        // single inserts.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 2);

        model.Append(MakeJob(u"D"_s));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.data(model.index(3)).toString(), u"D"_s);
        QCOMPARE(model.index(1).data(JobListModel::JobRole).value<JobConfig*>(), model.At(1));

        // The raw pointer is kept from before the removal to prove that TakeAt hands over the same
        // object. Afterwards C moves up from row 2 to row 1.
        JobConfig* second = model.At(1);
        std::shared_ptr<JobConfig> taken = model.TakeAt(1);
        QCOMPARE(taken.get(), second);
        QCOMPARE(model.IndexOf(second), -1);
        QCOMPARE(model.At(1)->Name(), u"C"_s);
        // Three rows are left, so 7 and -1 both lie outside the list and give null.
        QVERIFY(model.TakeAt(7) == nullptr);
        QVERIFY(model.At(-1) == nullptr);

        // The taken job is still alive through the shared pointer, yet its changes must no longer
        // reach the model, which has no row for it.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        taken->SetName(u"gone"_s);
        QCOMPARE(changed.count(), 0);
    }

    void propertyChangeRefreshesItsRow_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QList<int>>("roles");
        QTest::newRow("Name") << u"Name"_s << QList<int>{Qt::DisplayRole, JobListModel::NameRole};
        QTest::newRow("Status") << u"Status"_s << QList<int>{JobListModel::StatusRole};
        QTest::newRow("IsEnabled") << u"IsEnabled"_s << QList<int>{JobListModel::IsEnabledRole};
        QTest::newRow("NextRunTime")
            << u"NextRunTime"_s << QList<int>{JobListModel::NextRunTimeRole};
        QTest::newRow("IsScheduleUnusable")
            << u"IsScheduleUnusable"_s << QList<int>{JobListModel::IsScheduleUnusableRole};
        // No role shows SourcePath; the empty list tells the test to expect no signal at all.
        QTest::newRow("not shown") << u"SourcePath"_s << QList<int>{};
    }

    void propertyChangeRefreshesItsRow() {
        QFETCH(QString, property);
        QFETCH(QList<int>, roles);
        JobListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.Append({MakeJob(u"A"_s), MakeJob(u"B"_s)});
        JobConfig* job = model.At(1);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        if (property == u"Name") {
            job->SetName(u"Renamed"_s);
        } else if (property == u"Status") {
            job->SetStatus(u"Running"_s);
        } else if (property == u"IsEnabled") {
            job->SetIsEnabled(true);
        } else if (property == u"NextRunTime") {
            job->SetNextRunTime(QDateTime(QDate(2025, 1, 31), QTime(2, 0)));
        } else if (property == u"IsScheduleUnusable") {
            job->SetIsScheduleUnusable(true);
        } else {
            job->SetSourcePath(u"/data"_s);
        }

        if (roles.isEmpty()) {
            QCOMPARE(changed.count(), 0);
            return;
        }
        QCOMPARE(changed.count(), 1);
        // The job sits in row 1 of two, so a model that reports the first row by mistake would
        // fail here. The roles are compared as a list, order included.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), roles);
        QCOMPARE(model.index(1).data(JobListModel::StatusRole).toString(), job->Status());
        QCOMPARE(model.index(1).data(JobListModel::IsEnabledRole).toBool(), job->IsEnabled());
        QCOMPARE(model.index(1).data(JobListModel::IsScheduleUnusableRole).toBool(),
                 job->IsScheduleUnusable());
        QCOMPARE(model.index(1).data().toString(), job->Name());
    }
};

QTEST_GUILESS_MAIN(JobListModelTest)
#include "JobListModelTest.moc"

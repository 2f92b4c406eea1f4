/*
 * Looks up jobs by name or Id in a small list and checks the row found or the error text. Each
 * test fills its own JobListModel through Fill, whose names and Ids are chosen to collide.
 */
#include "core/instance/JobLookup.h"

#include "core/model/JobListModel.h"

#include <QTest>

using namespace Qt::StringLiterals;

class JobLookupTest : public QObject {
    Q_OBJECT

private:
    // Ids "aaaa-1" to "aaaa-4"; two jobs share a name, and one is named like another's Id.
    static void Fill(JobListModel& jobs) {
        // Position decides the Id: index 0 gets "aaaa-1", so the last job's name equals the first
        // job's Id.
        const QStringList names{u"Photos"_s, u"Twice"_s, u"Twice"_s, u"aaaa-1"_s};
        for (qsizetype i = 0; i < names.size(); ++i) {
            auto job = std::make_shared<JobConfig>();
            job->SetId(u"aaaa-"_s + QString::number(i + 1));
            job->SetName(names[i]);
            jobs.Append(std::move(job));
        }
    }

private Q_SLOTS:
    void find_data() {
        QTest::addColumn<QString>("nameOrId");
        QTest::addColumn<int>("row");

        QTest::newRow("by name") << u"Photos"_s << 0;
        QTest::newRow("by Id") << u"aaaa-3"_s << 2;
        QTest::newRow("by Id in upper case") << u"AAAA-2"_s << 1;
        // Both row 0 (by Id) and row 3 (by name) match; the Id wins.
        QTest::newRow("an Id before a name") << u"aaaa-1"_s << 0;
        QTest::newRow("names in their exact case") << u"photos"_s << -1;
        QTest::newRow("names without trimming") << u"Photos "_s << -1;
        QTest::newRow("unknown") << u"Music"_s << -1;
        // -1 stands for a failed lookup; picking either of rows 1 and 2 would be a guess.
        QTest::newRow("a shared name names none") << u"Twice"_s << -1;
    }

    void find() {
        QFETCH(QString, nameOrId);
        QFETCH(int, row);

        JobListModel jobs;
        Fill(jobs);
        const Result<int> found = JobLookup::Find(jobs, nameOrId);
        QCOMPARE(found.HasValue(), row >= 0);
        if (row >= 0) {
            QCOMPARE(found.Value(), row);
        } else {
            // The message must quote the text that was asked for.
            QVERIFY(found.Error().contains(nameOrId));
        }
    }

    void sharedNameSaysHowMany() {
        JobListModel jobs;
        Fill(jobs);
        QVERIFY(JobLookup::Find(jobs, u"Twice"_s).Error().startsWith(u"2 jobs"_s));
    }
};

QTEST_GUILESS_MAIN(JobLookupTest)
#include "JobLookupTest.moc"

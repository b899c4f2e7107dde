// Shared work such as opening a database: one run for all callers, a failed run tried again.

#include "host/Error.h"
#include "host/OpenOnce.h"
#include "support/Await.h"

#include <optional>
#include <QCoroFuture>
#include <QPromise>
#include <QTest>
#include <QTimer>

using namespace tessaly;

namespace {

// Work that waits for `gate` and then fails while `failures` is above zero; counts its runs.
struct GatedWork {
    int runs = 0;
    int failures = 0;
    bool keepAfterFailure = false;
    std::optional<QPromise<void>> gate;

    OpenOnce::Work work(OpenOnce& once)
    {
        return [this, &once]() -> QCoro::Task<void> {
            ++runs;
            if (gate) {
                QFuture<void> opened = gate->future();
                co_await opened;
            }
            if (keepAfterFailure)
                once.keepAfterFailure();
            if (failures > 0) {
                --failures;
                throw Error(QStringLiteral("cannot open"));
            }
        };
    }
    void openGate()
    {
        gate->finish();
        gate.reset();
    }
};

// True when `task` fails (a task of its own, so that several can be under way at once).
QCoro::Task<bool> failed(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
        co_return false;
    } catch (const Error&) {
        co_return true;
    }
}

bool fails(QCoro::Task<void> task)
{
    return test::await(failed(std::move(task)));
}

} // namespace

class TestOpenOnce : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Callers arriving while it runs share the run, and its outcome: success or failure.
    void callersMeanwhileShareOneRun_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("succeeds") << 0;
        QTest::newRow("fails") << 1;
    }
    void callersMeanwhileShareOneRun()
    {
        QFETCH(int, failures);
        OpenOnce once;
        GatedWork work;
        work.failures = failures;
        work.gate.emplace();
        work.gate->start();
        QCoro::Task<bool> first = failed(once.run(work.work(once)));
        QCoro::Task<bool> second = failed(once.run(work.work(once)));
        QTimer::singleShot(10, this, [&work] { work.openGate(); });
        QCOMPARE(test::await(std::move(first)), failures > 0);
        QCOMPARE(test::await(std::move(second)), failures > 0);
        QCOMPARE(work.runs, 1);
        QCOMPARE(once.isDone(), failures == 0);
    }

    // A failed run is forgotten: the next call runs the work again; a run that succeeded is not
    // repeated. Failing before the first suspension works the same.
    void failureIsTriedAgainSuccessIsKept()
    {
        OpenOnce once;
        GatedWork work;
        work.failures = 2;
        QVERIFY(fails(once.run(work.work(once))));
        QVERIFY(!once.isDone());
        QVERIFY(fails(once.run(work.work(once))));
        QVERIFY(!fails(once.run(work.work(once))));
        QVERIFY(!fails(once.run(work.work(once))));
        QCOMPARE(work.runs, 3);
        QVERIFY(once.isDone());
    }

    // Work that says so stays done after a failure: its caller gets the error, later calls not.
    void keptAfterFailure()
    {
        OpenOnce once;
        GatedWork work;
        work.failures = 1;
        work.keepAfterFailure = true;
        QVERIFY(fails(once.run(work.work(once))));
        QVERIFY(once.isDone());
        QVERIFY(!fails(once.run(work.work(once))));
        QCOMPARE(work.runs, 1);
    }
};

QTEST_GUILESS_MAIN(TestOpenOnce)
#include "tst_openonce.moc"

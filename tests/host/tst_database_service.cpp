/*
 * Exercises a database service on real SQLite files in temporary directories: values bound and
 * read back as JSON, failures reported as Errors, file permissions, and recovery from a damaged
 * file. Each call names its database with a sqlite: prefix and returns a future. The tests wait on
 * it before the next step, and a failure in the work is rethrown by that wait. A statement opens
 * the database by itself when load() was not called first.
 */
#include "host/DatabaseService.h"
#include "host/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaly;

class TestDatabaseService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createsFileAndRoundTripsValues()
    {
        QTemporaryDir dir;
        // The nested directory does not exist yet, so the service has to create it along with the
        // file.
        DatabaseService db(dir.filePath(QStringLiteral("nested")));
        const QString name = QStringLiteral("sqlite:test.db");
        db.load(name).waitForFinished();
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("nested/test.db"))));

        db.execute(name, QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, data TEXT, flag INTEGER)"))
            .waitForFinished();
        // The name holds a quote and a whole statement. Bound as a parameter it stays text; pasted
        // into the SQL it would end the literal and drop the table.
        const ExecuteResult inserted = db.execute(name, QStringLiteral("INSERT INTO t (name, score, data, flag) VALUES (?, ?, ?, ?)"),
                                                  Json::array({"Jürgen '); DROP TABLE t; --", 2.5, Json::object({{"a", 1}}), true}))
                                           .result();
        QCOMPARE(inserted.rowsAffected, 1);
        // The table was empty, so SQLite gives the first row the id 1.
        QCOMPARE(inserted.lastInsertId, 1);
        db.execute(name, QStringLiteral("INSERT INTO t (name) VALUES (?)"), Json::array({nullptr})).waitForFinished();

        // json_extract shows that a JSON object parameter is stored as its JSON text: {"a":1}
        // yields 1 for the path $.a.
        const std::vector<Json> rows = db.select(name, QStringLiteral("SELECT id, name, score, json_extract(data, '$.a') AS a, flag FROM t ORDER BY id")).result();
        QCOMPARE(rows.size(), size_t(2));
        // Comparing the dump checks types and key order as well: the keys come in SELECT order,
        // not sorted, and the true bound to an INTEGER column returns as 1.
        QCOMPARE(rows[0].dump(), std::string("{\"id\":1,\"name\":\"Jürgen '); DROP TABLE t; --\",\"score\":2.5,\"a\":1,\"flag\":1}"));
        QVERIFY(rows[1]["name"].is_null());

        const ExecuteResult updated = db.execute(name, QStringLiteral("UPDATE t SET flag = 0")).result();
        // SQLite counts the rows an UPDATE matches, not those whose value changes. Without a WHERE
        // both count, whether flag held 1 or NULL.
        QCOMPARE(updated.rowsAffected, 2);
    }

    void failuresAreErrorsWithMessages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("messageStart");
        // The SQL is valid here, so only the name, which lacks the sqlite: prefix, can be at
        // fault.
        QTest::newRow("bad name") << "test.db" << "SELECT 1" << "[]" << "Invalid database name";
        QTest::newRow("syntax") << "sqlite:x.db" << "SELEC 1" << "[]" << "Invalid statement";
        QTest::newRow("too few params") << "sqlite:x.db" << "SELECT ?" << "[]" << "Statement expects 1 parameters, 0 given";
        QTest::newRow("params not a list") << "sqlite:x.db" << "SELECT ?" << "{\"a\":1}" << "Statement parameters must be a list";
        // The test body has already inserted id 1 into u, so this insert breaks the primary key.
        // It fails when it runs, whereas a syntax error fails when the statement is prepared,
        // hence the different messages.
        QTest::newRow("constraint") << "sqlite:x.db" << "INSERT INTO u VALUES (1)" << "[]" << "Statement failed";
    }

    void failuresAreErrorsWithMessages()
    {
        QFETCH(QString, name);
        QFETCH(QString, sql);
        QFETCH(QString, params);
        QFETCH(QString, messageStart);
        QTemporaryDir dir;
        DatabaseService db(dir.path());
        db.execute(QStringLiteral("sqlite:x.db"), QStringLiteral("CREATE TABLE u (id INTEGER PRIMARY KEY)")).waitForFinished();
        db.execute(QStringLiteral("sqlite:x.db"), QStringLiteral("INSERT INTO u VALUES (1)")).waitForFinished();
        // The call stands outside the try, so even a bad name must be reported through the future
        // and not thrown from select() itself.
        QFuture<std::vector<Json>> future = db.select(name, sql, Json::parse(params.toStdString()));
        try {
            future.waitForFinished();
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().startsWith(messageStart), qPrintable(e.message()));
        }
    }

    void corruptFileFailsCleanly()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("broken.db")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These bytes lack the header a SQLite file starts with. An empty file would not do,
        // because SQLite takes one for a new database.
        file.write(QByteArray(4096, 'x'));
        file.close();
        DatabaseService db(dir.path());
        QVERIFY_THROWS_EXCEPTION(Error,
            db.select(QStringLiteral("sqlite:broken.db"), QStringLiteral("SELECT * FROM sqlite_master"))
                .waitForFinished());
    }

    void filesAreReadableByTheOwnerOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("created") << false;
        QTest::newRow("existing, narrowed when opened") << true;
    }

    void filesAreReadableByTheOwnerOnly()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("private.db"));
        const auto wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther;
        if (existing) {
            // The log holds row data too and can outlast a run, so a wide one left behind has to
            // be narrowed like the database. Both files are empty, which SQLite accepts, so the
            // statements below still work.
            for (const QString& file : {path, path + QStringLiteral("-wal")}) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.close();
                QVERIFY(QFile::setPermissions(file, wide));
            }
        }
        DatabaseService db(dir.path());
        const QString name = QStringLiteral("sqlite:private.db");
        // In WAL mode SQLite keeps a -wal and a -shm file beside the database, and the CREATE
        // TABLE below writes to the log. SQLite deletes both when the last connection closes, so
        // db has to be alive while the permissions are read.
        db.execute(name, QStringLiteral("PRAGMA journal_mode=WAL")).waitForFinished();
        db.execute(name, QStringLiteral("CREATE TABLE t (v TEXT)")).waitForFinished();
        const auto ownerOnly = QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Qt has one hex digit each for owner, user, group and others. The user digit repeats the
        // rights of whoever runs the test, so the mask drops it: 0x6600 becomes 0x6000, which is
        // read and write for the owner.
        for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            QCOMPARE(QFile::permissions(file) & 0x7077, ownerOnly); // user bits aside
    }

    void damagedFileIsReportedAndSetAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.db"));
        for (const QString& file : {path, path + QStringLiteral("-wal")}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // f goes out of scope after each pass, which closes it and writes its bytes out before
            // the service opens the file.
            f.write(QByteArray(4096, 'x'));
        }
        DatabaseService db(dir.path());
        const QString name = QStringLiteral("sqlite:broken.db");
        try {
            db.select(name, QStringLiteral("SELECT * FROM sqlite_master")).waitForFinished();
            QFAIL("a file that is not a database was read");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.damaged(), qPrintable(e.message()));
        }
        try {
            db.execute(name, QStringLiteral("SELEC 1")).waitForFinished();
            QFAIL("a syntax error passed");
        } catch (const DatabaseError& e) {
            // damaged() tells a file worth setting aside from a mistake in the SQL. The syntax
            // error does not count as damage even though the file behind the name is still the
            // broken one.
            QVERIFY(!e.damaged());
        }

        const QString moved = db.setAside(name).result();
        // The moved file stays in its directory and keeps its name, with .broken-, eight digits,
        // T, six digits and Z added. Only the shape is checked, as the time differs on each run.
        QVERIFY2(QRegularExpression(QStringLiteral("/broken\\.db\\.broken-\\d{8}T\\d{6}Z$"))
                     .match(moved)
                     .hasMatch(),
            qPrintable(moved));
        QCOMPARE(QFileInfo(moved).size(), 4096);
        // The log moves under the same new name. Left behind, it would lie beside the new database
        // created at the old path.
        QVERIFY(QFileInfo::exists(moved + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
        // The same name now opens a new, empty database.
        const auto tables = db.select(name, QStringLiteral("SELECT count(*) AS n FROM sqlite_master")).result();
        // A count of 0 instead of an error shows that the same service object works on under this
        // name without being built anew.
        QCOMPARE(tables.front()["n"].get<int>(), 0);
        QVERIFY(QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseService)
#include "tst_database_service.moc"

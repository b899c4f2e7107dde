#pragma once

#include <QCoroTask>
#include <QString>

namespace tessaly {

class DatabaseService;

// What SQLite's quick check of the database `name` finds wrong, its findings joined by "; ";
// empty when nothing. A file too damaged to be checked gives that error's message; other errors
// are thrown.
QCoro::Task<QString> quickCheckDamage(DatabaseService& database, QString name);

// Write-ahead logging, so that a load reads while a save writes and a killed process loses
// nothing committed, and commits without a full sync each (only a power cut may lose the last).
// A file system without them keeps the defaults, with a warning naming `what`.
QCoro::Task<void> useWriteAheadLog(DatabaseService& database, QString name, QString what);

} // namespace tessaly

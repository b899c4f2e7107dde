#pragma once

#include "Json.h"

#include <QString>

#include <vector>

namespace tessaly {

// The rows of one table that can still be read from a database file, damaged or not.
struct SalvagedTable {
    bool found = false; // the table exists (its definition could be read)
    std::vector<Json> rows; // as DatabaseService::select gives them, by rowid
    int unreadableRanges = 0; // stretches of rows skipped because their pages could not be read
};

// Reads `columns` (a select list, "id" among them) of `table` from the SQLite file at `path`,
// row by row in rowid order, stepping over pages that can't be read, through a read-only
// connection of its own. A file whose first page header is garbage is read from a copy with a
// fresh header (trying the usual page sizes). Never writes to `path`; throws DatabaseError only
// when the file can't be read at all.
SalvagedTable salvageTable(const QString& path, const QString& table, const QString& columns);

} // namespace tessaly

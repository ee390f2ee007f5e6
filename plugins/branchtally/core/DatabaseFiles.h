// What the journal learns of the database from its files: where an LMDB
// database of this process lives (for a host that does not say), and a stamp
// of its last committed transaction (to tell that something wrote to it while
// the server was stopped, as slapadd does).
#ifndef PLUGINS_BRANCHTALLY_CORE_DATABASEFILES_H
#define PLUGINS_BRANCHTALLY_CORE_DATABASEFILES_H

#include <string>
#include <vector>

namespace branchtally::core {

// Directories holding a data.mdb that this process has open, the one opened
// last (the highest descriptor) first.
std::vector<std::string> openDatabaseDirectories();

// "lmdb-txn N" for the last transaction committed to DIR/data.mdb; empty when
// the file is not an LMDB database this code can read (then nothing is
// compared).
std::string lmdbStamp(const std::string& directory);

}  // namespace branchtally::core

#endif

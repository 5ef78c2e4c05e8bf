#pragma once

#include <QString>

namespace brisa {

// The folder where a program keeps its own files (config.dat, bckp.tmp, mconfig.dat).
// Windows: "C:\Users\Public\Documents\Brisa Configurator\" (created when the public documents
// folder exists). Elsewhere: the user's documents folder + "Brisa Configurator".
// The environment variable BRISA_DATA_DIR overrides both; tests and demos always set it.
// Returns an empty string when the folder cannot be used: callers then fall back to the
// current directory, as the settings loaders require.
QString preferredDataFolder();

// Full path of a file in the preferred data folder, or empty when the folder is unusable.
QString dataFilePath(const QString& fileName);

} // namespace brisa

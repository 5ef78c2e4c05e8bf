/*
 * Checks that BRISA_DATA_DIR, when set, becomes the cleaned data folder, is created together with
 * its missing parents and prefixes dataFilePath results; the variable is then set back to its
 * saved value.
 */
#include "core/platform/DataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace brisa {

TEST(DataFolder, EnvironmentOverrideIsCreatedAndUsed)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/nested/data");
    const QByteArray saved = qgetenv("BRISA_DATA_DIR");
    qputenv("BRISA_DATA_DIR", folder.toLocal8Bit());
    EXPECT_EQ(preferredDataFolder(), QDir::cleanPath(folder));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(dataFilePath(QStringLiteral("config.dat")), QDir::cleanPath(folder) + QStringLiteral("/config.dat"));
    qputenv("BRISA_DATA_DIR", saved);
}

} // namespace brisa

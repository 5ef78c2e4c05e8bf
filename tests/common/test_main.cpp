// Shared main of every test program: a Qt application object (offscreen widgets for the window
// tests) and a fresh data folder, so no test ever reads or writes a user's real settings.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#ifdef BRISA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    QTemporaryDir dataDir;
    qputenv("BRISA_DATA_DIR", dataDir.path().toLocal8Bit());
    return RUN_ALL_TESTS();
}

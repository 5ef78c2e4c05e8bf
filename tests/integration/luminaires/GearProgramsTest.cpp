/*
 * Starts the simulator program on a loopback port with one type 6 gear at address 3, then runs
 * brisa-cli's gear commands against it as separate processes. A set changes max level, groups and
 * a scene. Show must then report those values together with the firmware the scenario gave. Export
 * writes a file whose bytes are checked. Show of an empty address must fail. Each step works on
 * the state the one before it left.
 */
#include "common/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;

namespace {

// The real programs: the simulator on a loopback port and brisa-cli's gear commands against it.
TEST(GearPrograms, ShowSetExportAndReadBackThroughTheSimulator)
{
    QTemporaryDir dir;
    QFile scenario(dir.filePath(QStringLiteral("line.json")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    // The gear starts in group 1, so the later --groups 2,9 must replace that membership for show
    // to print exactly "groups: 2,9".
    scenario.write(R"({"devices": [{"kind": "gear", "shortAddress": 3, "deviceType": 6, "groups": [1],
                                    "firmware": "2.7", "memory": {"0": {"255": 60}}}]})");
    scenario.close();
    QProcess sim;
    sim.start(test::binaryPath(QStringLiteral("brisa-gateway-sim")),
              {QStringLiteral("--scenario"), scenario.fileName(), QStringLiteral("--tcp-port"), QStringLiteral("0"),
               QStringLiteral("--no-monitor"), QStringLiteral("--no-stdin"), QStringLiteral("--timing"),
               QStringLiteral("instant")});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray banner;
    // Collects output until the first newline, or until ten seconds pass with nothing new; the
    // port number is only known from this line.
    while (!banner.contains('\n') && sim.waitForReadyRead(10000))
        banner += sim.readAllStandardOutput();
    const auto port = QRegularExpression(QStringLiteral("tcp=(\\d+)")).match(QString::fromLatin1(banner)).captured(1);
    ASSERT_FALSE(port.isEmpty()) << banner.toStdString();
    const QString tcp = QStringLiteral("127.0.0.1:") + port;

    // Takes args by value, so appending the --tcp pair leaves the caller's list alone. Waits up to
    // two minutes and merges stdout with stderr, so a failure message shows up in the assertion
    // text.
    auto cli = [&](QStringList args) {
        QProcess p;
        args << QStringLiteral("--tcp") << tcp;
        p.start(test::binaryPath(QStringLiteral("brisa-cli")), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    const auto [setStatus, setOut] = cli({QStringLiteral("gear"), QStringLiteral("set"), QStringLiteral("3"),
                                          QStringLiteral("--max"), QStringLiteral("150"), QStringLiteral("--groups"),
                                          QStringLiteral("2,9"), QStringLiteral("--scene"), QStringLiteral("4=60")});
    EXPECT_EQ(setStatus, 0) << setOut.toStdString();
    const auto [showStatus, showOut] = cli({QStringLiteral("gear"), QStringLiteral("show"), QStringLiteral("3")});
    EXPECT_EQ(showStatus, 0) << showOut.toStdString();
    EXPECT_TRUE(showOut.contains(QStringLiteral("max level: 150\n"))) << showOut.toStdString();
    EXPECT_TRUE(showOut.contains(QStringLiteral("groups: 2,9\n")));
    // The spaces on both sides keep a longer entry such as 14=60 from matching scene 4.
    EXPECT_TRUE(showOut.contains(QStringLiteral(" 4=60 ")));
    EXPECT_TRUE(showOut.contains(QStringLiteral("firmware: Solvane Arclet v2.7\n")));
    const QString file = dir.filePath(QStringLiteral("a3.bls"));
    EXPECT_EQ(cli({QStringLiteral("gear"), QStringLiteral("export"), QStringLiteral("3"), file}).first, 0);
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" "0\r\n0\r\n1\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 38);
    // Here 9 is a short address, not the group 9 set above; no gear sits there, so show exits 1.
    EXPECT_EQ(cli({QStringLiteral("gear"), QStringLiteral("show"), QStringLiteral("9")}).first, 1);
    sim.kill();
    sim.waitForFinished();
}

} // namespace

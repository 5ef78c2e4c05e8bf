/*
 * Runs the simulator as a separate program on a loopback port with a two-gear scenario and drives
 * brisa-cli's colour temperature commands against it. The scenario goes to a temporary file. The
 * simulator's first output line gives the port. Every CLI call is a fresh process aimed at that
 * port with --tcp. The cases share the simulator, so the final JSON show sees what the earlier
 * cases stored.
 */
#include "common/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;

namespace {

// The real programs: the simulator on a loopback port and brisa-cli's colour temperature forms.
TEST(ColourPrograms, ShowColourAndSetThroughTheSimulator)
{
    QTemporaryDir dir;
    QFile scenario(dir.filePath(QStringLiteral("line.json")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    // Address 3 is type 8 at 250 mirek; address 4 is type 6 and serves the "not a tunable-white
    // luminaire" case.
    scenario.write(R"({"devices": [{"kind": "gear", "shortAddress": 3, "deviceType": 8, "powerOnLevel": 200,
                                    "colourTemperature": {"current": 250}},
                                   {"kind": "gear", "shortAddress": 4, "deviceType": 6}]})");
    scenario.close();
    QProcess sim;
    sim.start(test::binaryPath(QStringLiteral("brisa-gateway-sim")),
              {QStringLiteral("--scenario"), scenario.fileName(), QStringLiteral("--tcp-port"), QStringLiteral("0"),
               QStringLiteral("--no-monitor"), QStringLiteral("--no-stdin"), QStringLiteral("--timing"),
               QStringLiteral("instant")});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray banner;
    // Reads until the first newline, or until ten seconds pass with no output; the port is only
    // learned from this banner line.
    while (!banner.contains('\n') && sim.waitForReadyRead(10000))
        banner += sim.readAllStandardOutput();
    const auto port = QRegularExpression(QStringLiteral("tcp=(\\d+)")).match(QString::fromLatin1(banner)).captured(1);
    ASSERT_FALSE(port.isEmpty()) << banner.toStdString();
    const QString tcp = QStringLiteral("127.0.0.1:") + port;

    // Splits on single spaces, so case lines must not hold doubled spaces or quoted words. Stdout
    // and stderr are joined, so the expected text may come from either.
    auto cli = [&](const char* line) {
        QStringList args = QString::fromLatin1(line).split(QLatin1Char(' '));
        args << QStringLiteral("--tcp") << tcp;
        QProcess p;
        p.start(test::binaryPath(QStringLiteral("brisa-cli")), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    const auto show = cli("gear show 3");
    EXPECT_EQ(show.first, 0) << show.second.toStdString();
    // 250 mirek is 1,000,000 / 250 = 4000 K, and 2703 K is 1,000,000 / 370 rounded.
    EXPECT_TRUE(show.second.contains(QStringLiteral("colour temperature 4000 K (250 mirek), range 2703..6536 K\n")))
        << show.second.toStdString();

    struct Case { const char* line; int status; const char* text; };
    // 3000 K becomes 333 mirek (1,000,000 / 3000 rounded), which reads back as 1,000,000 / 333 =
    // 3003 K. 9000 K would be about 111 mirek, past the 6536 K end of the range.
    const Case cases[] = {
        {"gear colour 3 3000", 0, "A3 colour temperature 3003 K (333 mirek)\n"},
        {"gear colour 3 9000", 1, "outside the luminaire's range"},
        {"gear colour 4 3000", 1, "not a tunable-white luminaire"},
        {"gear set 3 --power-on-colour 2703 --scene 0=254 --scene-colour 0=6536", 0, "A3 colours stored\n"},
    };
    for (const Case& c : cases) {
        const auto r = cli(c.line);
        EXPECT_EQ(r.first, c.status) << c.line << ": " << r.second.toStdString();
        EXPECT_TRUE(r.second.contains(QString::fromUtf8(c.text))) << c.line << ": " << r.second.toStdString();
    }
    const auto json = cli("gear show 3 --json");
    // Sees 333 mirek from the first case. The power-on colour of 2703 K from the last case reads
    // as 370 mirek.
    EXPECT_TRUE(json.second.contains(QStringLiteral("\"mirek\": 333"))) << json.second.toStdString();
    EXPECT_TRUE(json.second.contains(QStringLiteral("\"powerOnMirek\": 370"))) << json.second.toStdString();
    sim.kill();
    sim.waitForFinished();
}

} // namespace

/*
 * Tests the Qt transports against live peers. QtSerialLine talks to a pseudo-terminal whose master
 * side answers each byte it receives, and QtTcpClient connects to a local QTcpServer. The serial
 * tests show that exchange returns as soon as its predicate accepts the collected bytes, keeps at
 * most 231 of them, and drops input that arrived between exchanges. The last test wires
 * QtTcpClient into GatewayLink to show that a peer closing while idle makes the next read fail,
 * ends TCP mode and raises one error prompt.
 */
#include "core/link/GatewayLink.h"
#include "core/link/QtTransports.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

using namespace brisa;

#ifndef _WIN32
namespace {

// A pseudo-terminal whose master side plays the device: every byte received is answered by
// `answer(byte)`.
class PtyDevice {
public:
    // path stays empty if any pseudo-terminal step fails, which the test checks before going on.
    PtyDevice()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            path = QString::fromLocal8Bit(ptsname(master_));
    }
    // Closing the master first makes the responder's blocking read fail so the join can finish;
    // joining without the close would hang.
    ~PtyDevice()
    {
        if (responder_.joinable()) {
            ::close(master_);
            responder_.join();
        } else if (master_ >= 0) {
            ::close(master_);
        }
    }
    void respond(std::function<QByteArray(char)> answer)
    {
        // The responder runs until a read fails or a write comes up short, and answer is called on
        // this thread.
        responder_ = std::thread([this, answer] {
            char byte = 0;
            while (::read(master_, &byte, 1) == 1) {
                const QByteArray out = answer(byte);
                if (::write(master_, out.constData(), size_t(out.size())) != out.size())
                    return;
            }
        });
    }
    // Writes unsolicited bytes from the device side; the write result is deliberately discarded.
    void send(const QByteArray& bytes) { (void)!::write(master_, bytes.constData(), size_t(bytes.size())); }

    QString path;

private:
    int master_ = -1;
    std::thread responder_;
};

bool atLeast(const QByteArray& b, int n)
{
    return b.size() >= n;
}

} // namespace

TEST(QtSerialLine, CollectsPiecesKeepsAtMost231BytesAndDropsStrayInput)
{
    PtyDevice device;
    ASSERT_FALSE(device.path.isEmpty());
    // L gets 300 bytes, more than the line keeps; any other byte gets OK.
    device.respond([](char request) {
        return request == 'L' ? QByteArray(300, 'x') : QByteArray("OK");
    });
    QtSerialLine line;
    ASSERT_TRUE(line.open(device.path, SerialLineSettings{}).ok());

    QElapsedTimer timer;
    timer.start();
    ExchangeResult r = line.exchange("S", Milliseconds(400), [](const QByteArray& b) { return atLeast(b, 2); },
                                     Milliseconds(5000));
    EXPECT_TRUE(r.sent);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.received, "OK");
    // Ending well before 2000 ms shows the call returned once the predicate held.
    EXPECT_LT(timer.elapsed(), 2000); // returns when the answer is there, not at the timeout

    r = line.exchange("L", Milliseconds(400), [](const QByteArray& b) { return atLeast(b, 231); }, Milliseconds(5000));
    EXPECT_TRUE(r.complete);
    // Exactly 231 bytes are kept, although 300 arrived.
    EXPECT_EQ(r.received.size(), 231);

    // The stray text, along with the 69 surplus x bytes from the previous answer, must not reach
    // the next answer.
    device.send("stray bytes between exchanges");
    r = line.exchange("S", Milliseconds(400), [](const QByteArray& b) { return atLeast(b, 2); }, Milliseconds(5000));
    EXPECT_EQ(r.received.left(2), "OK");
    EXPECT_FALSE(r.received.contains("stray"));

    line.close();
    EXPECT_FALSE(line.isOpen());
    // A normal close leaves the failure state at None.
    EXPECT_EQ(line.failure(), LinkFailure::None);
}

#endif // pseudo-terminals

TEST(QtSerialLine, OpenFailureIsReported)
{
    QtSerialLine line;
    const SerialOpenOutcome outcome = line.open("/nonexistent/ttyBRISA", SerialLineSettings::usb());
    EXPECT_FALSE(outcome.opened);
    EXPECT_FALSE(outcome.errorText.isEmpty());
    EXPECT_FALSE(line.isOpen());
}

TEST(QtTcpClient, APeerThatClosesWhileIdleIsTakenForAReset)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QtTcpClient client;
    ASSERT_EQ(client.connectToHost("127.0.0.1", server.serverPort(), Milliseconds(3000)), ConnectOutcome::Connected);
    ASSERT_TRUE(server.waitForNewConnection(3000));
    QTcpSocket* peer = server.nextPendingConnection();
    // The peer drops the connection at once, before any request is sent.
    peer->abort();

    ManualClock clock;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    TransactionCounter transactions;
    LinkSettingsRecord settings = LinkSettingsRecord::defaults();
    QtSerialLine serial;
    GatewayLink link({clock, prompts, status, status, transactions}, settings, client, serial);
    link.setMode(ConnectionMode::Tcp);
    // The read fails on the dead connection, and the link drops back to no mode.
    EXPECT_EQ(link.tryReadRegister(7), std::nullopt);
    EXPECT_EQ(link.mode(), ConnectionMode::None);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, "Ошибка соединения TCP");
}

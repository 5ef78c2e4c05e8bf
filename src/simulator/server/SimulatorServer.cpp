/*
 * Runs the simulator's services around one shared gateway: Modbus TCP, a TCP monitor stream, a
 * control port, Modbus RTU and a monitor stream on pseudo-terminals, stdin commands and, with real
 * timing, a tick thread. start() opens them, with one accept thread per listener and one thread
 * per accepted Modbus or control client. run() then waits on the wake pipe, reaping finished
 * client threads and handling stop ('q') and reboot ('r') requests. Every thread polls the read
 * end of stopPipe_, so closing its write end ends them all; the gateway's TCP services also watch
 * serviceStop_, which a reboot closes to restart only them. Answers go through sendAnswer, where
 * deferred commands run and fault settings apply.
 */
#include "simulator/server/SimulatorServer.h"

#include "simulator/server/ModbusHandler.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace brisa::sim {

namespace {

// Passed to acceptLoop to choose its stop pipe and what happens to an accepted socket.
enum ListenerKind { KindModbus = 0, KindMonitor = 1, KindControl = 2 };

// Writes the whole buffer to a descriptor. It retries after EINTR and, when non-blocking output is
// full, waits up to 200 ms per stall for room. On a timeout or any other error, the rest of the
// buffer is dropped without notice.
void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 200) <= 0)
                    return;
                continue;
            }
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Sends the whole buffer on a socket; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a
// zero return or any error other than EINTR abandons the rest without waiting.
void sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Opens a pseudo-terminal pair in raw mode and links `path` to its slave side. The slave stays
// open here too, so the master never sees a hang-up while no client is connected.
bool openPty(const QString& path, int& master, int& slave, QString* error)
{
    // posix_openpt, grantpt and unlockpt must all succeed before ptsname can name a usable slave.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const char* name = ::ptsname(master);
    slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        *error = QStringLiteral("cannot open the pseudo-terminal's slave side");
        return false;
    }
    // Raw mode, so Modbus bytes pass through unchanged, set on the slave that clients open; the
    // speed is fixed at 115200 here.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(slave, TCSANOW, &t);
    const QByteArray link = QFile::encodeName(path);
    const QFileInfo existing(path);
    // An existing symlink is replaced even when dangling, which exists() alone would miss; a real
    // file or directory at the path is never removed.
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink()) {
            *error = QStringLiteral("%1 exists and is not a symlink; choose another --rtu/--monitor-pty path").arg(path);
            return false;
        }
        ::unlink(link.constData());
    }
    if (::symlink(name, link.constData()) != 0) {
        *error = QStringLiteral("cannot create the symlink %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
}

} // namespace

// Command-line timing and speed override the scenario's before the gateway is built. In programmer
// mode, the device type comes from the programmer register set, and the RTU address, baud, parity
// and stop-bit registers are forced to fixed codes.
SimulatorServer::SimulatorServer(SimOptions options, Scenario scenario) : options_(std::move(options))
{
    if (options_.timing)
        scenario.timing.mode = *options_.timing;
    if (options_.speed)
        scenario.timing.speed = *options_.speed;
    realTime_ = !scenario.timing.instant();
    if (options_.programmer) {
        const RegisterSet p = Gateway::programmerRegisters();
        scenario.registers[reg::DeviceType] = p[reg::DeviceType];
        scenario.registers[reg::RtuAddress] = 1;
        scenario.registers[reg::RtuBaud] = 10;
        scenario.registers[reg::RtuParity] = 0;
        scenario.registers[reg::RtuStopBits] = 0;
    }
    // The three pipes created next each serve one purpose: wakePipe_ carries one-byte requests to
    // run(), closing stopPipe_ stops every thread, and closing serviceStop_ stops only the
    // gateway's TCP services.
    gateway_ = std::make_unique<SharedGateway>(scenario.build());
    ::pipe(wakePipe_);
    ::pipe(stopPipe_);
    ::pipe(serviceStop_);
}

// shutdown() does its work only once, so destroying the server after run() has shut down just
// closes the pipe ends still open.
SimulatorServer::~SimulatorServer()
{
    shutdown();
    for (int fd : {wakePipe_[0], wakePipe_[1], stopPipe_[0], stopPipe_[1], serviceStop_[0], serviceStop_[1]})
        if (fd >= 0)
            ::close(fd);
}

void SimulatorServer::wake(char reason)
{
    // One byte names the reason ('q' stop, 'r' reboot); a failed write is ignored.
    [[maybe_unused]] const auto n = ::write(wakePipe_[1], &reason, 1);
}

void SimulatorServer::requestStop()
{
    wake('q');
}

// stdout is shared by stdin command replies and reboot messages, so each text is written whole
// under outMutex_ to keep lines from interleaving.
void SimulatorServer::writeOut(const QByteArray& text)
{
    std::lock_guard lock(outMutex_);
    writeAll(STDOUT_FILENO, text.constData(), static_cast<std::size_t>(text.size()));
}

// Opens a listening IPv4 socket on the --listen address. Port 0 lets the kernel choose, and
// getsockname reads the port actually bound back into out.port.
bool SimulatorServer::listenOn(int port, Listener& out, QString* error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a restarted service bind a port whose old connections are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, options_.listen.toLatin1().constData(), &addr.sin_addr) != 1) {
        *error = QStringLiteral("--listen %1 is not an IPv4 address").arg(options_.listen);
        ::close(fd);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(options_.listen)
                     .arg(port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    out.fd = fd;
    out.port = ntohs(addr.sin_port);
    return true;
}

// Opens the Modbus and monitor listeners and starts their accept threads. On the first start, the
// ports come from the command line. Once a port is known (after a reboot), it comes from the
// gateway's active TcpPort or MonitorPort, so a port change written over Modbus takes effect.
// Whether each service runs still follows the command line. The bound port is forced back into the
// gateway, so a requested 0 shows as the real port.
bool SimulatorServer::openTcpServices(QString* error)
{
    // Each closeTcpServices closes serviceStop_, so a restart needs a fresh pipe.
    if (serviceStop_[1] < 0)
        ::pipe(serviceStop_);
    const int tcpPort = modbus_.port > 0 ? gateway_->with([](Gateway& g) { return int(g.active(reg::TcpPort)); }) : options_.tcpPort;
    const int monPort = monitor_.port > 0 ? gateway_->with([](Gateway& g) { return int(g.active(reg::MonitorPort)); }) : options_.monitorPort;
    if (options_.tcpPort >= 0) {
        if (!listenOn(tcpPort, modbus_, error))
            return false;
        gateway_->with([&](Gateway& g) { g.forceSetting(reg::TcpPort, static_cast<std::uint16_t>(modbus_.port)); return 0; });
        // The Listener is copied into the thread, so later changes to modbus_ do not reach the
        // running loop.
        serviceThreads_.emplace_back(&SimulatorServer::acceptLoop, this, modbus_, KindModbus);
    }
    if (options_.monitorPort >= 0) {
        if (!listenOn(monPort, monitor_, error))
            return false;
        gateway_->with([&](Gateway& g) { g.forceSetting(reg::MonitorPort, static_cast<std::uint16_t>(monitor_.port)); return 0; });
        serviceThreads_.emplace_back(&SimulatorServer::acceptLoop, this, monitor_, KindMonitor);
    }
    return true;
}

// Stops the gateway services in order. Closing serviceStop_'s write end wakes both accept threads,
// which are joined before their listeners are closed. Modbus connections are only shut down,
// leaving their own threads to close and reap them, while monitor sockets are closed here at once.
// The control port and its clients are left alone.
void SimulatorServer::closeTcpServices()
{
    ::close(serviceStop_[1]);
    serviceStop_[1] = -1;
    for (auto& t : serviceThreads_)
        t.join();
    serviceThreads_.clear();
    ::close(serviceStop_[0]);
    serviceStop_[0] = -1;
    for (Listener* l : {&modbus_, &monitor_}) {
        if (l->fd >= 0)
            ::close(l->fd);
        l->fd = -1;
    }
    {
        std::lock_guard lock(connectionsMutex_);
        for (int fd : modbusFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    std::lock_guard lock(monitorMutex_);
    for (int fd : monitorFds_)
        ::close(fd);
    monitorFds_.clear();
}

// Connects the gateway's monitor output and reboot request to this server before any service
// opens. On a failure it returns early with `error` set, and threads already started are left for
// shutdown().
bool SimulatorServer::start(QString* error)
{
    gateway_->with([this](Gateway& g) {
        g.setMonitorSink([this](const QByteArray& line) { broadcastMonitor(line); });
        g.setRebootHandler([this] { wake('r'); });
        return 0;
    });
    if (!openTcpServices(error))
        return false;
    if (options_.controlPort >= 0) {
        if (!listenOn(options_.controlPort, control_, error))
            return false;
        // The control port is not a gateway service: a reboot leaves it alone.
        controlThread_ = std::thread(&SimulatorServer::acceptLoop, this, control_, KindControl);
    }
    if (!options_.rtuPath.isEmpty()) {
        if (!openPty(options_.rtuPath, rtuMaster_, rtuSlave_, error))
            return false;
        rtuThread_ = std::thread(&SimulatorServer::rtuLoop, this);
    }
    // The monitor pseudo-terminal has no thread of its own; broadcastMonitor writes to its master
    // directly.
    if (options_.programmer && !options_.monitorPtyPath.isEmpty()) {
        if (!openPty(options_.monitorPtyPath, monMaster_, monSlave_, error))
            return false;
    }
    // Only real timing needs a clock; tickLoop then advances the gateway about every 2 ms.
    if (realTime_)
        tickThread_ = std::thread(&SimulatorServer::tickLoop, this);
    return true;
}

// Lists only the services actually open, e.g. "ready tcp=1502 monitor=5000"; run() reuses it with
// "rebooted" in place of "ready".
QString SimulatorServer::readyLine() const
{
    QStringList parts{QStringLiteral("ready")};
    if (modbus_.fd >= 0)
        parts << QStringLiteral("tcp=%1").arg(modbus_.port);
    if (rtuMaster_ >= 0)
        parts << QStringLiteral("rtu=%1").arg(options_.rtuPath);
    if (monitor_.fd >= 0)
        parts << QStringLiteral("monitor=%1").arg(monitor_.port);
    if (monMaster_ >= 0)
        parts << QStringLiteral("monitor=%1").arg(options_.monitorPtyPath);
    if (control_.fd >= 0)
        parts << QStringLiteral("control=%1").arg(control_.port);
    return parts.join(QLatin1Char(' '));
}

// Accepts clients of one listener until its stop pipe or the global stop pipe signals. The 1 s
// poll timeout lets the control listener reap finished client threads regularly. Monitor clients
// only join monitorFds_. Modbus and control clients each get a Connection with their own thread,
// registered under connectionsMutex_.
void SimulatorServer::acceptLoop(Listener listener, int kind)
{
    // The control listener watches stopPipe_ in both slots, so closing serviceStop_ on a reboot
    // cannot end it.
    const int stopFd = kind == KindControl ? stopPipe_[0] : serviceStop_[0];
    for (;;) {
        pollfd p[3] = {{listener.fd, POLLIN, 0}, {stopFd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 3, 1000) < 0 && errno != EINTR)
            return;
        // Any event on a stop pipe, including the hang-up from closing its write end, ends the
        // loop.
        if (p[1].revents || p[2].revents)
            return;
        if (kind == KindControl)
            reapConnections();
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Monitor sockets are non-blocking, so a slow reader cannot stall broadcastMonitor; a send
        // that would block just loses that line.
        if (kind == KindMonitor) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            std::lock_guard lock(monitorMutex_);
            monitorFds_.insert(fd);
            continue;
        }
        // The client thread starts while connectionsMutex_ is held, so it cannot finish and be
        // reaped before its Connection is in connections_.
        std::lock_guard lock(connectionsMutex_);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection* c = connection.get();
        if (kind == KindModbus) {
            modbusFds_.insert(fd);
            c->thread = std::thread(&SimulatorServer::modbusTcpClient, this, c);
        } else {
            c->thread = std::thread(&SimulatorServer::controlClient, this, c);
        }
        connections_.push_back(std::move(connection));
    }
}

// Serves one TCP client with its own ModbusHandler until receive reports Closed, poll fails or the
// simulator stops; Silence and Error outcomes just wait for the next request.
void SimulatorServer::modbusTcpClient(Connection* c)
{
    ModbusHandler handler(*gateway_, ModbusHandler::Carrier::Tcp, &requestFaults_);
    QByteArray answer;
    for (bool closed = false; !closed;) {
        pollfd p[2] = {{c->fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (p[1].revents)
            break;
        if (!p[0].revents)
            continue;
        switch (handler.receive(c->fd, answer)) {
        case ModbusHandler::Outcome::Answer: sendAnswer(c->fd, answer, true, &closed); break;
        case ModbusHandler::Outcome::Closed: closed = true; break;
        default: break;
        }
    }
    {
        // The descriptor leaves modbusFds_ and is closed under the lock that resetTcpClients and
        // closeTcpServices take, so they never act on a closed or reused descriptor.
        std::lock_guard lock(connectionsMutex_);
        modbusFds_.erase(c->fd);
        ::close(c->fd);
    }
    // Marks the Connection for reapConnections, which joins this thread.
    c->done = true;
}

// Counts every pending after command down by one and runs those reaching zero, e.g. after 2 quit
// runs on the second sendAnswer call from now. The commands run outside afterMutex_, so a deferred
// after can queue another. Their replies are discarded.
bool SimulatorServer::runDeferred()
{
    std::vector<QString> due;
    {
        std::lock_guard lock(afterMutex_);
        for (auto it = after_.begin(); it != after_.end();) {
            if (--it->remaining <= 0) {
                due.push_back(it->command);
                it = after_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QString& command : due)
        execute(command);
    return !due.empty();
}

// Deferred commands run first, so one queued with after takes effect just before this answer
// leaves, even if it is then dropped. One fault snapshot per answer decides drop, delay, CRC
// spoiling (RTU only) and splitting (TCP only). The delay waits on the stop pipe, so a shutdown
// cuts it short.
void SimulatorServer::sendAnswer(int fd, QByteArray answer, bool tcp, bool* closed)
{
    runDeferred();
    const Faults::Snapshot f = faults_.next();
    if (f.drop)
        return;
    if (f.delayMs > 0) {
        pollfd p{stopPipe_[0], POLLIN, 0};
        ::poll(&p, 1, f.delayMs);
    }
    if (!tcp) {
        // Flips bits of the last byte, which in an RTU frame belongs to the CRC, with a fixed
        // mask; frames shorter than two bytes go out unchanged.
        if (f.corruptCrc && answer.size() >= 2)
            answer[answer.size() - 1] = static_cast<char>(answer[answer.size() - 1] ^ 0x5A);
        writeAll(fd, answer.constData(), static_cast<std::size_t>(answer.size()));
        return;
    }
    if (f.splitBytes > 0) {
        // Sends pieces of splitBytes with 2 ms pauses between them, e.g. a 12-byte answer with
        // split 5 goes out as 5, 5 and 2 bytes.
        for (int i = 0; i < answer.size(); i += f.splitBytes) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sendAll(fd, answer.constData() + i, static_cast<std::size_t>(std::min<qsizetype>(f.splitBytes, answer.size() - i)));
        }
    } else {
        sendAll(fd, answer.constData(), static_cast<std::size_t>(answer.size()));
    }
    (void)closed;
}

// Serves the RTU pseudo-terminal on this single thread with one handler, so RTU requests are
// answered strictly one at a time.
void SimulatorServer::rtuLoop()
{
    ModbusHandler handler(*gateway_, ModbusHandler::Carrier::Rtu, &requestFaults_);
    QByteArray answer;
    for (;;) {
        pollfd p[2] = {{rtuMaster_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (p[0].revents & POLLHUP) {
            // No client has the terminal open; wait and look again.
            ::poll(p + 1, 1, 50);
            continue;
        }
        if (!(p[0].revents & POLLIN))
            continue;
        bool closed = false;
        switch (handler.receive(rtuMaster_, answer)) {
        case ModbusHandler::Outcome::Answer: {
            // The gateway's answer delay (register 23, milliseconds) as in force since the last reboot.
            const int delay = gateway_->with([](Gateway& g) { return g.active(reg::RtuDelay) & 0xFF; });
            // The wait is on the stop pipe, so a shutdown cuts it short; only the low byte of the
            // register counts, e.g. 0x0114 gives 20 ms.
            if (delay > 0)
                ::poll(p + 1, 1, delay);
            sendAnswer(rtuMaster_, answer, false, &closed);
            break;
        }
        case ModbusHandler::Outcome::Error: {
            // Resynchronise on the next request: drop what is left of the broken frame.
            ::poll(p + 1, 1, 20);
            // The master is non-blocking, so this drain ends once no bytes are left instead of
            // blocking.
            char junk[256];
            while (::read(rtuMaster_, junk, sizeof junk) > 0) {
            }
            break;
        }
        default: break;
        }
    }
}

// The monitor pseudo-terminal's write result is ignored. TCP monitor clients are sent to without
// blocking: a full buffer only loses this line, while any other error closes and forgets that
// client.
void SimulatorServer::broadcastMonitor(const QByteArray& line)
{
    if (monMaster_ >= 0) {
        [[maybe_unused]] const auto n = ::write(monMaster_, line.constData(), static_cast<std::size_t>(line.size()));
    }
    std::lock_guard lock(monitorMutex_);
    for (auto it = monitorFds_.begin(); it != monitorFds_.end();) {
        const ssize_t n = ::send(*it, line.constData(), static_cast<std::size_t>(line.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ::close(*it);
            it = monitorFds_.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs commands from one control-port client, replying on the same socket, then closes it under
// connectionsMutex_ and marks itself for reaping.
void SimulatorServer::controlClient(Connection* c)
{
    commandLoop(c->fd, c->fd, c);
    {
        std::lock_guard lock(connectionsMutex_);
        ::close(c->fd);
    }
    c->done = true;
}

// Replies go to stdout through writeOut, which the reboot messages share.
void SimulatorServer::stdinLoop()
{
    commandLoop(STDIN_FILENO, STDOUT_FILENO, nullptr);
}

// Reads raw bytes, cuts them into newline-ended lines and answers each trimmed, non-empty line
// with one reply line; a partial line waits in `pending` for more input.
void SimulatorServer::commandLoop(int inFd, int outFd, Connection*)
{
    QByteArray pending;
    for (;;) {
        pollfd p[2] = {{inFd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (!p[0].revents)
            continue;
        char buffer[1024];
        const ssize_t n = ::read(inFd, buffer, sizeof buffer);
        if (n <= 0)
            return; // end of input: stop reading commands, keep serving
        pending.append(buffer, static_cast<int>(n));
        if (pending.size() > 65536)
            pending.clear(); // no line is that long: throw the garbage away
        for (int nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (line.isEmpty())
                continue;
            const QByteArray reply = execute(line).toUtf8() + '\n';
            if (outFd == STDOUT_FILENO)
                writeOut(reply);
            else
                sendAll(outFd, reply.constData(), static_cast<std::size_t>(reply.size()));
        }
    }
}

// Advances the gateway about every 2 ms until the stop pipe signals; poll returns 0 only on its
// timeout, so any event or error ends the loop.
void SimulatorServer::tickLoop()
{
    for (;;) {
        pollfd p{stopPipe_[0], POLLIN, 0};
        if (::poll(&p, 1, 2) != 0)
            return;
        gateway_->with([](Gateway& g) { g.advance(); return 0; });
    }
}

// Moves finished Connections out under connectionsMutex_ and joins their threads only after
// releasing it, so a thread that still needs that lock to close its socket cannot deadlock with
// the join.
void SimulatorServer::reapConnections()
{
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished)
        c->thread.join();
}

// SO_LINGER with a zero timeout makes the later close send a reset; shutdown makes each client
// thread's poll return so that thread closes the socket.
void SimulatorServer::resetTcpClients()
{
    std::lock_guard lock(connectionsMutex_);
    for (int fd : modbusFds_) {
        const linger hard{1, 0}; // close with a reset, as a crashed gateway would
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::shutdown(fd, SHUT_RDWR);
    }
}

// Main loop on the calling thread. It starts the stdin thread if enabled, then waits on the wake
// pipe until a stop request, reaping finished clients whenever a second passes idle. Reboot
// requests restart the TCP services in place.
void SimulatorServer::run()
{
    if (options_.stdinControl)
        stdinThread_ = std::thread(&SimulatorServer::stdinLoop, this);
    for (;;) {
        pollfd p{wakePipe_[0], POLLIN, 0};
        const int n = ::poll(&p, 1, 1000);
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0) {
            reapConnections();
            continue;
        }
        char reason = 0;
        if (::read(wakePipe_[0], &reason, 1) != 1)
            continue;
        if (reason == 'q')
            break;
        if (reason == 'r') {
            // Let the write that asked for the reboot get its echo, then restart the services
            // after a short boot time (connections are refused meanwhile).
            {
                pollfd pause{stopPipe_[0], POLLIN, 0};
                ::poll(&pause, 1, 100);
            }
            // The ports in use are kept so they can be restored if the new settings cannot be
            // bound.
            const int oldTcp = modbus_.port, oldMon = monitor_.port;
            closeTcpServices();
            QString error;
            if (!openTcpServices(&error)) {
                // The new port cannot be served: keep the old ones so the simulator stays reachable.
                writeOut(QStringLiteral("error after reboot: %1; keeping the previous ports\n").arg(error).toUtf8());
                // Tears the partial restart down again and forces the old ports into the gateway.
                // openTcpServices reads its ports from the gateway once they are known, so it
                // binds the old ones again.
                closeTcpServices();
                gateway_->with([&](Gateway& g) {
                    if (oldTcp > 0)
                        g.forceSetting(reg::TcpPort, static_cast<std::uint16_t>(oldTcp));
                    if (oldMon > 0)
                        g.forceSetting(reg::MonitorPort, static_cast<std::uint16_t>(oldMon));
                    return 0;
                });
                openTcpServices(&error);
            }
            // Announced on stdout as the ready line with "rebooted" in its place, listing the
            // ports now in use.
            writeOut((readyLine().replace(QStringLiteral("ready"), QStringLiteral("rebooted")) + QLatin1Char('\n')).toUtf8());
        }
    }

    shutdown();
}

// Does its work once, from run() or the destructor, whichever comes first.
void SimulatorServer::shutdown()
{
    if (stopping_.exchange(true))
        return;
    // Every thread polls the stop pipe's read end, which closing the write end wakes.
    ::close(stopPipe_[1]);
    stopPipe_[1] = -1;
    closeTcpServices();
    {
        // Remaining control and Modbus connections are shut down so their threads wake before the
        // joins below.
        std::lock_guard lock(connectionsMutex_);
        for (auto& c : connections_)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    // Joins the single-purpose threads; stdinLoop also polls the stop pipe, so it ends even while
    // stdin stays open.
    for (std::thread* t : {&rtuThread_, &tickThread_, &stdinThread_, &controlThread_})
        if (t->joinable())
            t->join();
    for (auto& c : connections_)
        c->thread.join();
    connections_.clear();
    if (control_.fd >= 0)
        ::close(control_.fd);
    // Only symlinks are removed, so a path replaced by a real file in the meantime is left alone.
    for (const QString& path : {options_.rtuPath, options_.monitorPtyPath})
        if (!path.isEmpty() && QFileInfo(path).isSymLink())
            ::unlink(QFile::encodeName(path).constData());
    for (int fd : {rtuMaster_, rtuSlave_, monMaster_, monSlave_})
        if (fd >= 0)
            ::close(fd);
}

} // namespace brisa::sim

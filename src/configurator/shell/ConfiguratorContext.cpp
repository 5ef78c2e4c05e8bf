/*
 * Builds the program-wide context. It creates the gateway link over the TCP client and serial
 * line, then the connection manager over that link. It adds a shutdown step that closes both
 * transports. The manager receives a copy of the hooks whose members look up connectionHooks at
 * each call, so window and page hooks set after construction still take effect.
 */
#include "configurator/shell/ConfiguratorContext.h"

namespace brisa {
namespace {

// A hook that calls whatever the named member of `hooks` holds at call time.
template <auto Member>
auto forward(ConnectionHooks& hooks)
{
    // Captures the hooks struct by reference: it must outlive the returned callable, which holds
    // here because both live in the same context. A member that is empty at call time makes the
    // call do nothing.
    return [&hooks](auto&&... args) {
        if (const auto& hook = hooks.*Member)
            hook(std::forward<decltype(args)>(args)...);
    };
}

// Only the members listed here forward. A member added to ConnectionHooks but left out here keeps
// its default value in the copy.
ConnectionHooks forwardingHooks(ConnectionHooks& target)
{
    ConnectionHooks h;
    h.showStartScreen = forward<&ConnectionHooks::showStartScreen>(target);
    h.stateChanged = forward<&ConnectionHooks::stateChanged>(target);
    h.closeDialogSoon = forward<&ConnectionHooks::closeDialogSoon>(target);
    h.cancelDialogClose = forward<&ConnectionHooks::cancelDialogClose>(target);
    h.fillGatewayPage = forward<&ConnectionHooks::fillGatewayPage>(target);
    h.markDeviceListForSearch = forward<&ConnectionHooks::markDeviceListForSearch>(target);
    h.loadOfflineStore = forward<&ConnectionHooks::loadOfflineStore>(target);
    h.stopAutoConnectTimer = forward<&ConnectionHooks::stopAutoConnectTimer>(target);
    h.comPortsListed = forward<&ConnectionHooks::comPortsListed>(target);
    return h;
}

} // namespace

// Members are built in their declaration order, not list order. process receives mainChannel,
// which is declared above it, and tcp and serial are filled before the body dereferences them.
ConfiguratorContext::ConfiguratorContext(Clock& clock, Prompts& prompts, std::unique_ptr<TcpClient> tcpClient,
                                         std::unique_ptr<SerialLine> serialLine)
    : clock(clock), prompts(prompts), status(clock), transmission(clock), process(mainChannel),
      settingsFile(prompts), closing(prompts), tcp(std::move(tcpClient)), serial(std::move(serialLine))
{
    const LinkServices services{clock, prompts, status, transmission, transactions};
    // The link and the manager both take the transports by reference, so tcpClient and serialLine
    // must not be null.
    link = std::make_unique<GatewayLink>(services, settings, *tcp, *serial);
    // "Фиксированный тайм-аут" of the link settings dialog takes effect at the next operation.
    link->setFixedTimeoutSource([this] { return linkOptions.fixedTimeout; });
    connections = std::make_unique<ConnectionManager>(services, settings, settingsFile, *link, *tcp, *serial,
                                                      forwardingHooks(connectionHooks));
    // By default the register access of every page is the link itself.
    registers = link.get();
    // Closing: the serial port and the TCP client are closed last.
    closing.addShutdownStep([this] {
        // Each transport is closed only if it is open, so one that was never opened is left alone.
        if (serial->isOpen())
            serial->close();
        if (tcp->isOpen())
            tcp->close();
    });
}

} // namespace brisa

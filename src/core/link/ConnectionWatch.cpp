/*
 * Turns mode, device type, page settings and start-screen state into one WatchDecision; mode none
 * only flags no connection, otherwise pages are shown by their settings.
 */
#include "core/link/ConnectionWatch.h"

namespace brisa {

WatchDecision decideWatch(const WatchInput& in)
{
    WatchDecision d;
    if (in.mode == ConnectionMode::None) {
        d.noConnection = true;
        return d;
    }
    d.ferrumPageVisible = in.showFerrumPage;
    const bool gateway = isGatewayType(in.deviceType);
    if (gateway)
        d.gatewayPageVisible = in.showGatewayPage;
    // Past the start screen only page visibility is decided.
    if (!in.startScreenShown)
        return d;

    d.enterWorkPages = true;
    // The caption and reset follow the mode, not the device type.
    const bool gatewayMode = in.mode == ConnectionMode::Tcp || in.mode == ConnectionMode::Rtu;
    d.deviceAboutCaption = gatewayMode ? QStringLiteral("О шлюзе") : QStringLiteral("О программаторе");
    d.resetVisible = gatewayMode;
    if (gateway)
        d.device = WatchDecision::Device::Gateway;
    else if (in.deviceType == device_types::Programmer)
        d.device = WatchDecision::Device::Programmer;
    else
        d.device = WatchDecision::Device::Other;
    // Programmer and editor: the gateway page goes away.
    if (!gateway)
        d.gatewayPageVisible = false;
    return d;
}

} // namespace brisa

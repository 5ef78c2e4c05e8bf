#pragma once

#include "core/link/ConnectionMode.h"

#include <QString>

#include <optional>

namespace brisa {

// One tick of the 200 ms connection watch (WatchConnection), as a decision the main window
// applies. Kept free of widgets so the rule is tested on its own; the main window and
// ConnectionManager::watchConnection both use this one rule.
struct WatchInput {
    ConnectionMode mode = ConnectionMode::None;
    int deviceType = 0;
    bool showFerrumPage = false;   // setting "Отображать вкладку Ferrum"
    bool showGatewayPage = true;   // setting "Отображать вкладку Настройки Шлюза ..."
    bool startScreenShown = true;  // the view state
};

struct WatchDecision {
    enum class Device { Gateway, Programmer, Other };

    // Mode none: start screen, entry 29 of the register image cleared, bReset/mDevAbout/mSep1
    // hidden. Nothing else applies.
    bool noConnection = false;
    // Every tick while connected.
    std::optional<bool> ferrumPageVisible;
    std::optional<bool> gatewayPageVisible;
    // The first tick after a connection: show the work pages and the device menu.
    bool enterWorkPages = false;
    QString deviceAboutCaption;    // "О шлюзе" / "О программаторе"
    bool resetVisible = false;     // bReset: modes TCP and RTU
    Device device = Device::Other; // what to do with the gateway page on entering

    friend bool operator==(const WatchDecision&, const WatchDecision&) = default;
};

WatchDecision decideWatch(const WatchInput& input);

} // namespace brisa

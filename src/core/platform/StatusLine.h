#pragma once

#include "core/platform/Colours.h"

#include <QString>

#include <vector>

namespace brisa {

// Where the core, the link included, reports what happened (ShowStatus); the main window's status
// line implements it. Colour 0 is the default colour. Every caller asks for the 2 s clearing.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void showStatus(const QString& text, WinColour colour = 0, bool autoClear = true) = 0;
};

// The 3-pixel transmission indicator that flashes at gateway exchanges (FlashTransmission).
class TransmissionIndicator {
public:
    virtual ~TransmissionIndicator() = default;
    virtual void flashTransmission() = 0;
};

// Status line for tests and headless runs: keeps every message.
class RecordingStatusLine final : public StatusLine, public TransmissionIndicator {
public:
    struct Entry {
        QString text;
        WinColour colour = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    void showStatus(const QString& text, WinColour colour = 0, bool = true) override
    {
        entries.push_back({text, colour});
    }
    void flashTransmission() override { ++flashes; }
    QString lastText() const { return entries.empty() ? QString() : entries.back().text; }

    std::vector<Entry> entries;
    int flashes = 0;
};

} // namespace brisa

#pragma once

#include "core/shell/Colours.h"

#include <QString>

#include <vector>

namespace brisa {

// The main window's status line as the core sees it (ShowStatus). Colour 0 is the default colour.
// Every caller in the program asks for the 2 s automatic clearing.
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

#pragma once

#include "core/platform/Colours.h"
#include "core/platform/StatusLine.h"

#include <QString>

#include <ostream>

namespace brisa::cli {

// The status line of a command: its failures (the error colour) go to stderr, the rest is not
// shown.
class ErrorStatus final : public StatusLine {
public:
    explicit ErrorStatus(std::ostream& err) : err_(err) {}
    void showStatus(const QString& text, WinColour colour, bool) override
    {
        if (colour == colours::Error && !text.isEmpty())
            err_ << text.toStdString() << '\n';
    }

private:
    std::ostream& err_;
};

} // namespace brisa::cli

#pragma once

#include "core/platform/Clock.h"
#include "core/platform/StatusLine.h"

#include <QObject>
#include <QString>

#include <optional>

namespace brisa {

// The status line's state and its clearing rule (ShowStatus). A message with the auto-clear flag
// is cleared 2 s after it was shown, a later message restarting the timer, so that every message
// stays long enough to be read; a failure (the error colour) stays until the next message. A
// click shows the last message again in the default colour, cleared 2 s later. The window draws text() and colour() and calls poll() from a timer (or when
// the deadline given by clearDeadline() has passed).
class StatusLineModel final : public QObject, public StatusLine {
    Q_OBJECT
public:
    static constexpr Milliseconds ClearAfter{2000};

    explicit StatusLineModel(Clock& clock, QObject* parent = nullptr);

    void showStatus(const QString& text, WinColour colour = 0, bool autoClear = true) override;
    // The click on the status line.
    void repeatLast();
    // Clears the line when the timer has run out. Returns true when it cleared.
    bool poll();

    const QString& text() const { return text_; }
    // 0 = the default colour.
    WinColour colour() const { return colour_; }
    const QString& lastEvent() const { return lastEvent_; }
    bool timerRunning() const { return clearAt_.has_value(); }
    std::optional<Milliseconds> clearDeadline() const { return clearAt_; }
    Clock& clock() const { return clock_; }

signals:
    void changed();

private:
    Clock& clock_;
    QString text_;
    WinColour colour_ = 0;
    QString lastEvent_;
    std::optional<Milliseconds> clearAt_;
};

// The 3-pixel transmission indicator (FlashTransmission): lit for 100 ms; a flash while lit does
// not extend it.
class TransmissionIndicatorModel final : public QObject, public TransmissionIndicator {
    Q_OBJECT
public:
    static constexpr Milliseconds LitFor{100};

    explicit TransmissionIndicatorModel(Clock& clock, QObject* parent = nullptr);

    void flashTransmission() override;
    bool poll();
    bool lit() const { return offAt_.has_value(); }
    std::optional<Milliseconds> offDeadline() const { return offAt_; }
    Clock& clock() const { return clock_; }

signals:
    void changed();

private:
    Clock& clock_;
    std::optional<Milliseconds> offAt_;
};

} // namespace brisa

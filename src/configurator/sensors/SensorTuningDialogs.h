#pragma once

#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"
#include "core/sensors/SensorTuning.h"
#include "core/platform/Colours.h"
#include "widgets/Dialog.h"

#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class QLabel;
class QSlider;

namespace brisa {

class ColourPanel;
class DaliChannel;
class ProcessRecord;

// One exchange of a tuning window at a time, in the background under the operation lock: a tick
// that finds an exchange in flight or another job holding the lock is skipped. Closing the window
// drops the exchange in flight (its reply is ignored) and releases the lock. A window that holds
// the lock itself for as long as it is open (the lux calibration) passes an empty lock name.
class TuningExchanges final : public QObject {
    Q_OBJECT
public:
    TuningExchanges(DaliChannel& channel, ProcessRecord& process, QString lockName);
    ~TuningExchanges() override;
    // Starts `procedure`; `then` runs on this thread when it has ended. False (nothing starts)
    // while an exchange is in flight or the lock is held.
    bool start(procedure::Procedure procedure, std::function<void()> then);
    // Starts `procedure` now, or after the ones in flight and queued.
    void enqueue(procedure::Procedure procedure, std::function<void()> then);
    bool busy() const { return running_; }
    void drop();
    // Until the exchange in flight has ended (tests).
    void wait();

private:
    void ended();

    bool locking() const { return !lockName_.isEmpty(); }

    ProcessRecord& process_;
    QString lockName_;
    std::function<void()> then_;
    std::deque<std::pair<procedure::Procedure, std::function<void()>>> queue_;
    bool running_ = false;
    procedure::ChannelRunner runner_;
    procedure::ProcedureRun run_{runner_};
};

// The status line of the tuning windows (pTuneStatus): a message clears itself after 2 s.
class TuneStatusLine final : public QObject {
    Q_OBJECT
public:
    TuneStatusLine(QWidget* window, QRect geometry);
    void show(const QString& text, WinColour colour);
    void clearNow();
    QString text() const;
    WinColour colour() const;
    QTimer& timer() { return tStatus_; }

private:
    ColourPanel* panel_;
    QTimer tStatus_;
};

// The plot of the motion tuning window: the last ten samples as bars (newest right), orange above
// threshold + noise, the noise line with the area below it and the threshold line with its labels.
class MotionChart final : public QWidget {
    Q_OBJECT
public:
    static constexpr int PlotHeight = 255;
    explicit MotionChart(QWidget* parent = nullptr);
    void setModel(const sensors::MotionTuning* model) { model_ = model; update(); }
    void setThresholdLine(int top) { thresholdTop_ = top; update(); }
    // How many samples were taken since opening: only those slots are drawn, and one that did not
    // answer stays empty (it is not a sample of 0); a sample of 0 is a thin bar, so the curve shows.
    void setSamplesShown(int count) { shown_ = count; update(); }
    int samplesShown() const { return shown_; }
    int thresholdLine() const { return thresholdTop_; }
    // The colour a bar is drawn in (#F29913 for motion, else #0080C0).
    WinColour barColour(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const sensors::MotionTuning* model_ = nullptr;
    int thresholdTop_ = 0;
    int shown_ = 0;
};

// "Уровень сигнала датчика движения": live motion samples every 100 ms against noise and threshold,
// with the threshold slider sent 500 ms after its last move.
class MotionTuningDialog final : public Dialog {
    Q_OBJECT
public:
    MotionTuningDialog(DaliChannel& quadrisChannel, ProcessRecord& process, QWidget* parent = nullptr);

    // Opens for the motion channel with the threshold the page read last.
    void openFor(int motionAddress, int threshold);
    // On opening and closing (bPIRViz red while open) and after closing (the page refreshes).
    std::function<void(bool open)> openChanged;

    // The timers' work (tests drive them without waiting).
    void sampleTick();    // tPIRUpdate, 100 ms
    void thresholdTick(); // tThrUpd, 500 ms after the last slider move
    void waitForExchange() { exchanges_.wait(); } // tests
    QTimer& sampleTimer() { return tPIRUpdate_; }
    QTimer& thresholdTimer() { return tThrUpd_; }
    QSlider* slider() const { return slider_; }
    MotionChart* chart() const { return chart_; }
    TuneStatusLine& status() { return *status_; }
    const sensors::MotionTuning* model() const { return model_.get(); }
    QString signalText() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void noiseAsked();
    void sampleTaken();
    void sendPendingThreshold();

    DaliChannel& channel_;
    std::unique_ptr<sensors::MotionTuning> model_;
    std::optional<int> sample_;
    bool thresholdSent_ = false;
    bool thresholdPending_ = false;
    bool noisePending_ = false; // the lock was taken at the opening: asked at the next tick
    MotionChart* chart_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* noiseLabel_ = nullptr;
    QLabel* sensitivity_ = nullptr;
    QLabel* thresholdValue_ = nullptr;
    QLabel* signal_ = nullptr;
    TuneStatusLine* status_ = nullptr;
    QTimer tPIRUpdate_;
    QTimer tThrUpd_;
    bool open_ = false;
    // Declared last: it ends before the model it fills goes.
    TuningExchanges exchanges_;
};

// "Настройка канала освещенности": the current illuminance every 350 ms against the lux setpoint,
// with the setpoint slider sent 500 ms after its last move.
class LightTuningDialog final : public Dialog {
    Q_OBJECT
public:
    LightTuningDialog(DaliChannel& quadrisChannel, ProcessRecord& process, QWidget* parent = nullptr);

    void openFor(int lightAddress);
    // After closing: the sensor page reads the sensor at once.
    std::function<void()> closed;

    void lightTick();    // tLightUpdate, 350 ms
    void setpointTick(); // tThrUpd, 500 ms after the last slider move
    void waitForExchange() { exchanges_.wait(); } // tests
    QTimer& lightTimer() { return tLightUpdate_; }
    QTimer& setpointTimer() { return tThrUpd_; }
    QSlider* slider() const { return slider_; }
    TuneStatusLine& status() { return *status_; }
    QString currentText() const;
    QString setpointText() const;
    int barHeight() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void opened();
    void valueTaken();
    void sendPendingSetpoint();

    DaliChannel& channel_;
    std::unique_ptr<sensors::LightTuning> model_;
    std::optional<int> position_;
    bool answered_ = false;
    bool setpointSent_ = false;
    bool setpointPending_ = false;
    bool openingPending_ = false; // the lock was taken at the opening: asked at the next tick
    QWidget* plot_ = nullptr;
    QLabel* bar_ = nullptr;
    QLabel* line_ = nullptr;
    QLabel* lineLabel_ = nullptr;
    QLabel* setpoint_ = nullptr;
    QLabel* current_ = nullptr;
    QSlider* slider_ = nullptr;
    TuneStatusLine* status_ = nullptr;
    QTimer tLightUpdate_;
    QTimer tThrUpd_;
    bool open_ = false;
    TuningExchanges exchanges_;
};

} // namespace brisa

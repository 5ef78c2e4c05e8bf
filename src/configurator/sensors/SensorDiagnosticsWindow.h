#pragma once

#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"
#include "core/sensors/SensorDiagnostics.h"
#include "widgets/Dialog.h"

#include <QTimer>

#include <array>

class QCheckBox;
class QLabel;
class QListWidget;

namespace brisa {

class ColourPanel;
class FlatButton;
class ProcessRecord;

// "Диагностика": identifies the device at a short address, shows the diagnostic values of a Quadris
// channel with the failed checks' error codes and, for a motion channel, the live motion level
// against the noise and trigger marks ("Автообновление", every 100 ms). A diagnosis and each live
// sample run in the background under the operation lock; a diagnosis shows its progress and ends
// early on "Отмена" or when the window closes (the content shown before stays then).
class SensorDiagnosticsWindow final : public Dialog {
    Q_OBJECT
public:
    SensorDiagnosticsWindow(sensors::SensorDiagnostics& diagnostics, ProcessRecord& process, QWidget* parent = nullptr);
    ~SensorDiagnosticsWindow() override;

    // Starts the diagnosis of `address` in the background and redraws when it has ended; without
    // a gateway connection the window keeps its content. While another job holds the operation
    // lock the diagnosis starts once it is free.
    void diagnose(int address);
    // Until the diagnosis or sample in flight has ended (tests).
    void waitForDiagnosis();
    bool diagnosing() const { return job_ == Job::Diagnosis; }
    // Ends the diagnosis in flight at its next step; what was shown before stays.
    void cancel();
    // The start timer fired: the waiting diagnosis starts when the operation lock is free.
    void startWaiting();
    QTimer& startTimer() { return startLater_; }
    // "Обновить": the address diagnosed last.
    void refresh();
    // Shows the window without diagnosing (the luminaire list's "+").
    void open() { showOver(); }
    bool isOpen() const { return isVisible(); }

    // tPIRUpdate: one sample of the live display.
    void liveTick();
    void setLiveUpdate(bool on);
    void stopLive();
    QTimer& liveTimer() { return tPIRUpdate_; }

    const std::optional<sensors::Diagnosis>& diagnosis() const { return diagnosis_; }
    QString resultText() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    enum class Job { None, Diagnosis, Sample };
    void onProgress(const procedure::Progress& progress);
    void finishJob();
    void draw();
    void drawLive(const sensors::LiveMotion& live);

    sensors::SensorDiagnostics& diagnostics_;
    ProcessRecord& process_;
    std::optional<sensors::Diagnosis> diagnosis_;
    std::optional<int> lastAddress_;
    QTimer tPIRUpdate_;
    // The address to diagnose once the operation lock is free, and the timer that looks again.
    std::optional<int> waiting_;
    QTimer startLater_;
    // What the background run fills; it outlives the run (declared before it).
    sensors::Diagnosis reading_;
    std::optional<sensors::LiveMotion> sample_;
    Job job_ = Job::None;
    procedure::ChannelRunner runner_;
    procedure::ProcedureRun run_{runner_};

    ColourPanel* result_ = nullptr;
    QLabel* sensorPicture_ = nullptr;
    QLabel* unknownPicture_ = nullptr;
    QLabel* device_ = nullptr;
    QLabel* subtype_ = nullptr;
    QLabel* firmware_ = nullptr;
    std::array<QLabel*, 5> names_{};
    std::array<QLabel*, 5> values_{};
    std::array<QLabel*, 5> icons_{};
    QLabel* errorsCaption_ = nullptr;
    QListWidget* errors_ = nullptr;
    QCheckBox* autoUpdate_ = nullptr;
    QWidget* live_ = nullptr;
    QLabel* liveLevel_ = nullptr;
    QLabel* liveBar_ = nullptr;
    QLabel* triggerMark_ = nullptr;
    QLabel* triggerLabel_ = nullptr;
    QLabel* noiseMark_ = nullptr;
    QLabel* noiseLabel_ = nullptr;
    FlatButton* update_ = nullptr;
};

} // namespace brisa

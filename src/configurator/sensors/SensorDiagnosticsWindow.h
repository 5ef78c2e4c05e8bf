#pragma once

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

// "Диагностика": identifies the device at a short address, shows the diagnostic values of a Quadris
// channel with the failed checks' error codes and, for a motion channel, the live motion level
// against the noise and trigger marks ("Автообновление", every 100 ms).
class SensorDiagnosticsWindow final : public Dialog {
    Q_OBJECT
public:
    SensorDiagnosticsWindow(sensors::SensorDiagnostics& diagnostics, QWidget* parent = nullptr);

    // Diagnose(address) and redraw; without a gateway connection the window keeps its content.
    void diagnose(int address);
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
    void draw();
    void drawLive(const sensors::LiveMotion& live);

    sensors::SensorDiagnostics& diagnostics_;
    std::optional<sensors::Diagnosis> diagnosis_;
    std::optional<int> lastAddress_;
    QTimer tPIRUpdate_;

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

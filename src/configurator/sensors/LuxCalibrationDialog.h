#pragma once

#include "configurator/sensors/SensorTuningDialogs.h"
#include "core/sensors/SensorTuning.h"
#include "widgets/Dialog.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

namespace brisa {

class DaliChannel;
class FlatButton;
class Prompts;
class ProcessRecord;

// "Калибровка канала освещенности": the two-point calibration of a Quadris light channel against
// a lux meter. A warning first; then step 1 (after 4 s the maximum reading can be entered, the
// arrows dim the sensor's group up and down), step 2 (after 2 s the minimum reading), and the
// result 2.5 s later. The window grows to reveal each step. While it is open the operation lock is
// held and the main window is hidden; each step's frames go out in the background, in order, and
// closing the window drops what has not gone out.
class LuxCalibrationDialog final : public Dialog {
    Q_OBJECT
public:
    enum class Stage { Warning, Step1Waiting, Step1Ready, Step2Waiting, Step2Ready, ResultWaiting, Result };
    static constexpr int FullWidth = 754;
    static constexpr int Step1Width = 250;
    static constexpr int Step2Width = 502;
    static constexpr int FixedHeight = 387;

    LuxCalibrationDialog(DaliChannel& quadrisChannel, ProcessRecord& process, Prompts& prompts, QWidget* mainWindow,
                         QWidget* parent = nullptr);

    void openFor(int lightAddress, std::optional<int> group);
    // After closing by any means: the sensor page reads the sensor.
    std::function<void()> closed;

    // The buttons and timers (tests drive them without waiting).
    void okClicked();         // bOk on the warning screen
    void startTick();         // tStart, 4 s
    void maximumClicked();    // bMax "Ввести значение"
    void button1Tick();       // tButton1, 2 s
    void minimumClicked();    // bMin "Ввести значение"
    void button2Tick();       // tButton2, 2.5 s: the result
    void raiseClicked();      // imgUp
    void lowerClicked();      // imgDn
    void waitForExchange() { exchanges_.wait(); } // tests

    Stage stage() const { return stage_; }
    QTimer& startTimer() { return tStart_; }
    QTimer& button1Timer() { return tButton1_; }
    QTimer& button2Timer() { return tButton2_; }
    QLineEdit* maximumEdit() const { return eLuxMax_; }
    QLineEdit* minimumEdit() const { return eLuxMin_; }
    FlatButton* maximumButton() const { return bMax_; }
    FlatButton* minimumButton() const { return bMin_; }
    FlatButton* doneButton() const { return bDone_; }
    QString resultText() const;
    bool resultOk() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void setWidthTo(int width);
    void showResult();
    void checkEdit(QLineEdit* edit);

    DaliChannel& channel_;
    ProcessRecord& process_;
    Prompts& prompts_;
    QWidget* mainWindow_;
    std::unique_ptr<sensors::LuxCalibration> calibration_;
    Stage stage_ = Stage::Warning;
    bool open_ = false;

    QWidget* warning_ = nullptr;
    QLineEdit* eLuxMax_ = nullptr;
    QLineEdit* eLuxMin_ = nullptr;
    FlatButton* bMax_ = nullptr;
    FlatButton* bMin_ = nullptr;
    FlatButton* bDone_ = nullptr;
    QLabel* imgOk_ = nullptr;
    QLabel* imgFail_ = nullptr;
    QLabel* lRes_ = nullptr;
    QTimer tStart_;
    QTimer tButton1_;
    QTimer tButton2_;
    std::optional<bool> answer_;
    // Declared last: it ends before the calibration its steps use goes.
    TuningExchanges exchanges_;
};

} // namespace brisa

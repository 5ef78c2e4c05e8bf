#pragma once

#include "core/procedure/Procedure.h"

#include <QString>

#include <algorithm>
#include <array>
#include <optional>

namespace brisa {
class Clock;
class DaliChannel;
}

// The live tuning of a Quadris channel and its lux calibration: what the tuning windows and the
// command line send and how they judge the answers. The windows draw these models and run their
// timers; no traffic happens here except through the Quadris DALI channel. Each exchange is a
// procedure (the windows run them in the background); the blocking forms run the same procedures
// on the channel (the command line).
namespace brisa::sensors {

// Motion tuning: the last ten motion samples against the noise and the threshold.
class MotionTuning {
public:
    static constexpr int SampleCount = 10;

    MotionTuning(DaliChannel& quadrisChannel, int motionAddress);

    // Opening: sets the channel's busy flag (the sensor page's state query stays silent), clears
    // the samples and asks the noise (query 203, with retries).
    void open(int threshold);
    // The opening without the noise query, and the noise query as a procedure (unknown when it
    // did not answer).
    void begin(int threshold);
    procedure::Procedure askNoise();
    // Closing: clears the busy flag.
    void close();

    // One sample (every 100 ms): QUERY ACTUAL LEVEL, asked once more when unanswered. Returns the
    // answer, or nullopt after two silent asks: then an empty slot is pushed (a gap in the trace,
    // never a sample of 0) and nothing is judged from it.
    std::optional<int> sample();
    // The same as a procedure: pushes the answer (or a gap) and leaves it in `into`.
    procedure::Procedure takeSample(std::optional<int>& into);
    void push(std::optional<int> sample);

    // Threshold update: threshold := 255 - slider position; DTR0 and SET POWER ON LEVEL twice.
    void sendThreshold(int sliderPosition);
    procedure::Procedure writeThreshold(int sliderPosition, bool& ok);

    int address() const { return address_; }
    int threshold() const { return threshold_; }
    std::optional<int> noise() const { return noise_; }
    void setNoise(std::optional<int> noise) { noise_ = noise; }
    void setThreshold(int threshold) { threshold_ = threshold; }
    // Newest first; an empty slot had no answer (or was taken before the opening).
    const std::array<std::optional<int>, SampleCount>& samples() const { return samples_; }
    // A sample above threshold + noise is motion (unknown while the noise or the sample is).
    bool isMotion(std::optional<int> sample) const { return sample && noise_ && threshold_ + *noise_ < *sample; }
    bool newestIsMotion() const { return isMotion(samples_[0]); }

    // Geometry of the plot (255 pixels high): the noise line's top, the slider height, the
    // threshold line's top for a slider position, and the two threshold labels' tops.
    std::optional<int> noiseLineTop() const;
    int sliderHeight() const { return 280 - noise_.value_or(0); }
    int thresholdLineTop(int sliderPosition) const { return sliderPosition * (255 - noise_.value_or(0)) / 255; }
    // The threshold's caption "Порог срабатывания" sits 1 pixel below the threshold line while the
    // line is near the top (under 20), else 16 pixels above it; the threshold's value 47 pixels
    // below the line.
    static int sensitivityLabelTop(int lineTop) { return lineTop < 20 ? lineTop + 1 : lineTop - 16; }
    static int thresholdLabelTop(int lineTop) { return lineTop + 47; }
    // "Шумы" sits just under the noise line, inside the noise area (clamped to the plot).
    static int noiseLabelTop(int noiseLineTop) { return std::min(noiseLineTop + 3, 255 - 18); }

private:
    DaliChannel& channel_;
    int address_;
    int threshold_ = 0;
    std::optional<int> noise_;
    std::array<std::optional<int>, SampleCount> samples_{};
};

// Light tuning: the current illuminance against the lux setpoint.
class LightTuning {
public:
    static constexpr int WarningLevel = 250;

    LightTuning(DaliChannel& quadrisChannel, int lightAddress);

    // Opening: busy flag set, one illuminance update, then the setpoint (single QUERY POWER ON
    // LEVEL). Returns the slider position 255 - setpoint, or nullopt when the setpoint did not
    // answer (then nothing is sent from it).
    std::optional<int> open();
    void close();
    // The opening's queries as a procedure: one update, then the setpoint into `position`.
    void begin();
    procedure::Procedure askOpening(std::optional<int>& position);

    // Illuminance update (every 350 ms): single QUERY ACTUAL LEVEL. An unanswered update keeps
    // the previous value and returns false.
    bool update();
    procedure::Procedure askValue(bool& answered);
    // Setpoint update: DTR0 := 255 - position, SET POWER ON LEVEL twice.
    void sendSetpoint(int sliderPosition);
    procedure::Procedure writeSetpoint(int sliderPosition, bool& ok);

    std::optional<int> value() const { return value_; }
    bool tooBright() const { return value_ && *value_ >= WarningLevel; }
    static QString luxText(int value) { return QString::number(value * 4) + QString::fromUtf8(" лк"); }
    static int setpointLabelTop(int sliderPosition) { return sliderPosition < 20 ? sliderPosition + 3 : sliderPosition - 17; }
    static int currentLabelTop(int value) { return 351 - value; }

private:
    DaliChannel& channel_;
    int address_;
    std::optional<int> value_;
};

// The two-point lux calibration of a light channel against a lux meter.
class LuxCalibration {
public:
    static constexpr int MaxLux = 1000;
    static constexpr int StartWaitMs = 4000;
    static constexpr int MaximumWaitMs = 2000;
    static constexpr int MinimumWaitMs = 2500;

    // `group` is the lowest group of the motion channel, whose luminaires the arrows dim.
    LuxCalibration(DaliChannel& quadrisChannel, int lightAddress, std::optional<int> group);

    // A reading typed by the user: the value when it is a whole number 0..1000. `corrected` is set
    // to "1000" (with the message "Введите корректное значение: 0...1000") above that.
    struct Entry {
        std::optional<int> lux;
        std::optional<QString> corrected;
    };
    static Entry parseLux(const QString& text);
    static int level(int lux) { return lux / 4; }

    // The steps, each a procedure. Command 201 once to the light channel.
    procedure::Procedure start() const;
    // UP / DOWN once to the stored group (nothing without a group); never re-sent.
    procedure::Procedure raise() const { return toGroup(1); }
    procedure::Procedure lower() const { return toGroup(2); }
    // Direct arc power of the reading / 4 to the light channel.
    procedure::Procedure sendMaximum(int lux) const { return sendLevel(lux); }
    procedure::Procedure sendMinimum(int lux) const { return sendLevel(lux); }
    // QUERY STATUS with retries: whether bit 2 is set, or nullopt when the status did not answer
    // (a failed calibration).
    procedure::Procedure askCalibrated(std::optional<bool>& into) const;
    // The same query, blocking.
    std::optional<bool> calibrationAnswer();
    bool calibrated() { return calibrationAnswer().value_or(false); }
    int address() const { return address_; }
    // The whole procedure without a window (the command line): start, 4 s, the maximum reading,
    // 2 s, the minimum reading, 2.5 s, the result (nullopt: the status did not answer or the run
    // was cancelled). Its pauses need a runner with a clock.
    procedure::Procedure calibrate(int maxLux, int minLux, std::optional<bool>& result) const;
    bool run(Clock& clock, int maxLux, int minLux);

private:
    procedure::Procedure toGroup(int command) const;
    procedure::Procedure sendLevel(int lux) const;

    DaliChannel& channel_;
    int address_;
    std::optional<int> group_;
};

} // namespace brisa::sensors

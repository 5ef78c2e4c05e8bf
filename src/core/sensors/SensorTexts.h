/*
 * Holds the Russian user-facing texts of the sensor pages as UTF-8 C strings. They fall into
 * status-line and job texts, state labels, message-box texts and results with QString::arg
 * placeholders. text() turns any of them into a QString.
 */
#pragma once

#include <QString>

// Status line, message and label texts of the sensors, shared by the core and the pages.
namespace brisa::sensors::texts {

// Job and progress texts, shown while sensor exchanges run and when setup mode is switched.
inline constexpr const char* ReadingSensorInfo = "Получение информации о датчике";
inline constexpr const char* SetupQuestion = "Датчики в режиме настройки. Активировать их перед выходом?";
inline constexpr const char* SetupQuestionCaption = "Датчики отключены";
inline constexpr const char* SetupOn = "Все датчики деактивированы для настройки";
inline constexpr const char* SetupOff = "Состояние датчиков восстановлено";
inline constexpr const char* SetupOnCancelled = "Включение режима настройки прервано";
inline constexpr const char* SetupOffCancelled = "Восстановление датчиков прервано";
inline constexpr const char* SetupUnchanged = "датчики не переключались";
inline constexpr const char* SetupButtonOn = "Режим настройки: вкл";
inline constexpr const char* SetupButtonOff = "Режим настройки: выкл";
inline constexpr const char* PageReadout = "Обновление инфо датчиков";
inline constexpr const char* PageWrite = "Запись настроек датчика";
inline constexpr const char* SetupJob = "Режим настройки датчиков";
inline constexpr const char* Searching = "Идет поиск датчиков. Пожалуйста, подождите...";
inline constexpr const char* Updating = "Обновление сведений о светильнике. Пожалуйста, подождите...";

// State labels for the sensor page's fields and buttons.
inline constexpr const char* Working = "Работает";
inline constexpr const char* Off = "Отключен";
inline constexpr const char* Editor = "Редактор";
inline constexpr const char* SwitchOn = "Включить";
inline constexpr const char* SwitchOff = "Выключить";
inline constexpr const char* NoGroup = "Нет";
inline constexpr const char* Calibrated = "Откалиброван";
inline constexpr const char* NotCalibrated = "Не откалиброван";
inline constexpr const char* Correcting = "Коррекция работает";
inline constexpr const char* NotCorrecting = "Коррекция неактивна";
inline constexpr const char* NeedsCalibration = "Необходима калибровка";
inline constexpr const char* NoData = "Нет данных";
inline constexpr const char* NeverOff = "Не выключается";
// Begins with a space so it can be appended straight after a number.
inline constexpr const char* Lux = " лк";

// Message-box texts, including the input-range prompts for the tuning and time fields.
inline constexpr const char* EditorRefusal = "В режиме редактора это действие недоступно";
inline constexpr const char* Warning = "Предупреждение";
inline constexpr const char* Error = "Ошибка";
inline constexpr const char* CalibrationNeedsGroup = "Для калибровки необходимо добавить датчик в группу";
inline constexpr const char* CalibrationError = "Ошибка калибровки";
inline constexpr const char* NotCalibratedBox = "Канал освещенности не откалиброван";
inline constexpr const char* SwitchOnFirst = "Перед настройкой необходимо включить датчик движения";
// 0...255 is the byte range the tuning sliders are clamped to.
inline constexpr const char* ThresholdRange = "Введите корректное значение: 0...255";
inline constexpr const char* HoursRange = "Введите количество часов в диапазоне [0...23]";
inline constexpr const char* MinutesRange = "Введите количество минут в диапазоне [0...59]";
inline constexpr const char* InvalidValue = "Недопустимое значение";
// 1020 is 255 × 4, the top of LightTuning::luxText's scale.
inline constexpr const char* SetpointRange = "Введите освещенность в диапазоне [0...1020] лк";
inline constexpr const char* NotANumber = "Введите целое число";

// Results on the status line, each naming the sensor channel (and the values concerned).
inline constexpr const char* ReadDone = "Настройки датчика A%1 считаны";
// Here %1 is the short address and %2 the detail; QString::arg fills the lowest-numbered marker
// first.
inline constexpr const char* NotAnsweredOf = "Устройство A%1 не ответило: %2";
inline constexpr const char* StoredOf = "Записано в датчик A%1: %2";
inline constexpr const char* StoreFailedOf = "Не удалось записать в датчик A%1: %2";
// The order is reversed here: %1 is the value's name and %2 the address, so the arg calls must
// follow that order.
inline constexpr const char* NotReadOf = "Значение не считано, выберите его: %1 (A%2)";

} // namespace brisa::sensors::texts

namespace brisa::sensors {
// fromUtf8 is needed because the literals hold Cyrillic text.
inline QString text(const char* t) { return QString::fromUtf8(t); }
} // namespace brisa::sensors

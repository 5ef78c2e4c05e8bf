#pragma once

#include <QString>
#include <QStringList>

namespace brisa::luminaires {

// Item texts of the fade time box (index = DALI fade time 0..15).
const QStringList& fadeTimeItems();
// Item texts of the fade rate box (index = DALI fade rate minus 1).
const QStringList& fadeRateItems();
// The name of a device type on the "Инфо" page ("LED-светильник"), empty for an unknown type.
QString deviceTypeText(int type);

// One bit of the QUERY STATUS answer as the "Инфо" page shows it.
struct StatusBit {
    const char* caption;   // "Сбой лампы (Lamp failure):"
    const char* objectName; // lCGStat_lamp_fail
    const char* setText;   // "Ошибка"
    const char* clearText; // "Ok"
    const char* cliName;   // lamp-failure
};
// The eight bits 0..7 in order.
const StatusBit* statusBits();
inline constexpr int StatusBitCount = 8;
QString statusText(int bit, int statusByte);

// The level label of a track bar: "MASK" above 254, else the number.
QString levelText(int level);

namespace texts {
inline constexpr char PageCaption[] = "Светильники DALI";
inline constexpr char ListHeading[] = "ДОСТУПНЫЕ СВЕТИЛЬНИКИ";
inline constexpr char PaneHeading[] = "Настройка светильников сети DALI";
inline constexpr char ReadoutName[] = "Обновление информации";
inline constexpr char Updating[] = "Обновление информации...";
inline constexpr char Searching[] = "Идет поиск светильников. Пожалуйста, подождите...";
inline constexpr char Reading[] = "Обновление сведений о светильнике. Пожалуйста, подождите...";
inline constexpr char Storing[] = "Сохранение параметров светильника. Пожалуйста, подождите...";
inline constexpr char StoringAll[] = "Сохранение параметров светильников. Пожалуйста, подождите...";
inline constexpr char NotSelected[] = "Светильник не выбран. \n\rВыберите активный светильник";
inline constexpr char SceneRange[] = "Введите значение яркости от 0 до 254. 255 - Маска";
inline constexpr char BadValueCaption[] = "Недопустимое значение";
inline constexpr char EditorUnavailable[] = "В режиме редактора это действие недоступно";
inline constexpr char WarningCaption[] = "Предупреждение";
inline constexpr char Copied[] = "Настройки светильника скопированы";
inline constexpr char Pasted[] = "Настройки светильника загружены";
inline constexpr char SaveFailed[] = "Не удалось сохранить настройки светильника";
inline constexpr char Saved[] = "Настройки светильника сохранены в файл";
inline constexpr char Loaded[] = "Настройки светильника загружены из файла";
inline constexpr char WriteAllQuestion[] = "Вы уверены, что хотите установить всем светильникам аналогичные настройки?";
inline constexpr char FileFilter[] = "Настройки светильника (*.bls)";
inline constexpr char SaveTitle[] = "Сохранить профиль сети DALI";
inline constexpr char OpenTitle[] = "Открыть профиль сети DALI";
inline constexpr char DefaultFileName[] = "led_settings";
inline constexpr char SolvanePrefix[] = "Solvane Arclet v";
inline constexpr char NoVersion[] = "--";
inline constexpr char Unknown[] = "--";
inline constexpr char ReadCancelled[] = "Чтение светильника прервано: не все значения считаны";
inline constexpr char StoreCancelled[] = "Сохранение прервано: светильник записан не полностью";
inline constexpr char StoreAllCancelled[] = "Сохранение прервано: не все светильники записаны";
inline constexpr char ReadIncomplete[] = "Не все значения светильника считаны (нет ответа)";
// The same naming the luminaire and the values (%1: short address, %2: the values).
inline constexpr char ReadIncompleteOf[] = "Светильник A%1 не ответил: %2";
// A single action (a device setting) whose frames did not all go out (%1: the short address).
inline constexpr char ActionNotSent[] = "Светильник A%1: команда не отправлена";
// The pane's mark while it shows settings put in by paste, file or factory settings that are not
// yet written into the luminaire.
inline constexpr char Unwritten[] = "Не записано в светильник";
// The results said on the status line (%1: the short address).
inline constexpr char ReadDone[] = "Настройки светильника A%1 считаны";
inline constexpr char StoreDone[] = "Настройки записаны в светильник A%1";
inline constexpr char StoreAllDone[] = "Настройки записаны во все светильники (%1)";
// The read-back after a store (%1: the short address, %2: the values by key).
inline constexpr char StoreDiffers[] = "Устройство A%1: записано не так: %2";
inline constexpr char StoreAlsoUnanswered[] = "; нет ответа: %1";
inline constexpr char StoreUnanswered[] = "Устройство A%1: нет ответа при проверке: %2";
inline constexpr char StoreCheckCancelled[] = "Устройство A%1: записано, проверка прервана";
inline constexpr char Checking[] = "Проверка записанных параметров светильника...";
} // namespace texts

} // namespace brisa::luminaires

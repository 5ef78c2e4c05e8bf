/*
 * Status-line and message-box texts of the network tools, kept as UTF-8 byte strings that callers
 * turn into QString with QString::fromUtf8, as ReplacementJob does; a Latin-1 conversion would
 * garble the Cyrillic.
 */
#pragma once

// Status line and message texts of the network tools, shared by the core classes and the pages.
namespace brisa::network::texts {

// Texts of the device search and of reading the group registers of a device.
inline constexpr const char* Searching = "Идет поиск устройств. Пожалуйста, подождите...";
inline constexpr const char* GroupsLowFailed = "Не удалось считать группы 7...0";
inline constexpr const char* GroupsHighFailed = "Не удалось считать группы 8...15";
inline constexpr const char* Warning = "Предупреждение";

// Texts of a full network compilation and of a network extension, from start to end or cancel.
inline constexpr const char* CompilationStarted = "Запущен сбор сети DALI";
inline constexpr const char* ExtensionStarted = "Запущено расширение сети DALI";
inline constexpr const char* DeviceFound = "Найдено устройство DALI";
inline constexpr const char* ExtensionError = "Ошибка расширения сети";
inline constexpr const char* ExtensionErrorCaption = "Ошибка расширения сети DALI";
// The line break is stored as LF followed by CR.
inline constexpr const char* DuplicateAddresses =
    "Два или более устройств имеют одинаковые короткие адреса. \n\rНеобходим полный сбор сети";
inline constexpr const char* CancelledByUser = "Сбор сети отменен пользователем";
// Starts with the Latin letter C.
inline constexpr const char* CompilationFinished = "Cбор сети DALI завершен. Опрос устройств...";
// Refusals given while a profile is open in editor mode, where no gateway can be asked.
inline constexpr const char* CompilationInEditor = "В режиме редактора сбор сети недоступен. Загрузите профиль";
inline constexpr const char* ExtensionInEditor = "В режиме редактора расширение сети недоступно. Загрузите профиль";
// Confirmation questions asked before work that changes the network or stops it.
inline constexpr const char* ConfirmCompilation = "Вы уверены, что хотите запустить сбор сети DALI?";
inline constexpr const char* ConfirmExtension = "Вы уверены, что хотите запустить расширение сети DALI?";
inline constexpr const char* ConfirmStop = "Остановить сбор сети?";
// Failures reported when the gateway does not accept or confirm a command, or cannot be read.
inline constexpr const char* CompilationNotStarted = "Сбор сети не запущен: шлюз не принял команду";
inline constexpr const char* ExtensionNotStarted = "Расширение сети не запущено: шлюз не принял команду";
inline constexpr const char* StopNotConfirmed = "Шлюз не подтвердил команду остановки сбора сети";
inline constexpr const char* GatewayUnreadable = "Шлюз не отвечает: сбор сети прерван, список устройств не прочитан";
inline constexpr const char* ProcedureRunning = "Сбор сети уже идет. Дождитесь его окончания или отмените его";
// The %1 in this text and the next is left for the caller to replace with the number of devices
// found.
inline constexpr const char* SearchCancelled = "Поиск прерван: найдено устройств: %1, список неполон";
inline constexpr const char* SearchDone = "Поиск завершен: найдено устройств: %1";
inline constexpr const char* SearchIncomplete = "Поиск не завершен: не удалось опросить адреса";

// Texts of the single-device page: moving a sensor, changing its short address, deleting it, group
// membership, locating it and resetting names.
inline constexpr const char* QuadrisMoved = "Вы переместили датчик. Пожалуйста, нажмите 'Обновить'";
inline constexpr const char* AddressChangeFailed = "Не удалось изменить короткий адрес!";
inline constexpr const char* ErrorCaption = "Ошибка";
inline constexpr const char* ConfirmDelete = "Вы уверены, что хотите удалить устройство из сети DALI?";
inline constexpr const char* DeleteFailed = "Не удалось удалить устройство!";
inline constexpr const char* GroupAddFailed = "Не удалось добавить устройство в группу";
inline constexpr const char* GroupRemoveFailed = "Не удалось исключить устройство из группы";
inline constexpr const char* LocateFailed = "Не удалось отправить команду обнаружения";
inline constexpr const char* ConfirmResetNames = "Вы уверены, что хотите сбросить все имена устройств?";

} // namespace brisa::network::texts

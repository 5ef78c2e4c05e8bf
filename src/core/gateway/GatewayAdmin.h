#pragma once

#include "core/gateway/GatewayInfo.h"
#include "core/gateway/GatewaySettings.h"
#include "core/link/RegisterAccess.h"
#include "core/procedure/Procedure.h"

#include <QString>

#include <functional>
#include <optional>

namespace brisa {
class Clock;
struct ChannelFlags;
class DaliChannel;
class Prompts;
class StatusLine;
} // namespace brisa

namespace brisa::gateway {

// Texts of the gateway operations.
namespace texts {
inline constexpr const char* ReadError = "Ошибка чтения! Не удалось обновить сведения о шлюзе";
inline constexpr const char* Updated = "Данные о шлюзе обновлены";
inline constexpr const char* RebootToApply = "Для того, чтобы изменения настроек вступили в силу, перезагрузите Шлюз ZX2";
inline constexpr const char* TcpCaption = "Изменение настроек TCP";
inline constexpr const char* RtuCaption = "Изменение настроек RTU";
inline constexpr const char* SaveIncomplete =
    "Не все настройки записаны в шлюз. Команда применения настроек не отправлена, шлюз сохранит прежние настройки. Проверьте подключение и повторите сохранение.";
inline constexpr const char* RebootQuestion =
    "Вы уверены, что хотите осуществить перезагрузку? \n\rЕсли Вы изменяли параметры подключения, то изменения вступят в силу";
inline constexpr const char* RebootCaption = "Предупреждение";
inline constexpr const char* Rebooting = "Идет перезагрузка... Пожалуйста подождите";
inline constexpr const char* BusFault = "Внимание!!! Шина DALI неактивна или закорочена!";
inline constexpr const char* NoData = "Нет данных";
inline constexpr const char* TransparentValueError = "Введите число от 0 до 65535";
inline constexpr const char* TransparentCaption = "Недопустимое значение";
} // namespace texts

// Result of the transparent mode: the reply state last read from register 24 and the answer
// from register 26 when the state reached 3.
struct TransparentResult {
    bool written = false;
    bool readFailed = false; // a read of register 24 or 26 got no valid answer
    std::optional<int> replyState;
    std::optional<int> answer;
    QString statusText() const;  // the last reply state, or "Нет данных"
    QString answerText() const;  // the answer, or "Нет данных"
};

// The transparent mode as a procedure: the frame written to register 25 as it is (read back; no
// bus fault check, no mode routing), then register 24 read up to five times until it reads 3,
// and the answer from register 26. A failed read is a look without news, never the value 0.
procedure::Procedure transparentExchange(std::uint16_t frame, TransparentResult& result);

// One block read of registers 0..63: `into` holds the image only when it was read now, never an
// earlier image. Runs on a RegisterRunner of the registers.
procedure::Procedure readRegisterImage(RegisterAccess& registers, std::optional<RegisterImage>& into);

// The gateway's administration: information refresh, settings saves, relays, reboot, the bus
// fault watch and the transparent mode. Works on the register access and reports on the status
// line and through message boxes, like the page it serves.
class GatewayAdmin {
public:
    GatewayAdmin(RegisterAccess& registers, StatusLine& status, Prompts& prompts, Clock& clock);

    // Reads the register image (up to 5 tries, 20 ms apart, until register 1 is non-zero).
    // False with the read error on the status line when no read succeeded or the image read
    // stayed invalid; info() then still describes the last good image.
    bool refreshGatewayInfo();
    GatewayInfo info() const;

    // Write the settings in the gateway's order, each verified, then the commit (register 17),
    // refresh twice and tell the user to reboot. Every write is attempted even after a failure;
    // when one failed the commit is not sent and the user is told so instead. Returns true when
    // every write was confirmed.
    bool saveTcpSettings(const TcpSettings& settings);
    bool saveRtuSettings(const RtuSettings& settings);

    // Relay 1 or 2: toggles from the image's state, or sets it; then refreshes.
    bool toggleRelay(int relay);
    bool setRelay(int relay, bool closed);

    // The same operations as procedures of register exchanges, for a window that runs them in
    // the background (the calls above run them blocking). Each result is set when it ends.
    procedure::Procedure refresh(bool& valid);
    procedure::Procedure saveTcp(TcpSettings settings, bool& confirmed);
    procedure::Procedure saveRtu(RtuSettings settings, bool& confirmed);
    procedure::Procedure toggle(int relay, bool& confirmed);

    // Asks the user first; on Yes reboots. Returns true when rebooted.
    bool rebootGateway(const std::function<void()>& dropConnection);
    // Writes 85 to register 32 (no read-back, the gateway goes away), drops the connection and
    // shows the reboot status.
    void reboot(const std::function<void()>& dropConnection);

    // One tick of the 1 s bus fault watch for the main channel, blocking: skipped while the
    // channel is busy and in modes none and editor; otherwise busFaultLook.
    void watchBusFault(DaliChannel& mainChannel);
    // One look at register 29: sets or clears the channel's bus fault flag (and says a fault on
    // the status line). A failed read says nothing about the bus: the flag stays as it was.
    procedure::Procedure busFaultLook(ChannelFlags& flags);

    // The transparent mode's entry: text is the decimal frame typed by the user. Empty,
    // non-numeric or above 65535 is refused with a message (nullopt).
    std::optional<std::uint16_t> transparentFrame(const QString& text);
    // The transparent mode run blocking: the entry checked, then transparentExchange.
    std::optional<TransparentResult> transparentSend(const QString& text);
    TransparentResult transparentSend(std::uint16_t frame);

private:
    procedure::Procedure save(std::vector<RegisterWrite> writes, const char* caption, bool& confirmed);
    procedure::Procedure relay(int relay, bool closed, bool& confirmed);
    bool runBlocking(procedure::Procedure procedure, const bool& result);

    RegisterAccess& registers_;
    StatusLine& status_;
    Prompts& prompts_;
    Clock& clock_;
};

} // namespace brisa::gateway

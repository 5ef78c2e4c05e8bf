#include "core/link/LinkSettings.h"

#include "core/platform/SettingsFileOpener.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace brisa {

namespace {

std::int32_t* fields(LinkSettingsRecord& record)
{
    return reinterpret_cast<std::int32_t*>(&record);
}

const std::int32_t* fields(const LinkSettingsRecord& record)
{
    return reinterpret_cast<const std::int32_t*>(&record);
}

// Outside [min, max] becomes fallback.
void checkRange(std::int32_t& value, std::int32_t min, std::int32_t max, std::int32_t fallback)
{
    if (value < min || value > max)
        value = fallback;
}

} // namespace

LinkSettingsRecord LinkSettingsRecord::defaults()
{
    LinkSettingsRecord r;
    r.tcpOctet0 = 1;
    r.tcpOctet1 = 6;
    r.tcpOctet2 = 0;
    r.tcpOctet3 = 10;
    r.retryIntervalMs = 20;
    r.retryCount = 3;
    r.tcpSuccess = 0;
    r.tcpAutoConnect = 0;
    r.tcpUnitId = 1;
    r.tcpPort = 502;
    r.tcpTimeout = 500;
    r.rtuSuccess = 0;
    r.rtuAutoConnect = 0;
    r.rtuComIndex = 0;
    r.rtuAddress = 1;
    r.rtuBaudIndex = 6;
    r.rtuStopBitsIndex = 0;
    r.rtuParityIndex = 0;
    r.serialAnswerTimeoutMs = 2000;
    r.serialSendTimeoutMs = 400;
    r.usbSuccess = 0;
    r.usbAutoConnect = 0;
    r.usbComIndex = 0;
    r.showHints = 1;
    r.showCalculator = 1;
    r.showFerrumPage = 0;
    r.showGatewayPage = 1;
    r.editorAutoStart = 0;
    return r;
}

void LinkSettingsRecord::applyLoadChecks()
{
    // Octets, unit id and port: values above the range are capped as the file format says; a
    // negative value (never written by the program) is taken as 0 rather than used as is.
    for (std::int32_t* octet : {&tcpOctet0, &tcpOctet1, &tcpOctet2, &tcpOctet3})
        *octet = std::clamp(*octet, 0, 255);
    if (tcpUnitId > 63 || tcpUnitId < 0)
        tcpUnitId = 0;
    tcpPort = std::clamp(tcpPort, 0, 65535);
    checkRange(retryIntervalMs, 10, 500, 20);
    checkRange(retryCount, 1, 10, 3);
    checkRange(tcpTimeout, 10, 800, 500);
    checkRange(serialAnswerTimeoutMs, 20, 5000, 2000);
    checkRange(serialSendTimeoutMs, 5, 2000, 400);
}

QByteArray LinkSettingsRecord::toBytes() const
{
    QByteArray bytes(ByteSize, '\0');
    const std::int32_t* values = fields(*this);
    for (int i = 0; i < FieldCount; ++i)
        qToLittleEndian<std::int32_t>(values[i], bytes.data() + 4 * i);
    return bytes;
}

void LinkSettingsRecord::assignFromBytes(const QByteArray& bytes)
{
    // Only whole fields are taken; a trailing partial field is overlaid on the old value's bytes.
    QByteArray block = toBytes();
    const int count = std::min<int>(ByteSize, static_cast<int>(bytes.size()));
    std::copy_n(bytes.constData(), count, block.data());
    std::int32_t* values = fields(*this);
    for (int i = 0; i < FieldCount; ++i)
        values[i] = qFromLittleEndian<std::int32_t>(block.constData() + 4 * i);
}

LinkSettingsFile::LinkSettingsFile(Prompts& prompts, QString fileName)
    : prompts_(prompts), fileName_(std::move(fileName))
{
}

LinkSettingsFile::LinkSettingsFile(Prompts& prompts, QStringList candidatePaths)
    : prompts_(prompts), candidatePaths_(std::move(candidatePaths))
{
}

QStringList LinkSettingsFile::candidates() const
{
    if (!candidatePaths_.isEmpty())
        return candidatePaths_;
    return settingsFileCandidates(fileName_);
}

int LinkSettingsFile::load(LinkSettingsRecord& record)
{
    if (const OpenedSettingsFile opened = openSettingsFile(candidates())) {
        lastPath_ = opened.path;
        record.assignFromBytes(opened.file->read(LinkSettingsRecord::ByteSize));
        opened.file->close();
        if (opened.created) {
            record = LinkSettingsRecord::defaults();
            save(record);
        } else {
            record.applyLoadChecks();
        }
        return 1;
    }
    prompts_.message(QStringLiteral("Не удалось открыть/создать файл настроек"), QStringLiteral("Ошибка открытия"),
                     PromptIcon::Error);
    return -1;
}

int LinkSettingsFile::save(const LinkSettingsRecord& record)
{
    if (const OpenedSettingsFile opened = openSettingsFile(candidates())) {
        lastPath_ = opened.path;
        const QByteArray bytes = record.toBytes();
        // Overwrite the first 112 bytes in place: anything after them stays as it was.
        const bool written = opened.file->seek(0) && opened.file->write(bytes) == bytes.size() && opened.file->flush();
        opened.file->close();
        if (written)
            return 1;
    }
    prompts_.message(QStringLiteral("Не удалось сохранить настройки устройства"), QStringLiteral("Ошибка сохранения"),
                     PromptIcon::Error);
    return -1;
}

} // namespace brisa

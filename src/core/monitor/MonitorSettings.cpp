/*
 * Converts the monitor settings to and from their fixed 40-byte little-endian form, and loads and
 * saves them through the settings file opener, which tries the data-folder path first and the
 * current directory second. The file-local fields() list gives the single field order that both
 * toBytes and fromBytes walk, so the byte layout is defined in one place. load turns a missing or
 * short file into defaults written at once, and clamps values read back with applyBounds. save
 * rewrites the whole record from offset 0. Failures are reported through Prompts with the opener's
 * problem text appended.
 */
#include "core/monitor/MonitorSettings.h"

#include "core/platform/DataFolder.h"
#include "core/platform/Prompts.h"
#include "core/platform/SettingsFileOpener.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <memory>

namespace brisa::monitor {
namespace {

// Ten fields of four bytes each; the loops index fields() up to FieldCount, so ByteSize and the
// fields() list must stay in step.
constexpr int FieldCount = MonitorSettings::ByteSize / 4;

// The program's message, followed by what stands in the way when that is known.
QString withProblem(const QString& message, const QString& problem)
{
    // An empty problem gives the message alone; otherwise the problem follows on a new line.
    return problem.isEmpty() ? message : message + QStringLiteral("\n") + problem;
}

void noteFallback(const OpenedSettingsFile& opened, Prompts& prompts)
{
    // Warns only when the opener reports that it created the file in the fallback location.
    if (opened.createdInFallback)
        prompts.message(settingsFileFallbackNote(opened.path), QStringLiteral("Файл настроек"), PromptIcon::Warning);
}

std::array<std::int32_t*, FieldCount> fields(MonitorSettings& s)
{
    // The order of this list is the file layout: bytes 0–15 hold octets[0] to octets[3], then
    // tcpReconnect at 16, tcpAutoConnect at 20, port at 24, usbReconnect at 28, usbAutoConnect at
    // 32 and comIndex at 36.
    return {&s.octets[0], &s.octets[1], &s.octets[2], &s.octets[3], &s.tcpReconnect,
            &s.tcpAutoConnect, &s.port, &s.usbReconnect, &s.usbAutoConnect, &s.comIndex};
}

} // namespace

QByteArray MonitorSettings::toBytes() const
{
    QByteArray bytes(ByteSize, '\0');
    // fields() takes a non-const reference, so this const method reads through a copy.
    MonitorSettings copy = *this;
    const auto values = fields(copy);
    for (int i = 0; i < FieldCount; ++i)
        qToLittleEndian<std::int32_t>(*values[i], bytes.data() + 4 * i);
    return bytes;
}

MonitorSettings MonitorSettings::fromBytes(const QByteArray& bytes)
{
    // A 30-byte input keeps its 30 bytes and gains 10 zero bytes, so comIndex and the last byte
    // pairs read as 0; a longer input is cut to 40 bytes.
    QByteArray padded = bytes.left(ByteSize);
    padded.append(ByteSize - padded.size(), '\0');
    MonitorSettings settings;
    const auto values = fields(settings);
    for (int i = 0; i < FieldCount; ++i)
        *values[i] = qFromLittleEndian<std::int32_t>(padded.constData() + 4 * i);
    return settings;
}

void MonitorSettings::applyBounds()
{
    // Above the range: the file format's caps. Below it (never written by the program, only by
    // a damaged file): what the connection dialog puts into a box with a bad value.
    for (std::int32_t& octet : octets)
        if (octet > 255 || octet < 0)
            octet = 255;
    // For example, port 70000 becomes 65535, port -1 becomes 5000 and an octet of -3 becomes 255.
    if (port > 65535)
        port = 65535;
    if (port < 0)
        port = 5000;
    if (comIndex < 0)
        comIndex = 0;
}

QString MonitorSettings::host() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(octets[3]).arg(octets[2]).arg(octets[1]).arg(octets[0]);
}

MonitorSettingsFile::MonitorSettingsFile(QString preferredPath, QString fallbackPath)
    : preferredPath_(preferredPath.isEmpty() ? dataFilePath(QStringLiteral("mconfig.dat")) : std::move(preferredPath)),
      fallbackPath_(fallbackPath.isEmpty() ? QDir::current().filePath(QStringLiteral("mconfig.dat"))
                                           : std::move(fallbackPath))
{
}

bool MonitorSettingsFile::load(MonitorSettings& settings, Prompts& prompts)
{
    // Each load and save opens the file afresh with both candidate paths; the file object lives
    // only as long as `opened`.
    const OpenedSettingsFile opened = openSettingsFile({preferredPath_, fallbackPath_});
    QFile* file = opened.file.get();
    if (file == nullptr) {
        prompts.message(withProblem(QStringLiteral("Не удалось открыть/создать файл настроек"), opened.problem),
                        QStringLiteral("Ошибка открытия"), PromptIcon::Error);
        return false;
    }
    // Recorded as soon as a file opens, even if writing the defaults below then fails.
    usedPath_ = opened.path;
    noteFallback(opened, prompts);
    bool isNew = opened.created;
    // A file cut short (a crash while it was first written) holds no usable record: it is
    // treated as new rather than read as zeros (address 0.0.0.0, port 0).
    if (!isNew && file->size() < MonitorSettings::ByteSize)
        isNew = true;
    if (isNew) {
        // The defaults replace the settings in memory before the write, and the result reports
        // only whether the flush succeeded.
        settings = MonitorSettings{};
        file->write(settings.toBytes());
        return file->flush();
    }
    MonitorSettings loaded = MonitorSettings::fromBytes(file->read(MonitorSettings::ByteSize));
    loaded.applyBounds();
    settings = loaded;
    return true;
}

bool MonitorSettingsFile::save(const MonitorSettings& settings, Prompts& prompts)
{
    const OpenedSettingsFile opened = openSettingsFile({preferredPath_, fallbackPath_});
    QFile* file = opened.file.get();
    const QByteArray bytes = settings.toBytes();
    // seek(0) makes the 40 bytes overwrite the record from its start; a short write or a failed
    // flush counts as failure, and the null check comes first, so a missing file is never used.
    if (file == nullptr || !file->seek(0) || file->write(bytes) != bytes.size() || !file->flush()) {
        prompts.message(withProblem(QStringLiteral("Не удалось сохранить настройки устройства"), opened.problem),
                        QStringLiteral("Ошибка сохранения"), PromptIcon::Error);
        return false;
    }
    // Unlike load, the path is remembered only after a successful write.
    noteFallback(opened, prompts);
    usedPath_ = opened.path;
    return true;
}

} // namespace brisa::monitor

/*
 * Keeps the link settings as a little-endian block of 32-bit fields at the start of the settings
 * file, plus the serial device paths as text in a file beside it. load opens the first usable
 * candidate and overlays the bytes it reads on the record. It then either resets a newly created
 * file to the defaults and saves them, or corrects values that are out of range. save overwrites
 * the block in place. Both record lastPath_, which places the device-paths file (and the options
 * file) next to the settings file that was actually used.
 */
#include "core/link/LinkSettings.h"

#include "core/platform/SettingsFileOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cctype>

#include <algorithm>
#include <memory>

namespace brisa {

namespace {

// Treats the record as FieldCount consecutive int32 fields, so toBytes and assignFromBytes need
// the record to be laid out as exactly those fields with no padding.
std::int32_t* fields(LinkSettingsRecord& record)
{
    return reinterpret_cast<std::int32_t*>(&record);
}

const std::int32_t* fields(const LinkSettingsRecord& record)
{
    return reinterpret_cast<const std::int32_t*>(&record);
}

// The program's message, followed by what stands in the way when that is known.
QString withProblem(const QString& message, const QString& problem)
{
    return problem.isEmpty() ? message : message + QStringLiteral("\n") + problem;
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
    // Unlike the octets and the port, an out-of-range unit id is not clamped: both 64 and -1
    // become 0.
    if (tcpUnitId > 63 || tcpUnitId < 0)
        tcpUnitId = 0;
    tcpPort = std::clamp(tcpPort, 0, 65535);
    // checkRange replaces an out-of-range value with the default instead of clamping it, so a
    // retry count of 0 becomes 3 and a retry interval of 600 becomes 20.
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
    // Bytes past ByteSize are ignored. With 10 bytes, fields 0 and 1 are replaced, field 2 gets
    // new low bytes over its old high bytes, and all later fields keep their current values.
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
    // An explicit candidate list takes precedence over the list derived from the file name.
    if (!candidatePaths_.isEmpty())
        return candidatePaths_;
    return settingsFileCandidates(fileName_);
}

QByteArray SerialDevicePaths::toText() const
{
    QByteArray text;
    const auto line = [&](const char* mode, const std::optional<StoredDevicePath>& p) {
        // A device that is absent or has an empty path writes no line; a written line looks like
        // "rtu 3 /dev/ttyUSB0".
        if (p && !p->path.isEmpty())
            text += QByteArray(mode) + ' ' + QByteArray::number(p->comIndex) + ' ' + p->path.toUtf8() + '\n';
    };
    line("rtu", rtu);
    line("usb", usb);
    return text;
}

SerialDevicePaths SerialDevicePaths::fromText(const QByteArray& text)
{
    SerialDevicePaths paths;
    for (const QByteArray& raw : text.split('\n')) {
        // Trailing white space (CRs of a file edited elsewhere, blanks) is never part of a path;
        // spaces inside it are.
        QByteArray line = raw;
        while (!line.isEmpty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.chop(1);
        const qsizetype first = line.indexOf(' ');
        // Only the first two spaces separate fields, so in "usb 2 /dev/by-id/a b" the path keeps
        // its inner space: index 2, path "/dev/by-id/a b".
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        if (second < 0)
            continue;
        bool ok = false;
        const int index = line.mid(first + 1, second - first - 1).toInt(&ok);
        const QString path = QString::fromUtf8(line.mid(second + 1));
        // A non-numeric index or an empty path skips the line; an unknown mode is also ignored,
        // and a repeated mode keeps the last line.
        if (!ok || path.isEmpty())
            continue;
        const QByteArray mode = line.left(first);
        if (mode == "rtu")
            paths.rtu = StoredDevicePath{index, path};
        else if (mode == "usb")
            paths.usb = StoredDevicePath{index, path};
    }
    return paths;
}

QString LinkSettingsFile::devicePathsFile() const
{
    // Before any load or save, the first non-empty candidate stands in for the settings path; with
    // no candidate the result is empty.
    QString config = lastPath_;
    if (config.isEmpty()) {
        for (const QString& candidate : candidates()) {
            if (!candidate.isEmpty()) {
                config = candidate;
                break;
            }
        }
    }
    return config.isEmpty() ? QString() : QFileInfo(config).dir().filePath(QString::fromLatin1(SerialDevicePaths::FileName));
}

SerialDevicePaths LinkSettingsFile::loadDevicePaths() const
{
    const QString path = devicePathsFile();
    // A missing path or a path that is not a regular file yields no stored devices rather than an
    // error.
    if (path.isEmpty() || !nonRegularFileProblem(path).isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return SerialDevicePaths::fromText(file.read(64 * 1024));
}

bool LinkSettingsFile::saveDevicePaths(const SerialDevicePaths& paths)
{
    const QString path = devicePathsFile();
    const QString problem = path.isEmpty() ? QString() : nonRegularFileProblem(path);
    if (!path.isEmpty() && problem.isEmpty()) {
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves the old paths file intact.
        if (file.open(QIODevice::WriteOnly) && file.write(paths.toText()) >= 0 && file.commit())
            return true;
    }
    prompts_.message(withProblem(QStringLiteral("Не удалось сохранить настройки устройства"), problem),
                     QStringLiteral("Ошибка сохранения"), PromptIcon::Error);
    return false;
}

void LinkSettingsFile::noteFallback(const OpenedSettingsFile& opened)
{
    if (opened.createdInFallback)
        prompts_.message(settingsFileFallbackNote(opened.path), QStringLiteral("Файл настроек"), PromptIcon::Warning);
}

int LinkSettingsFile::load(LinkSettingsRecord& record)
{
    const OpenedSettingsFile opened = openSettingsFile(candidates());
    if (opened) {
        lastPath_ = opened.path;
        // Reads at most one block; a shorter file leaves the fields it does not cover at their
        // previous values in `record`.
        record.assignFromBytes(opened.file->read(LinkSettingsRecord::ByteSize));
        opened.file->close();
        // For a newly created file, whatever was read is discarded, and the defaults are written
        // so that the file holds a full block.
        if (opened.created) {
            noteFallback(opened);
            record = LinkSettingsRecord::defaults();
            save(record);
        } else {
            record.applyLoadChecks();
        }
        return 1;
    }
    prompts_.message(withProblem(QStringLiteral("Не удалось открыть/создать файл настроек"), opened.problem),
                     QStringLiteral("Ошибка открытия"), PromptIcon::Error);
    return -1;
}

int LinkSettingsFile::save(const LinkSettingsRecord& record)
{
    const OpenedSettingsFile opened = openSettingsFile(candidates());
    if (opened) {
        lastPath_ = opened.path;
        noteFallback(opened);
        const QByteArray bytes = record.toBytes();
        // Overwrite the first 112 bytes in place: anything after them stays as it was.
        const bool written = opened.file->seek(0) && opened.file->write(bytes) == bytes.size() && opened.file->flush();
        opened.file->close();
        if (written)
            return 1;
    }
    // When the file opened but the write failed, opened.problem is empty, so only the general
    // message is shown.
    prompts_.message(withProblem(QStringLiteral("Не удалось сохранить настройки устройства"), opened.problem),
                     QStringLiteral("Ошибка сохранения"), PromptIcon::Error);
    return -1;
}

} // namespace brisa

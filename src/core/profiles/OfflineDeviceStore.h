#pragma once

#include "core/dali/OfflineStore.h"
#include "core/profiles/ProfileJson.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace brisa {
class StatusLine;
}

namespace brisa::profiles {

// The offline device store of editor mode: a network profile document that stands in for the
// DALI line. The channels' queries are answered from it and their settings are written into it;
// device and group renames go into it; a profile load in editor mode fills it and a save copies
// it out.
//
// The store file is bckp.tmp in the configurator's data folder. When that file can be neither
// opened nor created, ntinf.tmp in the current folder is used instead, for reading and writing
// alike, and the status line says so once. One parsed copy is kept in memory; every change is
// written through to the file (a temporary file renamed over it, so the store file is always
// whole) in the profile file format. A change whose write fails is taken back and answered as
// "store not available".
class OfflineDeviceStore final : public OfflineStore {
public:
    static constexpr const char* FileName = "bckp.tmp";
    static constexpr const char* FallbackFileName = "ntinf.tmp";

    // The store file paths: primary (empty when the data folder is unusable) and the fallback.
    struct Paths {
        QString primary;
        QString fallback;
    };
    static Paths defaultPaths();

    explicit OfflineDeviceStore(StatusLine* status = nullptr, Paths paths = defaultPaths());

    // OpenStoreTest: finds the file to use (primary, else fallback) by opening or creating it.
    // 0, or -2 when neither can be opened or created.
    int openStoreTest();
    bool isStoreReady();
    // The store becomes the empty document. The open test's result.
    int resetStore();
    // The profile file's bytes (already read and checked by the caller, `document` being their
    // parsed form) become the store, byte for byte. 0, or -2 / NotAvailable when it cannot be
    // written (the store is then unchanged).
    int importIntoStore(const QByteArray& fileBytes, const JsonValue& document);
    // Copies the store's bytes to path (through a temporary file). Empty, or the reason.
    QString exportStore(const QString& path) const;

    bool storeHasDevice(int address) const;
    int storeSetName(int address, const QString& name);
    int storeSetGroupName(int group, const QString& name);
    int storeSetting(int address, int command, int value) override;
    std::optional<int> storeQuery(int address, int command) override;

    // The file in use (empty before the first open test) and what it holds.
    QString path() const { return path_; }
    bool ready() const { return ready_; }
    const JsonValue& document() const { return document_; }
    const QByteArray& bytes() const { return bytes_; }

private:
    JsonValue* element(int address);
    const JsonValue* element(int address) const;
    // Writes the changed document through to the file; when that fails, `undo` takes the
    // change back and the answer is NotAvailable.
    int commit(const std::function<void()>& undo);
    std::optional<int> value(const JsonValue& element, const QString& key, bool maskAllowed) const;
    std::optional<int> groupsQuery(const JsonValue& element, int first) const;

    StatusLine* status_;
    Paths paths_;
    QString path_;
    bool ready_ = false;
    bool fallbackReported_ = false;
    JsonValue document_;
    QByteArray bytes_;
};

} // namespace brisa::profiles

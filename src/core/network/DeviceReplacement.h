#pragma once

#include "core/luminaires/GearIdentity.h"
#include "core/procedure/Procedure.h"
#include "core/profiles/NetworkProfile.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace brisa {
class Prompts;
}

namespace brisa::network {

class NetworkModel;

namespace texts {
inline constexpr const char* ReplaceCaption = "Замена устройства";
inline constexpr const char* ReplaceProcess = "Замена устройства";
} // namespace texts

// A device of the line that the plan does not hold: gear that had no short address (the
// extension gave it one) or gear at an address the plan has no device for.
struct Newcomer {
    int address = 0;
    int type = -1;
    bool unaddressed = false; // found by the extension
    friend bool operator==(const Newcomer&, const Newcomer&) = default;
};

// What happened to one device of the plan that no longer answered.
struct ReplacementResult {
    int address = 0;       // the plan's short address
    bool replaced = false; // written and read back as planned
    QString text;          // "A5 заменено: ..." or what failed
};

// The plan of a replacement made of the network model of the last search: addresses, types,
// names and groups; no levels or scenes (those stay -1 and are neither written nor compared).
std::vector<profiles::ProfileRecord> planFromModel(const NetworkModel& model);

// Replaces failed devices in one run, as a procedure on the main channel:
//   1. QUERY DEVICE TYPE at every short address: which planned devices no longer answer
//      (missing), which addresses answer that the plan does not hold (newcomers);
//   2. the gateway's extension (register 30 := 2, polled every 500 ms) gives gear without a
//      short address the lowest free ones; the addresses that were silent before are asked
//      again and what answers now is a newcomer too;
//   3. per missing device: one newcomer of the same device type is proposed ("Да" replaces);
//      with several newcomers each is located (it goes to MAX, all others to MIN) and the user
//      is asked whether it is the one; a newcomer of another type is taken only when the user
//      confirms that question itself (the pre-given confirmation does not cover it);
//   4. the newcomer gets the missing device's short address (DTR0 and STORE DTR AS SHORT
//      ADDRESS twice, re-sent only as that group), which is confirmed on the line: it answers
//      there with its type and nothing answers at its old address;
//   5. the planned settings, groups and scenes are written (values the plan does not hold are
//      left alone), read back and compared, and the new device's identity (memory bank 0) read.
// Every question's default button is "Нет"; a "Нет" writes nothing, and a newcomer that had no
// short address and was not taken has it deleted again (DTR0 = 255, STORE DTR AS SHORT ADDRESS). A cancelled run or a failed
// exchange ends with what was done so far said exactly. `confirmed` answers the questions of
// step 3 with "Да" for a single newcomer of the same type (brisa-cli --yes); `onlyAddress` limits
// the run to one planned device.
class DeviceReplacement {
public:
    DeviceReplacement(std::vector<profiles::ProfileRecord> plan, Prompts& prompts, int retries,
                      std::optional<int> onlyAddress = std::nullopt, bool confirmed = false);

    procedure::Procedure run();

    // Every line said to the user, in order (also what failed).
    const QStringList& messages() const { return messages_; }
    const std::vector<ReplacementResult>& results() const { return results_; }
    const std::vector<int>& missing() const { return missing_; }
    const std::vector<Newcomer>& newcomers() const { return newcomers_; }
    // The identity of the device that took the place of `address` (after a replacement).
    std::optional<luminaires::GearIdentity> identityAt(int address) const;
    // At least one device replaced and every device tried read back as planned.
    bool succeeded() const;
    bool cancelled() const { return cancelled_; }

    // Polls of register 30 before the extension counts as hung (500 ms apart: 5 minutes).
    static constexpr int ExtensionPollLimit = 600;

private:
    procedure::Procedure probe(int address, std::optional<int>& type, bool& ok);
    procedure::Procedure probeAll(const std::vector<int>& addresses, std::map<int, int>& found, bool& ok);
    procedure::Procedure extend(std::optional<int>& added, bool& ok);
    procedure::Procedure locate(int address, bool& ok);
    procedure::Procedure replace(const profiles::ProfileRecord& planned, int newcomerIndex);
    procedure::Procedure moveAddress(int from, int to, int type, bool& ok);
    procedure::Procedure writePlanned(const profiles::ProfileRecord& planned, bool& ok);
    procedure::Procedure readBack(const profiles::ProfileRecord& planned, QStringList& differences,
                                  QStringList& unanswered, bool& ok);
    procedure::Procedure query(int address, int command, std::optional<int>& into, bool& ok);
    // The newcomer chosen for `planned` (an index into newcomers_), or nullopt.
    procedure::Procedure choose(const profiles::ProfileRecord& planned, std::optional<std::size_t>& chosen);
    void say(const QString& text);
    void sayEither(bool first, const char* ifFirst, const char* otherwise);
    void fail(int address, const QString& text);
    bool askUser(const QString& question);

    std::vector<profiles::ProfileRecord> plan_;
    Prompts& prompts_;
    int retries_;
    std::optional<int> onlyAddress_;
    bool confirmed_;
    QStringList messages_;
    std::vector<ReplacementResult> results_;
    std::vector<int> missing_;
    std::vector<Newcomer> newcomers_;
    std::vector<bool> used_;
    std::map<int, luminaires::GearIdentity> identities_;
    std::set<int> occupied_; // addresses that answer (planned devices and newcomers)
    std::set<int> plannedAddresses_;
    bool cancelled_ = false;
};

} // namespace brisa::network

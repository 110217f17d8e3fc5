#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/event_hub.hpp"
#include "mods/txn/txn.hpp"
#include "process/instance_claims.hpp"

namespace quarnel::core {
class App;
}

// What start-up did with the content changes a crash or a forced exit cut off, kept until the
// page asks for it once.
namespace quarnel::mods::txn {

struct RecoveryOutcome {
  struct Restored : ipc::UnitValue<"restored", "Restored", " The change was undone completely."> {};
  struct Incomplete {
    static constexpr const char* tag = "incomplete";
    static constexpr const char* name = "Incomplete";
    static constexpr const char* doc =
        " The undo could not put everything back; what is left lies in `folder`.";
    std::string folder;
    std::string details;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("folder", self.folder);
      f("details", self.details);
    }
    friend bool operator==(const Incomplete&, const Incomplete&) = default;
  };
  struct KeptAside {
    static constexpr const char* tag = "kept_aside";
    static constexpr const char* name = "KeptAside";
    static constexpr const char* doc =
        " The change had finished; the files it replaced were moved to `folder`.";
    std::string folder;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("folder", self.folder);
    }
    friend bool operator==(const KeptAside&, const KeptAside&) = default;
  };
  struct KeptInPlace {
    static constexpr const char* tag = "kept_in_place";
    static constexpr const char* name = "KeptInPlace";
    static constexpr const char* doc =
        " The change had finished, but the files it replaced could not be moved; they stay in\n"
        " `folder`.";
    std::string folder;
    std::string details;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("folder", self.folder);
      f("details", self.details);
    }
    friend bool operator==(const KeptInPlace&, const KeptInPlace&) = default;
  };
  using Value = std::variant<Restored, Incomplete, KeptAside, KeptInPlace>;
  Value value;
  friend bool operator==(const RecoveryOutcome&, const RecoveryOutcome&) = default;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::update_recovery", "RecoveryOutcome", "kind",
                                         " How the startup undo of one interrupted update ended."};
};

struct RecoveredOperation {
  struct Update : ipc::UnitValue<"update", "Update", " A pack update or a mod update."> {};
  struct DataCopy {
    static constexpr const char* tag = "data_copy";
    static constexpr const char* name = "DataCopy";
    static constexpr const char* doc = " A copy of mod data from the instance `source`.";
    std::string source;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("source", self.source);
    }
    friend bool operator==(const DataCopy&, const DataCopy&) = default;
  };
  struct Unknown
      : ipc::UnitValue<"unknown", "Unknown", " The change's record could not be read."> {};
  using Value = std::variant<Update, DataCopy, Unknown>;
  Value value;
  friend bool operator==(const RecoveredOperation&, const RecoveredOperation&) = default;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::update_recovery", "RecoveredOperation", "kind",
      " What the interrupted operation was, for the notice's wording."};
};

struct RecoveredUpdate {
  std::string instance_id;
  std::string instance_name;
  RecoveryOutcome outcome;
  RecoveredOperation operation;

  friend bool operator==(const RecoveredUpdate&, const RecoveredUpdate&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::update_recovery", "RecoveredUpdate",
                                         " One interrupted update the startup recovery dealt with."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance_id", &RecoveredUpdate::instance_id),
                 ipc::field("instance_name", &RecoveredUpdate::instance_name),
                 ipc::field("outcome", &RecoveredUpdate::outcome),
                 ipc::field("operation", &RecoveredUpdate::operation));
};

RecoveredUpdate to_recovered_update(std::string instance_id, std::string instance_name,
                                    const RecoveredTxn& entry);

// The report slot and its readiness latch. The latch lives as long as the slot, so a waiter
// that comes after the report was stored finds it set and answers at once.
class UpdateRecovery {
 public:
  // The one of this process.
  static UpdateRecovery& shared();

  // Stores the report (replacing any) and then sets the latch.
  void store(std::vector<RecoveredUpdate> report);
  // Sets the latch with no report: the walk was skipped.
  void send_recovery_report();
  // The recovery task ended without setting the latch; waiters stop waiting.
  void abandon();
  // Waits for the latch, then hands the report out once; later calls get an empty list.
  std::vector<RecoveredUpdate> take();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool abandoned_ = false;
  std::optional<std::vector<RecoveredUpdate>> report_;
};

// One instance the recovery visits, with its exclusive claim when it has open transactions.
struct RecoveryJob {
  std::string id;
  std::string name;
  std::filesystem::path dir;
  std::optional<process::MaintenanceClaim> claim;
  bool linked = false;  // `dir` is a link to the player's folder elsewhere
};

// Settles each job's transactions (undoing open ones only where claimed; a few jobs at once, each
// instance's own in order; the leftovers of a linked one kept), announces each claimed instance
// with "mods-reconciled" on `events` (when given), logs one line per result, then stores the
// report in `state`.
void recover_instances(std::vector<RecoveryJob> jobs, std::uint64_t cutoff_ms, ipc::EventHub* events,
                       UpdateRecovery& state);

// The walk of the instances folder into jobs, synchronously; the claims are taken here. Every
// folder of its own (data_root::folder_entry) is one, a linked one included.
std::vector<RecoveryJob> recovery_jobs(const std::filesystem::path& instances_dir);

// Start-up: builds the jobs and starts the recovery on a thread of its own. A recovery session,
// or an instances folder that could not be resolved, only sets the latch. `then` runs on the same
// thread once the recovery has ended and its claims are released (a recovery session skips it).
void run_update_recovery(UpdateRecovery& state, ipc::EventHub* events,
                         const std::optional<std::filesystem::path>& instances_dir,
                         bool normal_session, std::chrono::system_clock::time_point start,
                         std::function<void()> then = {});

Result<std::vector<RecoveredUpdate>> take_update_recovery_report(core::App& app);
void register_update_recovery_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::txn

#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data_root/move/move_phase.hpp"
#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

// The one move of the data root this process may run: what it is doing, whether the user asked
// it to stop, and, once committed, what it left behind. Kept in memory only; every start is Idle.
namespace quarnel::data_root {

struct RelocationStatus {
  struct Idle : ipc::UnitValue<"idle", "Idle",
                               " No move in this process, or the last one did not commit."> {};
  struct Running {
    static constexpr const char* tag = "running";
    static constexpr const char* name = "Running";
    static constexpr const char* doc = " A move is in progress.";
    MovePhase phase = MovePhase::Copying;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("phase", self.phase);
    }
    friend bool operator==(const Running&, const Running&) = default;
  };
  struct RestartRequired {
    static constexpr const char* tag = "restart_required";
    static constexpr const char* name = "RestartRequired";
    static constexpr const char* doc =
        " The move committed; this process still runs from the old folder until it restarts.\n"
        " `leftovers` are top-level names still in `old_root`; `old_root_intact` means nothing\n"
        " was deleted; `old_root_is_default` means the old folder also holds the pointer file and\n"
        " must never be deleted wholesale; `retry_possible` means a retry can remove something.";
    std::string old_root;
    std::string new_root;
    std::vector<std::string> leftovers;
    bool old_root_intact = false;
    bool old_root_is_default = false;
    bool retry_possible = false;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("old_root", self.old_root);
      f("new_root", self.new_root);
      f("leftovers", self.leftovers);
      f("old_root_intact", self.old_root_intact);
      f("old_root_is_default", self.old_root_is_default);
      f("retry_possible", self.retry_possible);
    }
    friend bool operator==(const RestartRequired&, const RestartRequired&) = default;
  };

  using Value = std::variant<Idle, Running, RestartRequired>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::data_root::state", "RelocationStatus",
                                         "kind", " The state of a move of the data folder."};
  friend bool operator==(const RelocationStatus&, const RelocationStatus&) = default;
};

QUARNEL_TAGGED_JSON_DEBUG(RelocationStatus)

// The claim on the move state that begin_move hands out. Dropped while armed, it returns the
// state to Idle, so every early return of a move or an adoption releases the claim.
class MoveGuard {
 public:
  MoveGuard() = default;
  MoveGuard(MoveGuard&& other) noexcept : armed_(other.armed_) { other.armed_ = false; }
  MoveGuard& operator=(MoveGuard&&) = delete;
  MoveGuard(const MoveGuard&) = delete;
  ~MoveGuard();
  // The state stays as it is when the guard goes: the process is about to restart.
  void disarm() { armed_ = false; }
  bool armed() const { return armed_; }

 private:
  friend std::optional<MoveGuard> begin_move();
  explicit MoveGuard(bool armed) : armed_(armed) {}
  bool armed_ = false;
};

// Idle -> Running(Copying) with the cancel flag cleared; nullopt when not Idle.
std::optional<MoveGuard> begin_move();
void set_move_phase(MovePhase phase);
void request_move_cancel();
bool move_cancel_requested();
RelocationStatus relocation_snapshot();
// A move is running or has committed and awaits the restart: the current root is being emptied.
bool move_holds_root();
void set_restart_required(MoveGuard& guard, std::string old_root, std::string new_root,
                          std::vector<std::string> leftovers, bool old_root_intact,
                          bool old_root_is_default);
RelocationStatus replace_leftovers(std::vector<std::string> leftovers);

// Not intact, and some leftover is not one the running launcher owns.
bool retry_possible(bool old_root_intact, const std::vector<std::string>& leftovers);

// Back to Idle; for tests, which share one process-wide state.
void reset_move_state_for_tests();

}  // namespace quarnel::data_root

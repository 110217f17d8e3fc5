#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "process/game_registry.hpp"

// Which instances are being changed right now. A long operation holds the exclusive claim; item
// writers hold shared claims; a game start and an exclusive claim are never both admitted.
namespace quarnel::process {

// The exclusive claim; given back when destroyed.
class MaintenanceClaim {
 public:
  explicit MaintenanceClaim(std::string id, bool brief = false) : id_(std::move(id)), brief_(brief) {}
  ~MaintenanceClaim();
  MaintenanceClaim(MaintenanceClaim&& other) noexcept
      : id_(std::move(other.id_)), brief_(other.brief_), held_(other.held_) {
    other.held_ = false;
  }
  MaintenanceClaim& operator=(MaintenanceClaim&&) = delete;
  MaintenanceClaim(const MaintenanceClaim&) = delete;
  const std::string& id() const { return id_; }

 private:
  std::string id_;
  bool brief_ = false;
  bool held_ = true;
};

// One shared write claim; given back when destroyed.
class SharedWriteClaim {
 public:
  explicit SharedWriteClaim(std::string id) : id_(std::move(id)) {}
  ~SharedWriteClaim();
  SharedWriteClaim(SharedWriteClaim&& other) noexcept : id_(std::move(other.id_)), held_(other.held_) {
    other.held_ = false;
  }
  SharedWriteClaim& operator=(SharedWriteClaim&&) = delete;
  SharedWriteClaim(const SharedWriteClaim&) = delete;

 private:
  std::string id_;
  bool held_ = true;
};

// The exclusive claim without the game test; none while another claim of any kind is held.
std::optional<MaintenanceClaim> claim_instance_write(std::string_view id);

// The exclusive claim of a short walk the player never asked for (the start-up sweep), none while
// another claim is held. The player's own claims, checks and launches wait for it to end instead
// of being refused as busy; past `kBriefClaimPatience` they count it as any exclusive claim.
std::optional<MaintenanceClaim> claim_brief_write(std::string_view id);
inline constexpr auto kBriefClaimPatience = std::chrono::seconds(10);

// How many calls are waiting for a brief claim to end (tests only).
std::size_t brief_claim_waiters();

// The exclusive claim for a long operation: claimed first, then the game is looked at, so a
// launch racing it sees the claim or is seen. `between` runs between the two (tests only).
Result<MaintenanceClaim> claim_write(std::string_view id, GameRegistry& registry = games(),
                                     const std::function<void()>& between = {});

Result<SharedWriteClaim> claim_shared_write(std::string_view id);

bool maintenance_is_active(std::string_view id);
bool instance_claims_active();

// The game's side: takes the start slot, then looks at the claims; InstanceBusy (the slot
// given back) when a maintenance claim holds the instance.
Result<void> admit_launch(std::string_view id, GameRegistry& registry = games(),
                          const std::function<void()>& between = {});

// The game runs or its start is in progress.
bool game_busy(std::string_view id, GameRegistry& registry = games());

}  // namespace quarnel::process

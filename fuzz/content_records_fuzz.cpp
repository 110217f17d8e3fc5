// The content-transaction record that start-up recovery reads back after a crash, an instance's
// holds.json, and the clone options and mod-data selection that arrive as command arguments. A
// record or hold list that reads must write back to text that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "instances/clone/clone.hpp"
#include "instances/content/mod_data.hpp"
#include "mods/txn/record.hpp"
#include "mods/updates/holds.hpp"
#include "util/json.hpp"

namespace {

using namespace quarnel;

template <class T>
void argument(std::string_view text) {
  auto json = util::Json::parse(text, nullptr, false);
  if (json.is_discarded()) return;
  T value{};
  (void)ipc::Codec<T>::read(json, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto record = mods::txn::record_from_json(text)) {
    auto again = mods::txn::record_from_json(mods::txn::record_to_json(*record));
    if (!again || again->plan.create != record->plan.create || again->plan.stage != record->plan.stage ||
        !(again->plan.kind == record->plan.kind)) {
      __builtin_trap();
    }
  }
  if (auto held = mods::parse_holds(text)) {
    auto written = mods::holds_text(*held);
    if (!written) __builtin_trap();
    auto again = mods::parse_holds(*written);
    if (!again || *again != *held) __builtin_trap();
  }
  argument<instances::CloneOptions>(text);
  argument<instances::TransferSelection>(text);
  return 0;
}

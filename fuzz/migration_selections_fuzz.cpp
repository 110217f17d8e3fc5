// The migration selections as the apply command reads them from the page, and the actions made
// of them: a selection that reads never yields more actions than it has entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/codec.hpp"
#include "mods/migration/selections.hpp"
#include "util/record_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = util::parse_record_text(input, util::RepeatedKeys::KeepLast);
  if (!parsed) return 0;
  mods::McMigrationSelections selections;
  if (ipc::Codec<mods::McMigrationSelections>::read(parsed->root(), selections)) return 0;
  const auto actions = mods::migration::resolve_migration_selections(selections);
  if (actions.size() > selections.replace.size() + selections.new_dependencies.size() + selections.stranded.size())
    __builtin_trap();
  return 0;
}

// The strict record reader and the two records every start reads: instance.json and app.json.
// A record that reads must write back to text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "instances/instance_file.hpp"
#include "instances/settings/app_file.hpp"
#include "ipc/record.hpp"
#include "util/record_reader.hpp"

namespace {

using namespace quarnel;

// Asks the document where every node sits and which keys repeat, as failure messages do.
void walk(const util::RecordDocument& doc, const util::Json& node) {
  (void)doc.failure_position(&node, false);
  (void)doc.describe_failure("probe", &node, true);
  if (node.is_object()) {
    (void)doc.repeated_keys(node);
    for (const auto& item : node.items()) walk(doc, item.value());
  } else if (node.is_array()) {
    for (const auto& item : node) walk(doc, item);
  }
}

template <class T>
void round_trip(std::string_view text) {
  auto record = ipc::read_record<T>(text, "fuzz");
  if (!record) return;
  auto written = ipc::record_file_text(*record, "fuzz");
  if (!written) return;  // a value the writer refuses is reported, not written
  auto again = ipc::read_record<T>(*written, "fuzz");
  if (!again || !(*again == *record)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto repeated : {util::RepeatedKeys::Refuse, util::RepeatedKeys::KeepLast}) {
    auto doc = util::parse_record_text(text, repeated);
    if (doc) walk(*doc, doc->root());
  }
  round_trip<instances::InstanceFile>(text);
  round_trip<instances::AppFile>(text);
  return 0;
}

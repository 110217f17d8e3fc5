#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "ipc/codec.hpp"
#include "util/record_reader.hpp"

namespace quarnel::versions {

// A strictly read document turned into `T` by the codec's types. A failure is the reader's
// message with the line and column where reading stopped.
template <class T>
tl::expected<T, std::string> read_document(const util::RecordDocument& doc) {
  T value{};
  if (auto err = ipc::Codec<T>::read(doc.root(), value)) {
    const bool content = err.spot() == ipc::ReadError::Spot::Content;
    return tl::unexpected(doc.describe_failure(*err, err.node(), content));
  }
  return value;
}

// One document read strictly into `T`: only white space after it, no key twice, the codec's
// types.
template <class T>
tl::expected<T, std::string> read_strict(std::string_view text) {
  auto doc = util::parse_record_text(text);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  return read_document<T>(*doc);
}

}  // namespace quarnel::versions

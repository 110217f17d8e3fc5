#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

// Reading and writing our own JSON record files (instance.json, app.json, server.json, ...)
// through the same field declarations the IPC codec uses. Every failure is the Io error with the
// caller's label as its path:
//   read:  details "parse: <reason> at line L column C"
//   write: details "serialize: <reason>", or the operating system's words for the failed step
namespace quarnel::ipc {

inline Error record_parse_error(std::string_view label, std::string reason) {
  return error::variants::Io{.path = std::string(label), .details = "parse: " + std::move(reason)};
}

// The record in `text`, read strictly: one JSON value and nothing after it, no byte order mark,
// no key twice, integers without fraction, exponent or sign where the field is unsigned.
template <class T>
Result<T> read_record(std::string_view text, std::string_view label) {
  auto doc = util::parse_record_text(text);
  if (!doc) return error::fail(record_parse_error(label, std::move(doc.error())));
  T value{};
  if (auto err = Codec<T>::read(doc->root(), value)) {
    const bool content = err.spot() == ReadError::Spot::Content;
    return error::fail(record_parse_error(label, doc->describe_failure(*err, err.node(), content)));
  }
  return value;
}

// The record's file text, as write_record writes it.
template <class T>
Result<std::string> record_file_text(const T& value, std::string_view label) {
  util::OrderedJson json;
  Codec<T>::write(json, value);
  auto text = util::record_text(json);
  if (!text) {
    return error::fail(error::variants::Io{.path = std::string(label),
                                           .details = "serialize: " + std::move(text.error())});
  }
  return std::move(*text);
}

// Replaces `file` with the record, whole: a reader sees the old record or the new one, and a
// failed write leaves the old one in place and no temporary file behind. The folder must exist.
template <class T>
Result<void> write_record(const std::filesystem::path& file, const T& value,
                          std::string_view label) {
  auto text = record_file_text(value, label);
  if (!text) return error::fail(std::move(text.error()));
  if (const std::error_code ec = util::replace_file(file, *text)) {
    return error::fail(error::io_error(std::string(label), ec));
  }
  return {};
}

}  // namespace quarnel::ipc

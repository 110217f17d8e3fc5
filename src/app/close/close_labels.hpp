/*
 * Carries the wording of the native close dialog from the front end to the dialog. A CloseLabels
 * record is read through its field table, and native_close_texts combines it with the losses into
 * the finished title, message and buttons.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "data_root/blockers/close_losses.hpp"
#include "ipc/codec.hpp"

namespace quarnel::app {

// The native close dialog's texts in the interface language, sent by the front end.
struct CloseLabels {
  std::string title;
  std::string close_everything;
  std::string close_quarnel;
  std::string cancel;
  std::string games;
  std::string servers_one;
  std::string servers_many;
  std::string operation;
  std::string unchecked;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::close", "CloseLabels",
      " Texts of the native close dialog in the interface language. The back end formats no\n"
      " plurals, so the one-server and many-servers sentences come separately."};
  // This order is also the order of the plain array form, so moving an entry would put array texts
  // into the wrong fields.
  static constexpr auto kFields = std::tuple(
      ipc::field("title", &CloseLabels::title),
      ipc::field("close_everything", &CloseLabels::close_everything),
      ipc::field("close_quarnel", &CloseLabels::close_quarnel),
      ipc::field("cancel", &CloseLabels::cancel), ipc::field("games", &CloseLabels::games),
      ipc::field("servers_one", &CloseLabels::servers_one),
      ipc::field("servers_many", &CloseLabels::servers_many),
      ipc::field("operation", &CloseLabels::operation),
      ipc::field("unchecked", &CloseLabels::unchecked));
};

CloseLabels default_close_labels();

struct NativeCloseTexts {
  std::string title;
  std::string message;
  std::string confirm;
  std::string cancel;
  friend bool operator==(const NativeCloseTexts&, const NativeCloseTexts&) = default;
};

// Puts one sentence per loss, separated by blank lines: three servers and an unchecked result give
// servers_many, a blank line, then unchecked. Blank labels fall back to the defaults.
NativeCloseTexts native_close_texts(const data_root::CloseLosses& losses,
                                    const CloseLabels& labels);

}  // namespace quarnel::app

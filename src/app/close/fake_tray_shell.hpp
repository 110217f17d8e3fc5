/*
 * Plays the window and tray for tests: plain fields set the answers to queries, and calls change
 * the window flags and the icon count. The vectors keep the labels and refusals passed in. An
 * empty optional means success, so a text in focus_error or build_error makes that step fail with
 * it.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/close/tray.hpp"

namespace quarnel::app::test {

// The window and tray as tests see them: flags instead of a screen.
struct FakeTrayShell : TrayShell {
  bool window = true;
  bool visible = true;
  bool minimized = false;
  bool host = true;
  // A count and not a flag, so a duplicate icon would show up as 2.
  int icons = 0;
  std::vector<TrayLabels> built;
  data_root::RestartBlock block = data_root::RestartBlock::None;
  bool check_hangs = false;
  std::vector<data_root::RestartBlock> refusals;
  std::optional<std::string> focus_error;
  bool default_icon = true;
  std::optional<std::string> build_error;

  bool has_window() override { return window; }
  std::optional<std::string> hide_window() override {
    visible = false;
    return std::nullopt;
  }
  // Leaves minimized alone: a full restore also needs unminimize(), which Tray calls next.
  std::optional<std::string> show_window() override {
    visible = true;
    return std::nullopt;
  }
  std::optional<std::string> unminimize() override {
    minimized = false;
    return std::nullopt;
  }
  std::optional<std::string> focus() override { return focus_error; }
  std::optional<std::string> minimize() override {
    minimized = true;
    return std::nullopt;
  }
  bool tray_host_available() override { return host; }
  bool icon_exists() override { return icons > 0; }
  bool has_default_icon() override { return default_icon; }
  std::optional<std::string> build_icon(const TrayLabels& labels) override {
    // A failed build leaves both the count and the recorded labels untouched.
    if (build_error) return build_error;
    ++icons;
    built.push_back(labels);
    return std::nullopt;
  }
  void remove_icon() override { --icons; }
  data_root::RestartBlock restart_block() override { return block; }
  std::optional<std::string> emit_refused(data_root::RestartBlock b) override {
    refusals.push_back(b);
    return std::nullopt;
  }
};

}  // namespace quarnel::app::test

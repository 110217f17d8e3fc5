/*
 * Reduces both ways of failing, no poster at all or a poster that returns a reason, to one log
 * line and a false result.
 */
#include "app/lifecycle/main_thread.hpp"

#include <fmt/format.h>

#include "app/shell.hpp"
#include "diag/diag.hpp"

namespace quarnel::app {

bool run_on_main_thread_logged(core::App& app, std::function<void()> work,
                               std::string_view failure_line) {
  const auto& poster = shell(app).ui_poster;
  std::optional<std::string> failed;
  if (!poster) {
    failed = "no window loop in this mode";
  } else {
    failed = poster(std::move(work));
  }
  // An empty reason means the poster took the work.
  if (!failed) return true;
  diag::write(fmt::format("{}: {}", failure_line, *failed));
  return false;
}

}  // namespace quarnel::app

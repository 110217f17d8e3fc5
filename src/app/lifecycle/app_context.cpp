/*
 * Holds the single application context, put together from build constants, the default icon and
 * the embedded front end, and can run a context builder on a thread with a larger stack. For that,
 * the caller shares a StartJob with the new thread, which leaves either a context or a failure
 * text in it. The caller joins before reading the job, and a failure at any step ends in panic, so
 * a caller that gets control back has a complete context.
 */
#include "app/lifecycle/app_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/integration/app_icon.hpp"
#include "data_root/data_root.hpp"
#include "frontend/asset_server.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::app {
namespace {

// "0.28.0" read at compile time; a malformed version fails the build.
constexpr Version parse_version(std::string_view text) {
  // For "0.28.0" the middle part grows from 2 to 2 * 10 + 8 = 28, and each dot moves on to the
  // next slot.
  int parts[3] = {0, 0, 0};
  int part = 0;
  bool digit = false;
  for (char c : text) {
    if (c == '.') {
      // Refuses a dot with no digit before it, and a third dot before it could index past `parts`.
      if (!digit || ++part > 2) throw "bad version";
      digit = false;
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + (c - '0');
      digit = true;
    } else {
      throw "bad version";
    }
  }
  // "0.28" stops at part 1 and "0.28." ends without a digit; both are refused.
  if (part != 2 || !digit) throw "bad version";
  return {parts[0], parts[1], parts[2]};
}

constexpr std::string_view kVersion = build::kVersion;
constexpr Version kPackageVersion = parse_version(kVersion);

[[noreturn]] void panic(const std::string& message) {
  std::fprintf(stderr, "quarnel: panicked: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

struct StartJob {
  // Borrowed from the caller, which outlives the thread because it joins it.
  const std::function<AppContext()>* make;
  std::optional<AppContext> made;
  std::string failure;
};

void* run_start_job(void* data) {
  auto* job = static_cast<StartJob*>(data);
  // An exception leaving a thread's start function would terminate the process before its text
  // reached the panic message.
  try {
    job->made = (*job->make)();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown exception";
  }
  return nullptr;
}

}  // namespace

const AppContext& app_context() {
  static const AppContext context{
      .config = {.product_name = "Quarnel",
                 .version = kVersion,
                 .identifier = data_root::kIdentifier,
                 .content_security_policy = frontend::kContentSecurityPolicy,
                 .policy_rewriting = true},
      .package = {.name = "Quarnel",
                  .version = kPackageVersion,
                  .description = "A launcher and manager for Minecraft: Java Edition.",
                  .executable = "quarnel"},
      .default_window_icon = default_window_icon(),
      .permissions = &refuse_plugin_command,
      .assets = &frontend::embedded_assets,
  };
  return context;
}

AppContext build_context_on_start_thread(const std::function<AppContext()>& make,
                                         const ThreadCreator& create) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartThreadStackBytes);
  StartJob job{&make, std::nullopt, {}};
  pthread_t thread;
  const int rc = create(&thread, &attr, run_start_job, &job);
  pthread_attr_destroy(&attr);
  // Must come before the join, since `thread` is not set when creation fails.
  if (rc != 0) panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.made) panic("the application context panicked during creation: " + job.failure);
  return *job.made;
}

}  // namespace quarnel::app

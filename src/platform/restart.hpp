#pragma once

#include <functional>
#include <string>

// Restarting the application: the same executable with the same arguments replaces this process.
namespace quarnel::platform {

// Remembered by main so a restart starts the program the way it was started.
void remember_command_line(int argc, char** argv);

// Replaces the process image; returns only when that failed, with the reason in words.
using Restarter = std::function<std::string()>;

// Restarts now. Returns only when the restart failed (or a test's restarter was called).
std::string restart_process();

// Replaces the restarter (tests record the call instead) and returns the previous one.
Restarter set_restarter(Restarter restarter);

}  // namespace quarnel::platform

/*
 * Puts the given name, unchecked, into a fixed greeting text.
 */
#include "commands/greet.hpp"

namespace quarnel::commands {

Greeting greet(std::string name) { return Greeting{"Hello, " + name + "! — Quarnel is alive."}; }

}  // namespace quarnel::commands

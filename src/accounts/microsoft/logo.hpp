#pragma once

#include <string>

namespace quarnel::accounts::microsoft {
// The program's mark as a 128 x 128 PNG for the sign-in result pages; drawn once.
const std::string& logo_png();
}  // namespace quarnel::accounts::microsoft

#pragma once

#include <string_view>

#include "mods/catalogues/catalogue_http.hpp"

// The catalogue-answer targets: an input that reads as `T` is handed on to what uses it.
namespace quarnel::fuzz {

template <class T, class Use>
void read(std::string_view text, Use use) {
  if (auto value = mods::read_answer<T>(text)) use(*value);
}

}  // namespace quarnel::fuzz

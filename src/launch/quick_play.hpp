#pragma once

#include <string>
#include <variant>

#include "ipc/codec.hpp"

namespace quarnel::launch {

// Where a launch goes straight to instead of the title screen. Travels unchanged: no trimming
// and no default port, so the game gets exactly what the user typed.
struct QuickPlay {
  struct Singleplayer {
    static constexpr const char* tag = "singleplayer";
    static constexpr const char* name = "Singleplayer";
    std::string world;  // the <folder> of saves/<folder>, not a path
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("world", self.world);
    }
    friend bool operator==(const Singleplayer&, const Singleplayer&) = default;
  };
  struct Multiplayer {
    static constexpr const char* tag = "multiplayer";
    static constexpr const char* name = "Multiplayer";
    std::string address;  // host or host:port
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("address", self.address);
    }
    friend bool operator==(const Multiplayer&, const Multiplayer&) = default;
  };

  using Value = std::variant<Singleplayer, Multiplayer>;
  Value value;
  friend bool operator==(const QuickPlay&, const QuickPlay&) = default;

  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::launch::quick_play", "QuickPlay", "kind",
      " Direct-launch target. `Singleplayer` carries the world's save-folder name (the\n"
      " `saves/<folder>` segment); `Multiplayer` carries a server address, `host` or `host:port`."};
};

}  // namespace quarnel::launch

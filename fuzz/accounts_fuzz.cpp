// What the account code reads from outside: account.json (every shape, through the file load),
// the loopback callback's request line, the sign-in chain's replies, the session server's texture
// property, and skin PNGs. A store that loads must save and load back the same.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "accounts/microsoft/chain.hpp"
#include "accounts/microsoft/oauth.hpp"
#include "accounts/png.hpp"
#include "accounts/skins.hpp"
#include "accounts/store.hpp"
#include "ipc/record.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace accounts = quarnel::accounts;
  namespace ms = quarnel::accounts::microsoft;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto file = quarnel::fuzz::scratch_dir() / "account.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(size));
  if (auto store = accounts::load_accounts(file)) {
    if (!accounts::save_accounts(file, *store)) __builtin_trap();
    auto again = accounts::load_accounts(file);
    if (!again || !(*again == *store)) __builtin_trap();
  }

  (void)ms::parse_callback_request(text);
  (void)quarnel::ipc::read_record<ms::XblResponse>(text, "");
  (void)quarnel::ipc::read_record<ms::XstsErrorResponse>(text, "");
  (void)quarnel::ipc::read_record<ms::MsTokenResponse>(text, "");
  (void)quarnel::ipc::read_record<ms::LoginResponse>(text, "");
  (void)quarnel::ipc::read_record<ms::ProfileResponse>(text, "");
  (void)accounts::skin_url_from_properties({{"textures", std::string(text)}});
  (void)accounts::check_skin_png(text);
  return 0;
}

#pragma once

#include <optional>
#include <string>
#include <string_view>

// A server's SFTP password lives in the credential store under this service, with the server id
// as the user name; it goes when the server does.
namespace quarnel::servers_runtime {

inline constexpr std::string_view kSftpPasswordService = "quarnel-sftp-password";

struct SftpPasswordDeletion {
  bool deleted = false;
  // The store's failure in words when the password is still there.
  std::optional<std::string> error;
};

// Deletes the server's stored password; one that was never stored counts as deleted. A failure
// is logged and answered, never thrown: the server's own deletion stands either way.
SftpPasswordDeletion delete_sftp_password(std::string_view server_id);

}  // namespace quarnel::servers_runtime

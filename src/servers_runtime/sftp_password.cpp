/*
 * Deletes a server's stored SFTP password and turns a store failure into a logged, returned
 * result.
 */
#include "servers_runtime/sftp_password.hpp"

#include "diag/diag.hpp"
#include "platform/credential_store.hpp"

namespace quarnel::servers_runtime {

SftpPasswordDeletion delete_sftp_password(std::string_view server_id) {
  auto deleted = platform::delete_secret(kSftpPasswordService, server_id);
  if (deleted) return {.deleted = true, .error = std::nullopt};
  std::string text = deleted.error().message();
  // Logged before the return, which moves the text out and leaves nothing to print.
  diag::write("server_delete: failed to delete the SFTP password for " + std::string(server_id) +
              ": " + text);
  return {.deleted = false, .error = std::move(text)};
}

}  // namespace quarnel::servers_runtime

#pragma once

namespace quarnel::data_root {
class DataRoot;
}

// What the application does when it ends, in both modes.
namespace quarnel::app {

// The request to exit: every running server's process tree, then every running game's, then
// the server processes that pid files of earlier runs still name. Nothing is stopped
// gracefully, and nothing here can keep the application from ending.
void on_exit_requested(const data_root::DataRoot& root);

// The final exit: a recovery session's own folder is removed and the outcome logged.
void on_final_exit(const data_root::DataRoot& root);

}  // namespace quarnel::app

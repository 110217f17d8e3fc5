#include "support/headless_app.hpp"

#include <stdlib.h>
#include <unistd.h>

namespace quarnel::testing {

HeadlessApp start_headless(const std::string& binary,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execl(binary.c_str(), binary.c_str(), "--headless", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  HeadlessApp app;
  app.pid = pid;
  app.out = fdopen(fds[0], "r");
  char line[512] = {};
  if (app.out && fgets(line, sizeof line, app.out)) app.first_line = line;
  return app;
}

}  // namespace quarnel::testing

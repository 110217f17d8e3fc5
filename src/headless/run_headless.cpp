#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>

#include "headless/headless_server.hpp"

namespace quarnel::headless {

int run_headless(ipc::Invoker& invoker, ipc::EventHub& hub, AssetHook assets,
                 const std::function<void()>& serving) {
  // The handlers are in place before the URL is out, so whoever stops us as soon as it reads
  // the URL still gets the clean exit.
  boost::asio::io_context signal_context;
  boost::asio::signal_set signals(signal_context, SIGINT, SIGTERM);

  HeadlessServer server(invoker, hub, std::move(assets));
  const auto port = server.start();
  if (!port) {
    std::fprintf(stderr, "quarnel: the headless server did not start: %s\n",
                 port.error().message().c_str());
    return 1;
  }
  std::printf("QUARNEL_URL=%s\n", server.url().c_str());
  std::fflush(stdout);
  if (serving) serving();

  signals.async_wait([](const boost::system::error_code&, int) {});
  signal_context.run();
  server.stop();
  return 0;
}

}  // namespace quarnel::headless

#pragma once

// The headless program's `/events` WebSocket, for whole-program tests.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace quarnel::testing {

// The `/events` WebSocket, read on a thread of its own into a list of {event, payload}.
namespace beast = boost::beast;
namespace net = boost::asio;

class EventStream {
 public:
  using json = nlohmann::json;

  EventStream(int port, const std::string& token,
              std::chrono::steady_clock::duration patience = std::chrono::minutes(5))
      : patience_(patience), ws_(ioc_) {
    ws_.next_layer().connect(
        {net::ip::address_v4::loopback(), static_cast<net::ip::port_type>(port)});
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/events?token=" + token);
    reader_ = std::thread([this] {
      beast::flat_buffer buffer;
      beast::error_code ec;
      while (ws_.read(buffer, ec), !ec) {
        json message = json::parse(beast::buffers_to_string(buffer.data()));
        buffer.clear();
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        arrived_.notify_all();
      }
    });
  }
  ~EventStream() {
    beast::error_code ec;
    ws_.next_layer().shutdown(net::socket_base::shutdown_both, ec);
    reader_.join();
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

  // The payloads of `event` received from index `from` on.
  std::vector<json> since(std::size_t from, const std::string& event) {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (std::size_t i = from; i < messages_.size(); ++i)
      if (messages_[i]["event"] == event) out.push_back(messages_[i]["payload"]);
    return out;
  }

  // Everything received, for failure messages.
  std::string dump() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& m : messages_) out += m.dump() + "\n";
    return out;
  }

  // Waits until a message from index `from` on satisfies `last`, then answers the payloads of
  // `event` from `from` up to and including that one. Empty when none came in time.
  std::vector<json> until(std::size_t from, const std::string& event,
                          const std::function<bool(const json&)>& last) {
    std::unique_lock lock(mutex_);
    std::vector<json> out;
    std::size_t seen = from;
    const bool found = arrived_.wait_for(lock, patience_, [&] {
      for (; seen < messages_.size(); ++seen) {
        if (messages_[seen]["event"] != event) continue;
        out.push_back(messages_[seen]["payload"]);
        if (last(out.back())) return true;
      }
      return false;
    });
    if (!found) return {};
    return out;
  }

 private:
  std::chrono::steady_clock::duration patience_;
  net::io_context ioc_;
  beast::websocket::stream<net::ip::tcp::socket> ws_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<json> messages_;
};

}  // namespace quarnel::testing

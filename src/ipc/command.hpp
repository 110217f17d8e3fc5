#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/channel.hpp"
#include "ipc/codec.hpp"
#include "ipc/error_codec.hpp"
#include "ipc/invoke.hpp"
#include "ipc/type_desc.hpp"
#include "util/record_writer.hpp"

// One declaration per command gives its decoder, its encoder and its registry entry:
//
//   def_command<&greet>("greet", Mode::Sync, {"name"}, "")
//
// The parameter names must match the handler's parameters in number; a mismatch does not
// compile. Parameters the back end supplies itself (the application) consume a name and yield
// no argument.
namespace quarnel::ipc {

// Sync answers within the call; Async runs on the dispatcher's workers. AsyncWaiting is an
// asynchronous command that spends its time waiting on a remote peer (seconds at a time, such
// as a server ping): it runs on a pool of its own, so a burst of them queues behind itself
// and never holds the workers every other command needs.
enum class Mode { Sync, Async, AsyncWaiting };

}  // namespace quarnel::ipc
namespace quarnel::core {
class App;  // the application: data root, registries, events
}  // namespace quarnel::core
namespace quarnel::ipc {
using core::App;

// A progress channel the front end opened for one call; messages go back as JSON values. Copies
// share one channel; the dispatcher closes it when the command has answered.
template <class M>
class Channel {
 public:
  Channel() = default;
  Channel(std::string id, ChannelSink sink)
      : state_(std::make_shared<ChannelState>(std::move(id), std::move(sink))) {}
  void send(const M& message) const {
    if (state_) state_->send(to_wire(message));
  }
  const std::shared_ptr<ChannelState>& state() const { return state_; }

 private:
  std::shared_ptr<ChannelState> state_;
};

struct ArgumentDesc {
  std::string name;
  TypeDesc type;
};

struct CommandDesc {
  std::string name;
  bool asynchronous = false;
  std::vector<ArgumentDesc> arguments;
  std::optional<TypeDesc> result;  // absent: declared without a result
  bool fallible = false;
  std::string documentation;
};

// Everything a command body can reach while it runs.
struct CallContext {
  App* app = nullptr;
  // Delivers a frame of a progress channel to the caller.
  ChannelSink channel_sink;
};

struct CommandEntry {
  std::string name;
  Mode mode = Mode::Sync;
  std::function<CommandDesc(TypeCatalog&)> describe;
  // Decodes the arguments, runs the body and answers; on the calling thread.
  std::function<void(CallContext&, const util::Json& payload, const Responder&)> run;
};

namespace detail {

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
struct IsChannel : std::false_type {};
template <class M>
struct IsChannel<Channel<M>> : std::true_type {
  using Message = M;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<tl::expected<T, Error>> : std::true_type {
  using Value = T;
};

template <class P>
constexpr bool is_app_param = std::is_same_v<std::remove_cvref_t<P>, App>;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
std::string channel_value_text(const util::Json& value);

// Ids name folders and files, so one longer than a file name can be names nothing: an argument
// whose wire key is "id" or ends in "Id", "Ids" or "Instance" is refused when it holds a text of
// more than 255 bytes, before any body joins it to a path. The failure text, or none.
std::optional<std::string> overlong_id(std::string_view command, std::string_view name,
                                       const util::Json& payload);
// The answer of a call whose decoding or body threw: the call's own error, never the process's end.
Answer thrown_answer(std::string_view command, std::string_view what);

// Reads one parameter from the payload; the failure is the whole answer text.
template <class P>
std::optional<std::string> decode(std::string_view command, std::string_view name,
                                  const util::Json& payload, CallContext& ctx,
                                  std::optional<std::remove_cvref_t<P>>& out) {
  using T = std::remove_cvref_t<P>;
  const std::string key = snake_to_camel(name);
  if (payload.is_binary()) {
    return invalid_args(key, command,
                        "command " + std::string(command) + " expected a value for key " + key +
                            " but the IPC call used a bytes payload");
  }
  const util::Json* member = nullptr;
  if (payload.is_object()) {
    auto it = payload.find(key);
    if (it != payload.end()) member = &*it;
  }
  if constexpr (IsOptional<T>::value) {
    if (!member || member->is_null()) {
      out.emplace();
      return std::nullopt;
    }
  } else {
    if (!member) {
      return invalid_args(key, command,
                          "command " + std::string(command) + " missing required key " + key);
    }
  }
  if constexpr (IsChannel<T>::value) {
    const bool ok = member->is_string() &&
                    member->get_ref<const std::string&>().rfind(kChannelPrefix, 0) == 0;
    if (!ok) {
      return "invalid channel value `" + channel_value_text(*member) +
             "`, expected a string in the `" + std::string(kChannelPrefix) + "ID` format";
    }
    out.emplace(member->get<std::string>().substr(kChannelPrefix.size()), ctx.channel_sink);
    return std::nullopt;
  } else {
    T value{};
    if (auto err = Codec<T>::read(*member, value)) return invalid_args(key, command, *err);
    out.emplace(std::move(value));
    return std::nullopt;
  }
}

template <class R>
Answer encode(R&& outcome) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsResult<T>::value) {
    if (!outcome) return Answer{false, util::dump_compact(error_write(outcome.error()))};
    return encode(std::move(*outcome));
  } else if constexpr (std::is_same_v<T, std::string>) {
    // A text answer (a log of up to 100 MiB) is written once at its final size: no tree holding
    // a copy, no growing string holding two.
    std::string out;
    out.reserve(util::json_string_size(outcome));
    if (util::append_json_string(out, outcome) == std::string_view::npos) return Answer{true, std::move(out)};
    return Answer{true, util::dump_compact(to_wire(outcome))};
  } else {
    return Answer{true, util::dump_compact(to_wire(outcome))};
  }
}

template <class P>
void describe_param(TypeCatalog& catalog, std::string_view name, std::vector<ArgumentDesc>& out) {
  using T = std::remove_cvref_t<P>;
  if constexpr (is_app_param<P>) {
    return;
  } else if constexpr (IsChannel<T>::value) {
    out.push_back({std::string(name), channel_of(catalog, Codec<typename IsChannel<T>::Message>::describe(catalog))});
  } else {
    out.push_back({std::string(name), Codec<T>::describe(catalog)});
  }
}

template <class R>
std::optional<TypeDesc> describe_result(TypeCatalog& catalog) {
  if constexpr (std::is_void_v<R>) {
    return std::nullopt;
  } else if constexpr (IsResult<R>::value) {
    return result_of(catalog, Codec<typename IsResult<R>::Value>::describe(catalog),
                     Codec<Error>::describe(catalog));
  } else {
    return Codec<R>::describe(catalog);
  }
}

// Decodes the arguments and runs the body; the answer to send.
template <auto Handler, std::size_t... I>
Answer answer_command(std::string_view command, const std::array<std::string_view, sizeof...(I)>& names,
                      CallContext& ctx, const util::Json& payload, std::index_sequence<I...>) {
  using Traits = FnTraits<decltype(Handler)>;
  using Args = typename Traits::Args;
  (void)command;
  (void)names;
  (void)payload;
  std::tuple<std::optional<std::remove_cvref_t<std::tuple_element_t<I, Args>>>...> values;
  std::optional<std::string> failure;
  // An over-long id is refused first, whatever else the call holds.
  (
      [&] {
        using P = std::tuple_element_t<I, Args>;
        if (failure) return;
        if constexpr (!is_app_param<P>) failure = overlong_id(command, names[I], payload);
      }(),
      ...);
  (
      [&] {
        using P = std::tuple_element_t<I, Args>;
        if (failure) return;
        if constexpr (!is_app_param<P>) {
          failure = decode<P>(command, names[I], payload, ctx, std::get<I>(values));
        }
      }(),
      ...);
  // Every channel ends before the answer goes out, also when the body throws or an argument
  // fails, so the page always lets go of its listeners.
  std::vector<std::shared_ptr<ChannelState>> channels;
  (
      [&] {
        using T = std::remove_cvref_t<std::tuple_element_t<I, Args>>;
        if constexpr (IsChannel<T>::value) {
          if (auto& channel = std::get<I>(values)) channels.push_back(channel->state());
        }
      }(),
      ...);
  struct EndChannels {
    std::vector<std::shared_ptr<ChannelState>>& open;
    ~EndChannels() {
      for (const auto& channel : open) channel->close();
    }
  };
  if (failure) {
    for (const auto& channel : channels) channel->close();
    return Answer{false, util::dump_compact(util::Json(*failure))};
  }
  auto arg = [&ctx, &values]<std::size_t K>() -> decltype(auto) {
    using P = std::tuple_element_t<K, Args>;
    if constexpr (is_app_param<P>) {
      return static_cast<App&>(*ctx.app);
    } else {
      return std::move(*std::get<K>(values));
    }
  };
  using R = typename Traits::Result;
  EndChannels end{channels};
  if constexpr (std::is_void_v<R>) {
    Handler(arg.template operator()<I>()...);
    return Answer{true, "null"};
  } else {
    return encode(Handler(arg.template operator()<I>()...));
  }
}

// Answers the call once. A throw from the arguments or the body becomes the call's error (its
// channels have ended by then), so no command can end the process.
template <auto Handler, std::size_t... I>
void run_command(std::string_view command, const std::array<std::string_view, sizeof...(I)>& names,
                 CallContext& ctx, const util::Json& payload, const Responder& respond,
                 std::index_sequence<I...> seq) {
  Answer answer;
  try {
    answer = answer_command<Handler>(command, names, ctx, payload, seq);
  } catch (const std::exception& e) {
    answer = thrown_answer(command, e.what());
  } catch (...) {
    answer = thrown_answer(command, "an unknown exception");
  }
  respond(std::move(answer));
}

}  // namespace detail

template <auto Handler, std::size_t K>
CommandEntry def_command(std::string_view name, Mode mode, const std::string_view (&params)[K],
                         std::string_view documentation) {
  using Traits = detail::FnTraits<decltype(Handler)>;
  static_assert(K == Traits::arity, "parameter names must match the handler's parameters");
  std::array<std::string_view, K> names;
  for (std::size_t i = 0; i < K; ++i) names[i] = params[i];
  CommandEntry e;
  e.name = std::string(name);
  e.mode = mode;
  e.describe = [name = e.name, mode, names, doc = std::string(documentation)](TypeCatalog& catalog) {
    CommandDesc d;
    d.name = name;
    d.asynchronous = mode != Mode::Sync;
    d.documentation = doc;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (detail::describe_param<std::tuple_element_t<I, typename Traits::Args>>(catalog, names[I], d.arguments), ...);
    }(std::make_index_sequence<K>{});
    d.result = detail::describe_result<typename Traits::Result>(catalog);
    d.fallible = detail::IsResult<typename Traits::Result>::value;
    return d;
  };
  e.run = [name = e.name, names](CallContext& ctx, const util::Json& payload, const Responder& respond) {
    detail::run_command<Handler>(name, names, ctx, payload, respond, std::make_index_sequence<K>{});
  };
  return e;
}

// A command without parameters.
template <auto Handler>
CommandEntry def_command(std::string_view name, Mode mode, std::string_view documentation) {
  using Traits = detail::FnTraits<decltype(Handler)>;
  static_assert(Traits::arity == 0, "parameter names must match the handler's parameters");
  CommandEntry e;
  e.name = std::string(name);
  e.mode = mode;
  e.describe = [name = e.name, mode, doc = std::string(documentation)](TypeCatalog& catalog) {
    CommandDesc d;
    d.name = name;
    d.asynchronous = mode != Mode::Sync;
    d.documentation = doc;
    d.result = detail::describe_result<typename Traits::Result>(catalog);
    d.fallible = detail::IsResult<typename Traits::Result>::value;
    return d;
  };
  e.run = [name = e.name](CallContext& ctx, const util::Json& payload, const Responder& respond) {
    detail::run_command<Handler>(name, {}, ctx, payload, respond, std::make_index_sequence<0>{});
  };
  return e;
}

}  // namespace quarnel::ipc

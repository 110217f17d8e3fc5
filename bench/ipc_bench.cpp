// Cost of answering a call: decoding arguments, running a trivial body and writing the answer,
// and of turning a nested application error into its two JSON forms.
#include <benchmark/benchmark.h>

#include "commands/registry.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"

namespace {

using namespace quarnel;

void BM_DispatchGreet(benchmark::State& state) {
  ipc::CommandRegistry registry;
  commands::register_all(registry);
  ipc::Dispatcher dispatcher(registry, ipc::CallContext{});
  const util::Json payload = util::Json::parse(R"({"name":"Ann","x":1})");
  for (auto _ : state) {
    std::string answer;
    dispatcher.invoke("greet", payload, [&](ipc::Answer a) { answer = std::move(a.json); });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DispatchGreet);

void BM_ErrorWrite(benchmark::State& state) {
  const Error e = error::variants::TransferFailed{
      .cause =
          error::box(error::variants::Network{.url = "https://api.modrinth.com/v2/project/x",
                                              .failure = {error::NetworkFailure::HttpStatus{503}},
                                              .details = "HTTP 503: Service Unavailable"})};
  for (auto _ : state) {
    benchmark::DoNotOptimize(util::dump_compact(error::error_write(e)));
    benchmark::DoNotOptimize(error::error_write_text(e));
    benchmark::DoNotOptimize(e.message());
  }
}
BENCHMARK(BM_ErrorWrite);

}  // namespace

// What one key derivation of the gateway-settings exchange costs, on either side and to anyone
// guessing at a captured exchange, against the PBKDF2-SHA256 with 4096 rounds of the exchange's
// first version and one SHA-256, measured in the same run.
#include <benchmark/benchmark.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gateway/settings_wire.h"

namespace {

using namespace showcast::gateway;

constexpr MacAddress kMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};
constexpr std::string_view kPassword = "Tr0ub4dor&3xQ";

void Argon2id(benchmark::State& state) {
  Nonce client{1};
  const Nonce gateway{2};
  for (auto _ : state) {
    ++client[0];
    benchmark::DoNotOptimize(DeriveSettingsKey(kPassword, kMac, client, gateway));
  }
}

void Pbkdf2Sha256x4096(benchmark::State& state) {
  std::vector<std::uint8_t> salt(60, 7);
  SettingsKey key{};
  for (auto _ : state) {
    ++salt[0];
    pbkdf2_hmac_sha256(kPassword.size(), reinterpret_cast<const std::uint8_t*>(kPassword.data()),
                       4096, salt.size(), salt.data(), key.size(), key.data());
    benchmark::DoNotOptimize(key);
  }
}

void OneSha256(benchmark::State& state) {
  std::vector<std::uint8_t> input(60, 7);
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  for (auto _ : state) {
    ++input[0];
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, input.size(), input.data());
    sha256_digest(&context, sizeof digest, digest);
    benchmark::DoNotOptimize(digest);
  }
}

BENCHMARK(Argon2id)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Pbkdf2Sha256x4096)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(OneSha256)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's wall time per derivation for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) {
        seconds[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const auto& s = collector.seconds;
  if (!s.contains("Argon2id") || !s.contains("Pbkdf2Sha256x4096") || !s.contains("OneSha256")) {
    return 0;
  }
  const double argon = s.at("Argon2id");
  const double pbkdf2 = s.at("Pbkdf2Sha256x4096");
  const double sha = s.at("OneSha256");
  std::printf(
      "\nOne settings key (Argon2id, %llu passes over %zu MiB): %.1f ms, %.1f guesses/s per core "
      "at a captured exchange\n",
      kSettingsKdfPasses, kSettingsKdfMemoryBytes >> 20, argon * 1e3, 1 / argon);
  std::printf("PBKDF2-SHA256 x 4096 (version 1): %.2f ms, %.0f guesses/s per core\n", pbkdf2 * 1e3,
              1 / pbkdf2);
  std::printf("Argon2id costs %.0fx PBKDF2-4096 and %.0fx one SHA-256\n", argon / pbkdf2,
              argon / sha);
  return 0;
}

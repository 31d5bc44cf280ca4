// Throughput of the picture codec (XorDelta, RunEncode) against memcpy of the same buffer and
// against LZ4's fast mode, on synthetic 1024x768 screens in each pixel unit. After the Google
// Benchmark output, prints the medians as a table of throughput ratios and the goals they meet.

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/frame_format.h"
#include "protocol/run_encode.h"
#include "protocol/token_decode.h"
#include "protocol/xor_delta.h"
#include "screen_picture.h"

namespace showcast::bench {
namespace {

using protocol::EncodeResult;
using protocol::PixelUnit;

struct SceneInfo {
  SceneKind kind;
  const char* name;
};

constexpr std::array<SceneInfo, 5> kScenes = {{
    {SceneKind::ZeroDelta, "zero_delta"},
    {SceneKind::SmallChange, "delta_1pct"},
    {SceneKind::WindowChange, "delta_10pct"},
    {SceneKind::FullPicture, "screen"},
    {SceneKind::NewSlide, "new_slide"},
}};

constexpr std::array<PixelUnit, 3> kUnits = {PixelUnit::One, PixelUnit::Two, PixelUnit::Three};

std::uint8_t ColourCodeOf(PixelUnit unit) {
  switch (unit) {
    case PixelUnit::One:
      return static_cast<std::uint8_t>(protocol::ColourCode::Palette8);
    case PixelUnit::Two:
      return static_cast<std::uint8_t>(protocol::ColourCode::Rgb16);
    case PixelUnit::Three:
      return static_cast<std::uint8_t>(protocol::ColourCode::Rgb24);
  }
  return 0;
}

std::string UnitName(PixelUnit unit) {
  return std::to_string(static_cast<int>(unit)) + "B";
}

// One scene packed in one pixel unit. `delta` is what XorDelta makes of current against
// previous, and what RunEncode and LZ4 are given.
struct Case {
  std::string scene;
  PixelUnit unit = PixelUnit::One;
  std::vector<std::uint8_t> previous;
  std::vector<std::uint8_t> current;
  std::vector<std::uint8_t> delta;
  double changedPercent = 0;
  EncodeResult runResult = EncodeResult::NoGain;
  std::uint32_t runBytes = 0;
  int lz4Bytes = 0;

  std::uint32_t Length() const { return static_cast<std::uint32_t>(delta.size()); }
  std::string Label() const { return scene + "/" + UnitName(unit); }
};

// Encodes and compresses once, and decodes both back, so that no figure is taken from a coder
// that gets the picture wrong. Returns an empty string or what went wrong.
std::string MeasureSizes(Case& c) {
  std::vector<std::uint8_t> work = c.delta;
  std::uint32_t length = c.Length();
  protocol::RunEncoder encoder;
  c.runResult = encoder.Encode(work.data(), length, c.unit);
  c.runBytes = length;
  if (c.runResult == EncodeResult::NoGain) {
    if (work != c.delta || length != c.Length()) return "RunEncode changed a NoGain payload";
  } else {
    std::vector<std::uint8_t> decoded(c.delta.size());
    const auto error =
        protocol::DecodeTokens(std::span(work.data(), length), decoded, static_cast<int>(c.unit));
    if (error != protocol::DecodeError::None || decoded != c.delta) {
      return "RunEncode output does not decode to its input";
    }
  }

  const int source = static_cast<int>(c.delta.size());
  std::vector<char> compressed(static_cast<std::size_t>(LZ4_compressBound(source)));
  c.lz4Bytes = LZ4_compress_default(reinterpret_cast<const char*>(c.delta.data()),
                                    compressed.data(), source, LZ4_compressBound(source));
  std::vector<char> restored(c.delta.size());
  if (c.lz4Bytes <= 0 ||
      LZ4_decompress_safe(compressed.data(), restored.data(), c.lz4Bytes, source) != source ||
      std::memcmp(restored.data(), c.delta.data(), c.delta.size()) != 0) {
    return "LZ4 does not round-trip";
  }
  return {};
}

std::vector<Case> BuildCases() {
  std::vector<Case> cases;
  for (const SceneInfo& info : kScenes) {
    const Scene scene = MakeScene(info.kind);
    const double changed = 100.0 * static_cast<double>(scene.current.CountChanged(scene.previous)) /
                           (kScreenWidth * kScreenHeight);
    for (const PixelUnit unit : kUnits) {
      Case c;
      c.scene = info.name;
      c.unit = unit;
      c.previous = scene.previous.Pack(unit);
      c.current = scene.current.Pack(unit);
      c.delta.resize(c.current.size());
      for (std::size_t i = 0; i < c.delta.size(); ++i) {
        c.delta[i] = static_cast<std::uint8_t>(c.current[i] ^ c.previous[i]);
      }
      c.changedPercent = changed;
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

void SetThroughput(benchmark::State& state, const Case& c) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * c.Length());
}

void Memcpy(benchmark::State& state, const Case& c) {
  std::vector<std::uint8_t> target(c.delta.size());
  std::memcpy(target.data(), c.delta.data(), c.delta.size());
  for (auto _ : state) {
    std::memcpy(target.data(), c.delta.data(), c.delta.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  SetThroughput(state, c);
}

// Encoding works in place, so each pass first puts the delta back with the timer paused. That
// copy also leaves the payload in cache, as XorDelta does just before encoding in the client.
void RunEncode(benchmark::State& state, const Case& c) {
  protocol::RunEncoder encoder;
  std::vector<std::uint8_t> payload = c.delta;
  std::uint32_t length = c.Length();
  encoder.Encode(payload.data(), length, c.unit);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(payload.data(), c.delta.data(), c.delta.size());
    length = c.Length();
    state.ResumeTiming();
    const EncodeResult result = encoder.Encode(payload.data(), length, c.unit);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.counters["out_bytes"] = length;
  SetThroughput(state, c);
}

// XorDelta leaves the old picture as the new reference, so passes cycle through three states
// rather than repeat one. Its work does not depend on the bytes, so passes stay comparable
// without a restore; the first pass is checked against the expected delta.
void XorDelta(benchmark::State& state, const Case& c) {
  std::vector<std::uint8_t> data = c.current;
  std::vector<std::uint8_t> reference = c.previous;
  const protocol::DeltaGeometry geometry{kScreenWidth, kScreenHeight, ColourCodeOf(c.unit)};
  if (protocol::XorDelta(data.data(), reference, c.Length(), -1, -1, geometry) != 1 ||
      data != c.delta || reference != c.current) {
    state.SkipWithError("XorDelta did not produce the expected delta");
    return;
  }
  for (auto _ : state) {
    const int result = protocol::XorDelta(data.data(), reference, c.Length(), -1, -1, geometry);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  SetThroughput(state, c);
}

void Lz4(benchmark::State& state, const Case& c) {
  const int source = static_cast<int>(c.delta.size());
  const int capacity = LZ4_compressBound(source);
  std::vector<char> compressed(static_cast<std::size_t>(capacity));
  const auto* input = reinterpret_cast<const char*>(c.delta.data());
  int written = LZ4_compress_default(input, compressed.data(), source, capacity);
  for (auto _ : state) {
    written = LZ4_compress_default(input, compressed.data(), source, capacity);
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  state.counters["out_bytes"] = written;
  SetThroughput(state, c);
}

// What the paused restore in RunEncode adds to each of its passes, measured on its own.
void PauseOverhead(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
  }
}

constexpr const char* kPauseOverheadName = "timer_pause_overhead";

enum class Op { Memcpy, RunEncode, XorDelta, Lz4 };
constexpr std::array<Op, 4> kOps = {Op::Memcpy, Op::RunEncode, Op::XorDelta, Op::Lz4};

const char* OpName(Op op) {
  switch (op) {
    case Op::Memcpy:
      return "memcpy";
    case Op::RunEncode:
      return "RunEncode";
    case Op::XorDelta:
      return "XorDelta";
    case Op::Lz4:
      return "LZ4";
  }
  return "";
}

std::string BenchmarkName(Op op, const Case& c) {
  return std::string(OpName(op)) + "/" + c.Label();
}

// Passes every run on to the console and keeps each benchmark's median CPU time.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  explicit MedianCollector(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) {
        errors_[name] = run.error_message;
        continue;
      }
      const double microseconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = microseconds;
      } else {
        samples_[name].push_back(microseconds);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Google Benchmark's median aggregate, or the median of the single runs when only one
  // repetition was asked for.
  std::optional<double> Median(const std::string& name) const {
    if (const auto found = medians_.find(name); found != medians_.end()) return found->second;
    const auto found = samples_.find(name);
    if (found == samples_.end() || found->second.empty()) return std::nullopt;
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t mid = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  }

  const std::map<std::string, std::string>& Errors() const { return errors_; }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, std::string> errors_;
};

// Median time of one pass of `op`. RunEncode's passes also carry the timer's own pause and
// resume, measured alone in the same run and taken off so that only the encoder remains.
std::optional<double> PassTime(const MedianCollector& medians, const Case& c, Op op) {
  const auto time = medians.Median(BenchmarkName(op, c));
  const auto overhead = medians.Median(kPauseOverheadName);
  if (time && op == Op::RunEncode && overhead) return *time - *overhead;
  return time;
}

// Throughput of `op` relative to `baseline` on the same bytes: baseline time over op time.
std::optional<double> Ratio(const MedianCollector& medians, const Case& c, Op op, Op baseline) {
  const auto opTime = PassTime(medians, c, op);
  const auto baseTime = PassTime(medians, c, baseline);
  if (!opTime || !baseTime || *opTime <= 0) return std::nullopt;
  return *baseTime / *opTime;
}

struct Goal {
  const char* scene;  // nullptr: every scene
  Op op;
  Op baseline;
  double target;
};

constexpr std::array<Goal, 5> kGoals = {{
    {nullptr, Op::XorDelta, Op::Memcpy, 0.5},
    {"zero_delta", Op::RunEncode, Op::Memcpy, 0.5},
    {"delta_1pct", Op::RunEncode, Op::Memcpy, 0.4},
    {"delta_1pct", Op::RunEncode, Op::Lz4, 0.8},
    {"screen", Op::RunEncode, Op::Memcpy, 0.05},
}};

bool Applies(const Goal& goal, const Case& c) {
  return goal.scene == nullptr || c.scene == goal.scene;
}

std::string Cell(std::optional<double> value, const char* format) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

std::string RunBytesCell(const Case& c) {
  if (c.runResult == EncodeResult::NoGain) return "no gain";
  return std::to_string(c.runBytes);
}

void PrintSummary(const std::vector<Case>& cases, const MedianCollector& medians) {
  const auto overhead = medians.Median(kPauseOverheadName);
  std::printf(
      "\nMedians of the repetitions, CPU time per pass in microseconds. Ratios are "
      "throughput ratios\n(baseline time / codec time: higher is faster). RunEncode "
      "excludes the paused restore of its input;\n");
  if (overhead) {
    std::printf("the timer's pause and resume, %.3f us a pass, is taken off its median.\n\n",
                *overhead);
  } else {
    std::printf("the timer's pause and resume was not measured and is included.\n\n");
  }
  std::printf("%-12s %-4s %8s %9s %9s %9s %9s %8s %8s %8s %10s %10s  %s\n", "case", "unit",
              "changed%", "memcpy", "RunEnc", "XorDelta", "LZ4", "RE/mcpy", "XD/mcpy", "RE/LZ4",
              "RE bytes", "LZ4 bytes", "goals");
  int met = 0;
  int missed = 0;
  for (const Case& c : cases) {
    std::string goals;
    int evaluated = 0;
    for (const Goal& goal : kGoals) {
      if (!Applies(goal, c)) continue;
      const auto ratio = Ratio(medians, c, goal.op, goal.baseline);
      if (!ratio) continue;
      ++evaluated;
      if (*ratio >= goal.target) {
        ++met;
      } else {
        ++missed;
        goals += std::string(goals.empty() ? "MISSED " : ",") + OpName(goal.op) + "/" +
                 OpName(goal.baseline);
      }
    }
    std::printf("%-12s %-4s %8.2f %9s %9s %9s %9s %8s %8s %8s %10s %10d  %s\n", c.scene.c_str(),
                UnitName(c.unit).c_str(), c.changedPercent,
                Cell(PassTime(medians, c, Op::Memcpy), "%.1f").c_str(),
                Cell(PassTime(medians, c, Op::RunEncode), "%.1f").c_str(),
                Cell(PassTime(medians, c, Op::XorDelta), "%.1f").c_str(),
                Cell(PassTime(medians, c, Op::Lz4), "%.1f").c_str(),
                Cell(Ratio(medians, c, Op::RunEncode, Op::Memcpy), "%.3f").c_str(),
                Cell(Ratio(medians, c, Op::XorDelta, Op::Memcpy), "%.3f").c_str(),
                Cell(Ratio(medians, c, Op::RunEncode, Op::Lz4), "%.3f").c_str(),
                RunBytesCell(c).c_str(), c.lz4Bytes,
                evaluated == 0 ? "-" : (goals.empty() ? "met" : goals.c_str()));
  }

  std::printf("\n%-30s %-12s %-4s %9s %8s  %s\n", "goal", "case", "unit", "measured", "target",
              "result");
  for (const Goal& goal : kGoals) {
    for (const Case& c : cases) {
      if (!Applies(goal, c)) continue;
      const std::string what = std::string(OpName(goal.op)) + " >= " + Cell(goal.target, "%.2f") +
                               " x " + OpName(goal.baseline);
      const auto ratio = Ratio(medians, c, goal.op, goal.baseline);
      std::printf("%-30s %-12s %-4s %9s %8.2f  %s\n", what.c_str(), c.scene.c_str(),
                  UnitName(c.unit).c_str(), Cell(ratio, "%.3f").c_str(), goal.target,
                  !ratio ? "not run" : (*ratio >= goal.target ? "met" : "MISSED"));
    }
  }
  std::printf("\ngoals met: %d, missed: %d\n", met, missed);

  for (const auto& [name, message] : medians.Errors()) {
    std::printf("error in %s: %s\n", name.c_str(), message.c_str());
  }
}

}  // namespace
}  // namespace showcast::bench

int main(int argc, char** argv) {
  using namespace showcast::bench;

  // Defaults for a shared two-core machine: the benchmarks report CPU time and run their
  // repetitions interleaved, so that other processes' load spreads over every benchmark instead
  // of skewing a few, and a full run stays under a minute. Flags given on the command line come
  // later and win.
  std::vector<char*> args = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string minTime = "--benchmark_min_time=0.1";
  std::string aggregates = "--benchmark_display_aggregates_only=true";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  args.push_back(minTime.data());
  args.push_back(aggregates.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  std::vector<Case> cases = BuildCases();
  for (Case& c : cases) {
    if (const std::string problem = MeasureSizes(c); !problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", c.Label().c_str(), problem.c_str());
      return 1;
    }
  }

  benchmark::RegisterBenchmark(kPauseOverheadName, PauseOverhead)->Unit(benchmark::kMicrosecond);
  for (const Case& c : cases) {
    for (const Op op : kOps) {
      auto* bench = benchmark::RegisterBenchmark(BenchmarkName(op, c).c_str(),
                                                 [op, &c](benchmark::State& state) {
                                                   switch (op) {
                                                     case Op::Memcpy:
                                                       Memcpy(state, c);
                                                       break;
                                                     case Op::RunEncode:
                                                       RunEncode(state, c);
                                                       break;
                                                     case Op::XorDelta:
                                                       XorDelta(state, c);
                                                       break;
                                                     case Op::Lz4:
                                                       Lz4(state, c);
                                                       break;
                                                   }
                                                 });
      bench->Unit(benchmark::kMicrosecond);
    }
  }

  MedianCollector reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(cases, reporter);
  benchmark::Shutdown();
  return 0;
}

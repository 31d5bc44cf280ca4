// krvcodec: runs the picture encoder on a file, or rebuilds the screen from a saved client stream.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gateway/png_file.h"
#include "gateway/saved_stream.h"
#include "gateway/screen_rebuilder.h"
#include "platform/atomic_file.h"
#include "protocol/run_encode.h"

namespace {

using showcast::protocol::DecodeError;

// An empty file gives an empty vector; nullopt means the file could not be opened. Callers have to
// keep the two apart.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Stream buffer iterators copy the bytes raw, where formatted reading would skip whitespace.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A file the user named: replaced whole, or written in place when it is a device or a FIFO.
std::string WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::string error;
  showcast::platform::ReplaceFileAtomically(
      path, {reinterpret_cast<const char*>(data), size},
      {.existing = showcast::platform::ExistingFile::kSpecialInPlace}, error);
  return error;
}

// Returns the exit status so that callers can report and leave in one statement.
int Fail(const std::string& reason) {
  std::cerr << "krvcodec: " << reason << '\n';
  return 1;
}

int Encode(int unit, const std::string& inPath, const std::string& outPath) {
  auto bytes = ReadFile(inPath);
  if (!bytes) return Fail("cannot read " + inPath);
  if (bytes->size() > UINT32_MAX) return Fail(inPath + " is larger than 4 GiB");
  auto length = static_cast<std::uint32_t>(bytes->size());
  showcast::protocol::RunEncoder encoder(std::max<std::uint32_t>(length, 1));
  const auto result =
      encoder.Encode(bytes->data(), length, static_cast<showcast::protocol::PixelUnit>(unit));
  if (const std::string error = WriteFile(outPath, bytes->data(), length); !error.empty()) {
    return Fail(error);
  }
  std::cout << static_cast<int>(result) << '\n';
  return 0;
}

int DecodeStream(const std::string& inPath, int colourCode, const std::string& pngPath,
                 const std::string& rawPath) {
  const auto bytes = ReadFile(inPath);
  if (!bytes) return Fail("cannot read " + inPath);
  showcast::gateway::ScreenRebuilder screen(static_cast<std::uint8_t>(colourCode));
  const auto report = showcast::gateway::ReplayStream(*bytes, screen);
  if (report.error != DecodeError::None) {
    return Fail("malformed stream at byte " + std::to_string(report.errorOffset) + ": " +
                std::string(showcast::protocol::DescribeDecodeError(report.error)));
  }
  if (!screen.HasPicture()) return Fail("stream holds no full picture");
  const std::string pngError =
      showcast::gateway::WritePngFile(pngPath, screen.Width(), screen.Height(), screen.ToRgb());
  if (!pngError.empty()) return Fail(pngError);
  if (!rawPath.empty()) {
    const std::string error = WriteFile(rawPath, screen.Pixels().data(), screen.Pixels().size());
    if (!error.empty()) return Fail(error);
  }
  std::cout << report.frames << " frames, " << report.noData << " no-data, " << report.modeChanges
            << " mode changes; screen " << screen.Width() << "x" << screen.Height()
            << " colour code " << int{screen.ColourCode()} << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Encodes pictures with the stream's run-length tokens and rebuilds saved streams."};
  // Exactly one subcommand must be given, which lets the end of main treat "not encode" as
  // decode-stream.
  app.require_subcommand(1);

  // These variables are bound by reference and filled during the parse. The starting 1 is just a
  // placeholder, as --unit is required.
  int unit = 1;
  std::string encodeIn, encodeOut;
  auto* encode = app.add_subcommand(
      "encode", "Run-length encode IN into OUT; prints the result code 0, 1 or 16.");
  encode->add_option("--unit", unit, "bytes per pixel: 1, 2 or 3")
      ->required()
      ->check(CLI::IsMember({1, 2, 3}));
  encode->add_option("IN", encodeIn, "raw bytes to encode")->required();
  encode->add_option("OUT", encodeOut, "encoded payload, or the input unchanged on 16")->required();

  int colourCode = 0;
  std::string decodeIn, pngOut, rawOut;
  auto* decode = app.add_subcommand(
      "decode-stream", "Rebuild the screen from a saved client stream and write it as PNG.");
  decode->add_option("IN", decodeIn, "client byte stream: frames and control messages")->required();
  decode->add_option("--colour-code", colourCode, "colour code before any info or mode change")
      ->required()
      ->check(CLI::IsMember({4, 8, 16}));
  decode->add_option("--png", pngOut, "PNG file to write")->required();
  decode->add_option("--raw", rawOut, "also write the screen's pixels, bottom row first");

  // On a parse error or --help this macro prints the message and returns from main, so the code
  // below sees complete, checked values.
  CLI11_PARSE(app, argc, argv);
  if (encode->parsed()) return Encode(unit, encodeIn, encodeOut);
  return DecodeStream(decodeIn, colourCode, pngOut, rawOut);
}

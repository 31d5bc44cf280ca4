// showcast-regdump: prints a registry store as a tree, and sets or deletes its values and keys.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_codec.h"
#include "platform/registry_location.h"
#include "platform/registry_store.h"

namespace {

using namespace showcast::platform;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

int Fail(const std::string& message) {
  std::cerr << "showcast-regdump: " << message << "\n";
  return kExitFailed;
}

// Quoted, with quotes, backslashes and bytes outside printable ASCII escaped.
std::string Quoted(const std::vector<std::uint8_t>& bytes, std::size_t length) {
  // The result opens and closes with a quote, so an empty name or text still shows as "" in the
  // listing.
  std::string text = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += static_cast<char>(byte);
    } else {
      // Five chars hold a backslash, an x, two digits and the terminating zero, so byte 7 becomes
      // \x07.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text + "\"";
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  // Without this marker a value with no bytes would leave nothing after its type name.
  if (bytes.empty()) return "(empty)";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    if (!text.empty()) text += ' ';
    text += digits;
  }
  return text;
}

// Picks the form by type and by whether the bytes fit it. A REG_DWORD that does not have exactly 4
// bytes drops through to the hex form, as does each type not handled here.
std::string ShownData(const RegistryValue& value) {
  if (value.type == kRegDword && value.data.size() == 4) {
    // The lowest byte comes first: 2c 01 00 00 is 300 and prints as 300 (0x0000012c).
    const std::uint32_t number = std::uint32_t{value.data[0]} | std::uint32_t{value.data[1]} << 8 |
                                 std::uint32_t{value.data[2]} << 16 |
                                 std::uint32_t{value.data[3]} << 24;
    char text[32];
    std::snprintf(text, sizeof text, "%u (0x%08x)", number, number);
    return text;
  }
  if (value.type == kRegSz || value.type == kRegExpandSz) {
    // Just one final zero counts as the terminator. The bytes of "a" followed by two zeros print
    // as "a\x00", and empty string data prints as "" (no terminator), so differences in the stored
    // bytes stay visible.
    const bool terminated = !value.data.empty() && value.data.back() == 0;
    const std::string text = Quoted(value.data, value.data.size() - (terminated ? 1 : 0));
    return terminated ? text : text + " (no terminator)";
  }
  return HexBytes(value.data);
}

// Prints the key's name, then its values, then each subkey's whole subtree, indented two spaces a
// level. `path` is the full path the store is asked with, while `name` is just the last part,
// which is what gets shown.
void PrintKey(RegistryStore& store, const std::string& path, const std::string& name,
              std::size_t depth) {
  const std::string indent(depth * 2, ' ');
  std::cout << indent << name << "\n";
  // The index runs up from 0 until the store returns nothing, so no count is needed beforehand.
  for (std::size_t i = 0; const auto value = store.ValueAt(path, i); ++i) {
    const std::vector<std::uint8_t> nameBytes(value->name.begin(), value->name.end());
    // An empty name marks the key's default value and prints as a bare @. A value really named @
    // goes through Quoted and prints as "@", so the two can be told apart.
    std::cout << indent << "  " << (value->name.empty() ? "@" : Quoted(nameBytes, nameBytes.size()))
              << " = " << RegistryTypeName(value->type) << " " << ShownData(*value) << "\n";
  }
  for (std::size_t i = 0; const auto sub = store.SubKeyAt(path, i); ++i) {
    PrintKey(store, path + "\\" + *sub, *sub, depth + 1);
  }
}

// Turns decimal or 0x-prefixed text into the four bytes of a REG_DWORD. A minus sign is refused
// because from_chars does not accept one for an unsigned type.
std::optional<std::vector<std::uint8_t>> ParseDword(const std::string& text) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  std::uint64_t number = 0;
  const auto [end, failure] = std::from_chars(first, last, number, hex ? 16 : 10);
  // The first test catches "" and a bare "0x", the third catches leftovers as in "12x", and the
  // last catches numbers such as 4294967296 that fit 64 bits but not 32.
  if (first == last || failure != std::errc() || end != last || number > 0xffffffffu) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  // Lowest byte first, the order ShownData reads: 300 becomes 2c 01 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(number >> shift));
  return bytes;
}

// Pairs of hex digits, which may be separated by spaces.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
  std::string digits;
  // Spaces are dropped wherever they stand, so "0 1ab" reads as 01 ab. Empty text succeeds with no
  // bytes, which is how empty REG_BINARY data is given.
  for (const char c : text) {
    if (c != ' ') digits += c;
  }
  std::vector<std::uint8_t> bytes;
  if (digits.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    std::uint8_t byte = 0;
    const char* end = digits.data() + i + 2;
    const auto [stop, failure] = std::from_chars(digits.data() + i, end, byte, 16);
    // The second test is needed for a pair like "1g", where from_chars succeeds after one digit
    // and stops short of the end.
    if (failure != std::errc() || stop != end) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

struct SetRequest {
  std::string key;
  std::string name;
  std::string typeName;
  std::string value;
  bool noTerminator = false;
};

// Turns the request's text into bytes for its type and hands them to the store. The checks here
// all come before SetValue, so a request they refuse changes nothing.
int Set(RegistryStore& store, const SetRequest& request) {
  const std::optional<std::uint32_t> type = RegistryTypeFromName(request.typeName);
  if (!type) {
    return Fail("unknown type " + request.typeName +
                ": use REG_SZ, REG_EXPAND_SZ, REG_BINARY or REG_DWORD");
  }
  if (request.noTerminator && *type != kRegSz && *type != kRegExpandSz) {
    return Fail("--no-terminator is for REG_SZ and REG_EXPAND_SZ values");
  }
  std::optional<std::vector<std::uint8_t>> data;
  if (*type == kRegDword) {
    data = ParseDword(request.value);
    if (!data) return Fail("a REG_DWORD is a number from 0 to 4294967295 (or 0x0 to 0xffffffff)");
  } else if (*type == kRegBinary) {
    data = ParseHex(request.value);
    if (!data) return Fail("REG_BINARY data is pairs of hex digits, such as \"01 ab ff\"");
  } else {
    // Text is taken byte for byte: "ab" is stored as 61 62 00, or as 61 62 with the flag.
    data.emplace(request.value.begin(), request.value.end());
    if (!request.noTerminator) data->push_back(0);
  }
  if (!store.SetValue(request.key, request.name, *type, *data)) return Fail(store.LastError());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Prints a registry store as a tree of keys and typed values, or changes it."};
  std::string file;
  app.add_option(
      "file", file,
      "the store's file; default: the one the card libraries use ($SHOWCAST_REGISTRY, "
      "else the registryFile of the world $SHOWCAST_WORLD, else "
      "$XDG_STATE_HOME/showcast/registry.json or ~/.local/state/showcast/registry.json)");

  // The options hold references to these fields and fill them during parsing, so the request has
  // to live until then.
  SetRequest request;
  auto* set = app.add_subcommand("set", "Store a value, creating missing keys.");
  set->add_option("key", request.key, "the key path, such as HKEY_LOCAL_MACHINE\\Software")
      ->required();
  set->add_option("name", request.name, "the value's name; \"\" for the key's default value")
      ->required();
  set->add_option("type", request.typeName, "REG_SZ, REG_EXPAND_SZ, REG_BINARY or REG_DWORD")
      ->required();
  set->add_option("value", request.value,
                  "text for REG_SZ and REG_EXPAND_SZ, a number for REG_DWORD, hex for REG_BINARY")
      ->required();
  set->add_flag("--no-terminator", request.noTerminator, "store text without its terminating zero");

  // Both delete commands write to these two variables, which works because at most one subcommand
  // is accepted per run.
  std::string key;
  std::string name;
  auto* deleteValue = app.add_subcommand("delete-value", "Remove a value.");
  deleteValue->add_option("key", key, "the key path")->required();
  deleteValue->add_option("name", name, "the value's name")->required();
  auto* deleteKey = app.add_subcommand("delete-key", "Remove a key with everything below it.");
  deleteKey->add_option("key", key, "the key path")->required();
  // Zero is allowed because running without a subcommand means printing.
  app.require_subcommand(0, 1);

  // The macro returns from main on a parse error or a help request, so the code below sees
  // complete arguments.
  CLI11_PARSE(app, argc, argv);
  if (file.empty()) {
    std::string error;
    const auto choice = ChooseRegistryFile(error);
    if (!choice) return Fail(error);
    file = choice->path;
  }
  const bool printing = !set->parsed() && !deleteValue->parsed() && !deleteKey->parsed();
  // Just printing insists on an existing file; for the other commands a missing one is left to
  // Open.
  if (printing && !std::filesystem::exists(file)) return Fail(file + ": no such file");

  std::string error;
  const std::unique_ptr<RegistryStore> store = RegistryStore::Open(file, error);
  if (!store) return Fail(error);
  if (set->parsed()) return Set(*store, request);
  if (deleteValue->parsed()) {
    return store->DeleteValue(key, name) ? kExitOk : Fail(store->LastError());
  }
  if (deleteKey->parsed()) return store->DeleteKey(key) ? kExitOk : Fail(store->LastError());
  // A root's path is its own name, so the same text serves as both arguments.
  PrintKey(*store, std::string(kHkeyLocalMachine), std::string(kHkeyLocalMachine), 0);
  PrintKey(*store, std::string(kHkeyDynData), std::string(kHkeyDynData), 0);
  return kExitOk;
}

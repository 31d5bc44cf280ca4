/*
 * Converts a hive to JSON text and back. Encoding walks the tree from the roots down and picks one
 * form per value: a number, plain text or hex. Decoding parses the text, checks the format name
 * and version, then lets a Decoder rebuild each root recursively, refusing whatever breaks the
 * tree's rules on names, depth and duplicates. The forms written by EncodeValue and read by
 * Decoder::Value have to change together.
 */
#include "platform/registry_codec.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace showcast::platform {
namespace {

using Json = nlohmann::ordered_json;

// EncodeHive writes both of these and DecodeHive demands both, so changing either makes existing
// files unreadable.
constexpr std::string_view kFormatName = "showcast-registry";
constexpr int kFormatVersion = 1;

struct TypeName {
  std::uint32_t type;
  std::string_view name;
};
// Both name lookups scan this table, so a type's number and its name in files are paired here
// alone.
constexpr std::array<TypeName, 4> kTypeNames{{{kRegSz, "REG_SZ"},
                                              {kRegExpandSz, "REG_EXPAND_SZ"},
                                              {kRegBinary, "REG_BINARY"},
                                              {kRegDword, "REG_DWORD"}}};

bool IsStringType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz;
}

// Plain ASCII without zeros, apart from one final terminator, can be written as JSON text
// and read back as the same bytes.
bool IsPlainText(const std::vector<std::uint8_t>& data) {
  // Just one trailing zero is set aside. The bytes 61 00 00 still hold a zero after that and go to
  // hex, while empty data passes as plain text.
  const std::size_t length = !data.empty() && data.back() == 0 ? data.size() - 1 : data.size();
  return std::all_of(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length),
                     [](std::uint8_t byte) { return byte != 0 && byte < 0x80; });
}

std::string ToHex(const std::vector<std::uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : data) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

// Gives 0 to 15, or -1 for a character that is not a hex digit, which FromHex takes as failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "ab" gives 10 * 16 + 11 = 171.
    data.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return data;
}

// Writes the name, the type and exactly one of dword, text or hex, which is what Decoder::Value
// insists on. Hex takes whatever the two readable forms cannot carry exactly.
Json EncodeValue(const RegistryValue& value) {
  Json json;
  json["name"] = value.name;
  json["type"] = RegistryTypeName(value.type);
  if (value.type == kRegDword && value.data.size() == 4) {
    // The lowest byte comes first, so 2c 01 00 00 is written as 300.
    json["dword"] = std::uint32_t{value.data[0]} | std::uint32_t{value.data[1]} << 8 |
                    std::uint32_t{value.data[2]} << 16 | std::uint32_t{value.data[3]} << 24;
  } else if (IsStringType(value.type) && IsPlainText(value.data)) {
    // The terminator is kept as a flag instead of in the text: 61 62 00 becomes "ab" with
    // terminated true. The flag also separates empty data (false) from a lone zero byte (true),
    // since both have the text "".
    const bool terminated = !value.data.empty() && value.data.back() == 0;
    json["text"] = std::string(value.data.begin(), value.data.end() - (terminated ? 1 : 0));
    json["terminated"] = terminated;
  } else {
    json["hex"] = ToHex(value.data);
  }
  return json;
}

// Empty lists are left out, and Decoder::Key reads a missing list as an empty one. Subkeys are
// encoded by recursion, in their stored order.
Json EncodeKey(const RegistryKey& key) {
  Json json;
  json["name"] = key.name;
  if (!key.values.empty()) {
    json["values"] = Json::array();
    for (const RegistryValue& value : key.values) json["values"].push_back(EncodeValue(value));
  }
  if (!key.subkeys.empty()) {
    json["keys"] = Json::array();
    for (const RegistryKey& sub : key.subkeys) json["keys"].push_back(EncodeKey(sub));
  }
  return json;
}

// Reading stops at the first fault found; `where` names the key or value it is in.
class Decoder {
 public:
  const std::string& Error() const { return error_; }

  // Fills `key` from the JSON and calls itself for subkeys, with `depth` 0 for a root. On false
  // the key may be partly filled and should be dropped.
  bool Key(const Json& json, RegistryKey& key, std::size_t depth, const std::string& where) {
    if (!json.is_object() || !json.contains("name") || !json["name"].is_string()) {
      return Fail(where + ": a key without a name");
    }
    key.name = json["name"].get<std::string>();
    // `where` is empty just for a root, so messages show the full path without a leading
    // backslash.
    const std::string path = where.empty() ? key.name : where + "\\" + key.name;
    // A backslash separates names in a path, so a key whose own name held one could not be reached
    // by SplitKeyPath's names.
    if (key.name.empty() || key.name.find('\\') != std::string::npos) {
      return Fail(path + ": not a key name");
    }
    // Depths 0 to 511 pass, which matches the 512 names SplitKeyPath accepts. The test comes
    // before the subkeys are read, so it also bounds this recursion.
    if (depth >= kMaxKeyDepth) return Fail(path + ": keys nested too deep");
    if (json.contains("values")) {
      if (!json["values"].is_array()) return Fail(path + ": values is not a list");
      for (const Json& item : json["values"]) {
        RegistryValue value;
        if (!Value(item, value, path)) return false;
        // Names compare without regard to ASCII case, so "Path" and "PATH" clash. Lookups return
        // the first match, and a second one would never be found.
        if (FindValue(key, value.name) != nullptr) {
          return Fail(path + ": value \"" + value.name + "\" appears twice");
        }
        key.values.push_back(std::move(value));
      }
    }
    if (json.contains("keys")) {
      if (!json["keys"].is_array()) return Fail(path + ": keys is not a list");
      for (const Json& item : json["keys"]) {
        RegistryKey sub;
        if (!Key(item, sub, depth + 1, path)) return false;
        if (FindSubKey(key, sub.name) != nullptr) {
          return Fail(path + ": key \"" + sub.name + "\" appears twice");
        }
        key.subkeys.push_back(std::move(sub));
      }
    }
    return true;
  }

 private:
  // Returns false so that callers can record the message and leave in one statement.
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool Value(const Json& json, RegistryValue& value, const std::string& keyPath) {
    if (!json.is_object() || !json.contains("name") || !json["name"].is_string()) {
      return Fail(keyPath + ": a value without a name");
    }
    value.name = json["name"].get<std::string>();
    const std::string where = keyPath + ": value \"" + value.name + "\"";
    // A missing type and one that is not a string end in the same error as an unknown name.
    const auto type = json.contains("type") && json["type"].is_string()
                          ? RegistryTypeFromName(json["type"].get<std::string>())
                          : std::nullopt;
    if (!type) return Fail(where + ": unknown type");
    value.type = *type;
    // None or several forms are refused, so there is never a question of which one holds the
    // bytes.
    const int forms = static_cast<int>(json.contains("hex")) +
                      static_cast<int>(json.contains("text")) +
                      static_cast<int>(json.contains("dword"));
    if (forms != 1) return Fail(where + ": needs exactly one of hex, text or dword");
    if (json.contains("hex")) {
      const auto data =
          json["hex"].is_string() ? FromHex(json["hex"].get<std::string>()) : std::nullopt;
      if (!data) return Fail(where + ": hex is not pairs of hex digits");
      value.data = *data;
    } else if (json.contains("text")) {
      if (!IsStringType(value.type) || !json["text"].is_string()) {
        return Fail(where + ": text is for REG_SZ and REG_EXPAND_SZ strings");
      }
      if (!json.contains("terminated") || !json["terminated"].is_boolean()) {
        return Fail(where + ": text needs terminated true or false");
      }
      const std::string text = json["text"].get<std::string>();
      value.data.assign(text.begin(), text.end());
      // Puts back the zero that EncodeValue took off.
      if (json["terminated"].get<bool>()) value.data.push_back(0);
    } else {
      const Json& number = json["dword"];
      // The unsigned test refuses -1 and 1.5 before the number is read. Reading it as 64 bits lets
      // 4294967296 be seen as too large instead of being cut to 0.
      if (value.type != kRegDword || !number.is_number_unsigned() ||
          number.get<std::uint64_t>() > 0xffffffffu) {
        return Fail(where + ": dword is for REG_DWORD numbers from 0 to 4294967295");
      }
      const auto dword = number.get<std::uint32_t>();
      // Lowest byte first, undoing EncodeValue: 300 becomes 2c 01 00 00.
      value.data = {static_cast<std::uint8_t>(dword), static_cast<std::uint8_t>(dword >> 8),
                    static_cast<std::uint8_t>(dword >> 16), static_cast<std::uint8_t>(dword >> 24)};
    }
    // This matters for the hex form, where "2c01" is valid hex but just two bytes; the dword form
    // has 4 by construction.
    if (value.type == kRegDword && value.data.size() != 4) {
      return Fail(where + ": a REG_DWORD has 4 bytes");
    }
    return true;
  }

  std::string error_;
};

}  // namespace

std::string_view RegistryTypeName(std::uint32_t type) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  return {};
}

std::optional<std::uint32_t> RegistryTypeFromName(std::string_view name) {
  for (const TypeName& entry : kTypeNames) {
    if (RegistryNamesEqual(entry.name, name)) return entry.type;
  }
  return std::nullopt;
}

std::optional<std::string> EncodeHive(const RegistryHive& hive, std::string& error) {
  Json json;
  json["format"] = kFormatName;
  json["version"] = kFormatVersion;
  json["roots"] = Json::array();
  for (const RegistryKey& root : hive.Roots()) json["roots"].push_back(EncodeKey(root));
  // Invalid UTF-8 shows up when dump writes the strings, not when they are put in. Value data
  // cannot cause it, being written as ASCII text, hex or a number, which is why the message speaks
  // of names.
  try {
    return json.dump(2) + "\n";
  } catch (const Json::exception&) {
    error = "a key or value name is not valid UTF-8";
    return std::nullopt;
  }
}

bool DecodeHive(std::string_view text, RegistryHive& hive, std::string& error) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::exception& e) {
    error = e.what();
    return false;
  }
  if (!json.is_object() || !json.contains("format") || !json["format"].is_string() ||
      json["format"].get<std::string>() != kFormatName) {
    error = "no \"format\": \"showcast-registry\"";
    return false;
  }
  if (!json.contains("version") || !json["version"].is_number_integer() ||
      json["version"].get<int>() != kFormatVersion) {
    error = "version is not 1";
    return false;
  }
  // With no roots member this is a null value, which the list test below then refuses.
  const Json& roots = json.contains("roots") ? json["roots"] : Json();
  if (!roots.is_array() || roots.size() != hive.Roots().size()) {
    error = "roots is not a list of HKEY_LOCAL_MACHINE and HKEY_DYN_DATA";
    return false;
  }
  Decoder decoder;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    RegistryKey root;
    if (!decoder.Key(roots[i], root, 0, "")) {
      error = decoder.Error();
      return false;
    }
    // An exact comparison, unlike key lookups: each root needs the spelling and position it has in
    // the hive passed in.
    if (root.name != hive.Roots()[i].name) {
      error = "the roots must be HKEY_LOCAL_MACHINE then HKEY_DYN_DATA, not " + root.name;
      return false;
    }
    // Each root is replaced as soon as it passes. If the second one fails, the hive already holds
    // the first from the text, so use the hive only when the result is true.
    hive.Roots()[i] = std::move(root);
  }
  return true;
}

}  // namespace showcast::platform

/*
 * Runs the registry dump tool as a separate process and checks its exit code, its printed text and
 * what it leaves in the file. Regdump puts the tool's path and the test's file before the
 * arguments and hands the line to RunCommand, which goes through a shell. Stored then opens the
 * same file with the library, so a value is checked without relying on the tool's own printing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry_store.h"

namespace {

using namespace showcast::platform;
namespace fs = std::filesystem;

struct ToolRun {
  int exitCode;
  std::string out;
};

// Runs a command line built from our own arguments only, never from outside text.
ToolRun RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // pclose waits for the command and returns a wait status, which has to be unpacked before it is
  // an exit code.
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class RegdumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which
    // afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "regdump-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    file_ = directory_ / "registry.json";
  }
  void TearDown() override { fs::remove_all(directory_); }

  // The tool on this test's file; `args` are single-quoted by the caller where needed.
  ToolRun Regdump(const std::string& args) {
    return RunCommand(std::string(SHOWCAST_REGDUMP_PATH) + " " + file_.string() + " " + args);
  }

  // Gives nothing both when the file cannot be opened and when the value is missing.
  std::optional<RegistryValue> Stored(const std::string& keyPath, const std::string& name) {
    std::string error;
    auto store = RegistryStore::Open(file_.string(), error);
    return store ? store->GetValue(keyPath, name) : std::nullopt;
  }

  fs::path directory_;
  fs::path file_;
};

using Bytes = std::vector<std::uint8_t>;

TEST_F(RegdumpTest, SetStoresEachTypeAsGivenAndThePrintShowsIt) {
  // The single quotes are part of the string: they keep the shell from treating the backslashes as
  // escapes.
  const std::string key = "'HKEY_LOCAL_MACHINE\\Software\\Vendor'";
  ASSERT_EQ(Regdump("set " + key + " Desc REG_SZ 'Prism \"II\"'").exitCode, 0);
  // The type name is accepted in lower case, and the option drops the zero byte that REG_SZ data
  // otherwise ends with.
  ASSERT_EQ(Regdump("set " + key + " Raw reg_sz abc --no-terminator").exitCode, 0);
  ASSERT_EQ(Regdump("set " + key + " Path REG_EXPAND_SZ '%SystemRoot%\\inf'").exitCode, 0);
  ASSERT_EQ(Regdump("set " + key + " Channel REG_DWORD 11").exitCode, 0);
  ASSERT_EQ(Regdump("set " + key + " Mask REG_DWORD 0xFFFF0000").exitCode, 0);
  ASSERT_EQ(Regdump("set " + key + " Mac REG_BINARY '00 60 b3 0a ff'").exitCode, 0);
  ASSERT_EQ(Regdump("set " + key + " None REG_BINARY ''").exitCode, 0);
  ASSERT_EQ(Regdump("set 'HKEY_DYN_DATA\\Config Manager' '' REG_SZ d").exitCode, 0);

  EXPECT_EQ(Stored("HKEY_LOCAL_MACHINE\\Software\\Vendor", "Raw")->data, (Bytes{'a', 'b', 'c'}));
  // A DWORD is stored as four bytes, lowest first, so 11 becomes 0b 00 00 00.
  EXPECT_EQ(Stored("HKEY_LOCAL_MACHINE\\Software\\Vendor", "Channel")->data, (Bytes{11, 0, 0, 0}));
  EXPECT_EQ(Stored("HKEY_LOCAL_MACHINE\\Software\\Vendor", "Mac")->data,
            (Bytes{0x00, 0x60, 0xb3, 0x0a, 0xff}));
  EXPECT_EQ(Stored("HKEY_DYN_DATA\\Config Manager", "")->data, (Bytes{'d', 0}));

  const ToolRun print = Regdump("");
  ASSERT_EQ(print.exitCode, 0) << print.out;
  // Keys are indented two spaces per level and values appear in the order they were set. Quotes
  // and backslashes inside strings are escaped, and a DWORD is shown in both bases: 0xFFFF0000 is
  // 4294901760.
  EXPECT_EQ(print.out,
            "HKEY_LOCAL_MACHINE\n"
            "  Software\n"
            "    Vendor\n"
            "      \"Desc\" = REG_SZ \"Prism \\\"II\\\"\"\n"
            "      \"Raw\" = REG_SZ \"abc\" (no terminator)\n"
            "      \"Path\" = REG_EXPAND_SZ \"%SystemRoot%\\\\inf\"\n"
            "      \"Channel\" = REG_DWORD 11 (0x0000000b)\n"
            "      \"Mask\" = REG_DWORD 4294901760 (0xffff0000)\n"
            "      \"Mac\" = REG_BINARY 00 60 b3 0a ff\n"
            "      \"None\" = REG_BINARY (empty)\n"
            "HKEY_DYN_DATA\n"
            "  Config Manager\n"
            "    @ = REG_SZ \"d\"\n");
}

TEST_F(RegdumpTest, DeletesValuesAndKeys) {
  const std::string key = "'HKEY_LOCAL_MACHINE\\Software\\Vendor'";
  ASSERT_EQ(Regdump("set " + key + " Keep REG_DWORD 1").exitCode, 0);
  ASSERT_EQ(Regdump("set " + key + " Drop REG_DWORD 2").exitCode, 0);
  // Cuts off the closing quote, appends the subkey and closes the quote again, so the shell still
  // sees one argument.
  ASSERT_EQ(
      Regdump("set " + key.substr(0, key.size() - 1) + "\\Card\\0000' X REG_DWORD 3").exitCode, 0);

  // The value was stored as Drop; deleting it as drop shows that names match without regard to
  // case.
  EXPECT_EQ(Regdump("delete-value " + key + " drop").exitCode, 0);
  EXPECT_FALSE(Stored("HKEY_LOCAL_MACHINE\\Software\\Vendor", "Drop"));
  EXPECT_TRUE(Stored("HKEY_LOCAL_MACHINE\\Software\\Vendor", "Keep"));

  // Card still holds the subkey 0000, so this deletes a whole subtree.
  EXPECT_EQ(Regdump("delete-key 'HKEY_LOCAL_MACHINE\\Software\\Vendor\\Card'").exitCode, 0);
  const ToolRun print = Regdump("");
  EXPECT_EQ(print.out.find("Card"), std::string::npos) << print.out;
  EXPECT_NE(print.out.find("\"Keep\" = REG_DWORD 1"), std::string::npos) << print.out;
}

TEST_F(RegdumpTest, BadInputFailsWithAReasonAndChangesNothing) {
  ASSERT_EQ(Regdump("set 'HKEY_LOCAL_MACHINE\\Software' Keep REG_DWORD 1").exitCode, 0);
  const std::string key = "'HKEY_LOCAL_MACHINE\\Software'";
  // Each case pairs arguments with a fragment the error text must contain. 4294967296 is one more
  // than a DWORD can hold, and the -- keeps -1 from being read as an option.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"set " + key + " v REG_QWORD 1", "unknown type"},
      {"set " + key + " v REG_DWORD 12x", "REG_DWORD"},
      {"set " + key + " v REG_DWORD 4294967296", "REG_DWORD"},
      {"set " + key + " v REG_DWORD -- -1", "REG_DWORD"},
      {"set " + key + " v REG_BINARY abc", "hex"},
      {"set " + key + " v REG_BINARY 0g", "hex"},
      {"set " + key + " v REG_DWORD 1 --no-terminator", "--no-terminator"},
      {"set 'HKEY_CURRENT_USER\\Software' v REG_SZ x", "not a key below"},
      {"delete-value " + key + " Missing", "no value"},
      {"delete-key 'HKEY_LOCAL_MACHINE\\Missing'", "no key"},
      {"delete-key HKEY_LOCAL_MACHINE", "root"},
      {"set " + key + " v", "required"},
  };
  // Taken after Keep was stored, so the comparison at the end is against a file with real content.
  const std::string before = [&] {
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  for (const auto& [args, reason] : cases) {
    const ToolRun run = Regdump(args);
    EXPECT_NE(run.exitCode, 0) << args;
    // The reason is checked as well as the exit code, so a command that fails for some other cause
    // is noticed.
    EXPECT_NE(run.out.find(reason), std::string::npos) << args << " said: " << run.out;
  }
  std::ifstream in(file_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST_F(RegdumpTest, PrintingAMissingOrDamagedFileFails) {
  // Nothing has been set yet, so the file does not exist; printing reports that instead of showing
  // an empty registry.
  const ToolRun missing = Regdump("");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.out.find("no such file"), std::string::npos) << missing.out;

  // The JSON breaks off in the middle of a member name. The temporary stream closes at the end of
  // the statement, so the text is on disk before the tool starts.
  std::ofstream(file_) << "{\"format\": \"showcast-registry\", \"version\": 1, \"ro";
  const ToolRun damaged = Regdump("");
  EXPECT_NE(damaged.exitCode, 0);
  EXPECT_NE(damaged.out.find("not a registry store"), std::string::npos) << damaged.out;
}

}  // namespace

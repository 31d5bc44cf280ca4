/*
 * Exercises a registry kept in a single JSON file: tests write keys and values through one store
 * and read them back through the same store, a second one or a reopened one. The fixture gives
 * each test its own path, and its helpers open the store and list names by index. Later tests
 * disturb the file itself with competing processes, a killed writer, a leftover temporary file and
 * damaged content, then check what a store still reports. Throughout, a successful change must
 * already be in the file when the call returns.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace showcast::platform;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kVendor = "HKEY_LOCAL_MACHINE\\Software\\Vendor";

// The terminator is a choice because the store must keep string data with and without the trailing
// zero apart.
Bytes Text(std::string_view text, bool terminated) {
  Bytes bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}

// Lowest byte first, as DWORD data is laid out: 0x12345678 becomes 78 56 34 12.
Bytes Dword(std::uint32_t number) {
  return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

// Binary mode and stream-buffer iterators keep every byte, whitespace included, so two reads can
// be compared exactly.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The temporary stream is closed when the statement ends, so a store
// opened next sees the full text.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each test gets its own directory and file, so that stores never share state by accident.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "registry-XXXXXX").string();
    // mkdtemp writes the unique name into the string itself, so the path is taken from pattern
    // only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    file_ = directory_ / "registry.json";
  }
  void TearDown() override { fs::remove_all(directory_); }

  // A failed open is recorded with its reason but does not stop the test; the caller then gets
  // null.
  std::unique_ptr<RegistryStore> OpenStore() {
    std::string error;
    auto store = RegistryStore::Open(file_.string(), error);
    EXPECT_NE(store, nullptr) << error;
    return store;
  }

  // The number of names found so far is also the next index to ask for, so the walk ends at the
  // first index without a key. This relies on indexes running from 0 without gaps.
  std::vector<std::string> SubKeys(RegistryStore& store, std::string_view keyPath) {
    std::vector<std::string> names;
    while (auto name = store.SubKeyAt(keyPath, names.size())) names.push_back(*name);
    return names;
  }

  // Walks values in the same way as SubKeys walks keys, and likewise yields an empty list for a
  // missing key.
  std::vector<std::string> ValueNames(RegistryStore& store, std::string_view keyPath) {
    std::vector<std::string> names;
    while (auto value = store.ValueAt(keyPath, names.size())) names.push_back(value->name);
    return names;
  }

  fs::path directory_;
  fs::path file_;
};

struct TypedCase {
  // Serves as the value's name in the store as well as the label in failure messages.
  const char* label;
  std::uint32_t type;
  Bytes data;
};

TEST_F(RegistryStoreTest, ValuesReadBackWithTheirTypeAndExactBytesBeforeAndAfterReopening) {
  const std::vector<TypedCase> cases = {
      {"sz terminated", kRegSz, Text("Prism II", true)},
      {"sz without terminator", kRegSz, Text("Prism II", false)},
      {"sz empty", kRegSz, {}},
      {"sz only a terminator", kRegSz, {0}},
      {"sz with a zero inside", kRegSz, {'a', 0, 'b', 0}},
      {"sz with non-ASCII bytes", kRegSz, {'c', 0xe9, 0xff, 0}},
      {"expand sz", kRegExpandSz, Text("%SystemRoot%\\system32", true)},
      {"expand sz without terminator", kRegExpandSz, Text("%TEMP%", false)},
      {"dword", kRegDword, Dword(0x12345678)},
      {"dword max", kRegDword, Dword(0xffffffff)},
      {"binary", kRegBinary, {0x00, 0x01, 0x7f, 0x80, 0xff}},
      {"binary empty", kRegBinary, {}},
  };
  {
    // The inner scope destroys this store before the file is opened again, so the second round of
    // checks can draw only on what was saved.
    auto store = OpenStore();
    for (const TypedCase& c : cases) {
      ASSERT_TRUE(store->SetValue(kVendor, c.label, c.type, c.data)) << c.label;
      // Read back at once, so a fault in storing can be told from a fault in saving or loading.
      const auto same = store->GetValue(kVendor, c.label);
      ASSERT_TRUE(same) << c.label;
      EXPECT_EQ(same->type, c.type) << c.label;
      // The bytes are compared whole: a terminator must be neither added nor dropped, and a zero
      // in the middle must not end the data.
      EXPECT_EQ(same->data, c.data) << c.label;
    }
  }
  auto reopened = OpenStore();
  for (const TypedCase& c : cases) {
    const auto value = reopened->GetValue(kVendor, c.label);
    ASSERT_TRUE(value) << c.label;
    EXPECT_EQ(value->name, c.label);
    EXPECT_EQ(value->type, c.type) << c.label;
    EXPECT_EQ(value->data, c.data) << c.label;
  }
  // A person can read and edit plain strings in the file.
  EXPECT_NE(ReadText(file_).find("\"Prism II\""), std::string::npos);
}

TEST_F(RegistryStoreTest, RefusesBadTypesLengthsAndPathsWithoutWritingAnything) {
  auto store = OpenStore();
  struct Refused {
    const char* label;
    std::string keyPath;
    std::uint32_t type;
    Bytes data;
  };
  const std::string vendor(kVendor);
  // The first five cases have a good path and a bad type or length; the others have valid data and
  // a bad path. HKEY_LOCAL_MACHINEX shows that a root must match as a whole name and not as a
  // prefix.
  const std::vector<Refused> cases = {
      {"dword of 3 bytes", vendor, kRegDword, {1, 2, 3}},
      {"dword of 5 bytes", vendor, kRegDword, {1, 2, 3, 4, 5}},
      {"dword empty", vendor, kRegDword, {}},
      {"type 0", vendor, 0, {1}},
      {"multi sz (7)", vendor, 7, {0, 0}},
      {"other root", "HKEY_CURRENT_USER\\Software", kRegSz, {0}},
      {"no root", "Software\\Vendor", kRegSz, {0}},
      {"root prefix only", "HKEY_LOCAL_MACHINEX\\Software", kRegSz, {0}},
      {"empty path", "", kRegSz, {0}},
      {"leading backslash", "\\HKEY_LOCAL_MACHINE\\Software", kRegSz, {0}},
      {"double backslash", "HKEY_LOCAL_MACHINE\\\\Software", kRegSz, {0}},
      {"trailing backslash", "HKEY_LOCAL_MACHINE\\Software\\", kRegSz, {0}},
  };
  for (const Refused& c : cases) {
    EXPECT_FALSE(store->SetValue(c.keyPath, "v", c.type, c.data)) << c.label;
    // A refusal must leave a reason behind, not just return false.
    EXPECT_FALSE(store->LastError().empty()) << c.label;
  }
  for (const char* path : {"HKEY_CURRENT_USER\\Software", "", "HKEY_LOCAL_MACHINE\\\\x"}) {
    EXPECT_FALSE(store->CreateKey(path)) << path;
    EXPECT_FALSE(store->KeyExists(path)) << path;
  }
  // Opening a store does not create its file, and neither does a refused change, so the file must
  // still be absent here.
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(RegistryStoreTest, NamesMatchIgnoringAsciiCaseAndKeepTheirFirstCase) {
  auto store = OpenStore();
  ASSERT_TRUE(store->SetValue(kVendor, "DriverDesc", kRegSz, Text("one", true)));
  // Every part of the path and the value name differ in case from the first call, so this must
  // replace the data and create nothing new.
  ASSERT_TRUE(store->SetValue("hkey_local_machine\\SOFTWARE\\vendor", "DRIVERDESC", kRegSz,
                              Text("two", true)));
  // Creating an existing key under another spelling must not rename it; the listing below still
  // says Software.
  ASSERT_TRUE(store->CreateKey("HKEY_LOCAL_MACHINE\\software"));

  EXPECT_EQ(SubKeys(*store, "HKEY_LOCAL_MACHINE"), std::vector<std::string>{"Software"});
  EXPECT_EQ(SubKeys(*store, "Hkey_Local_Machine\\sOfTwArE"), std::vector<std::string>{"Vendor"});
  const auto value = store->GetValue("HKEY_LOCAL_MACHINE\\SoftWare\\VENDOR", "driverdesc");
  ASSERT_TRUE(value);
  // The name keeps the spelling of the first write while the data comes from the second.
  EXPECT_EQ(value->name, "DriverDesc");
  EXPECT_EQ(value->data, Text("two", true));
  EXPECT_EQ(ValueNames(*store, kVendor).size(), 1u);
  // Only ASCII letters fold: these are two different names.
  ASSERT_TRUE(store->SetValue(kVendor, "\xc3\xa9", kRegSz, Text("e", true)));
  // These bytes are the UTF-8 forms of a small and a capital e with an acute accent. With
  // DriverDesc that makes three values.
  ASSERT_TRUE(store->SetValue(kVendor, "\xc3\x89", kRegSz, Text("E", true)));
  EXPECT_EQ(ValueNames(*store, kVendor).size(), 3u);
}

TEST_F(RegistryStoreTest, EnumerationFollowsCreationOrderAcrossReplacesDeletesAndReopening) {
  {
    auto store = OpenStore();
    for (const char* name : {"Zeta", "alpha", "Mid"}) {
      ASSERT_TRUE(store->CreateKey(std::string(kVendor) + "\\" + name));
    }
    for (const char* name : {"z", "a", "m", "b"}) {
      ASSERT_TRUE(store->SetValue(kVendor, name, kRegDword, Dword(1)));
    }
    // Replacing a through the name A changes its type and data but keeps its place and its
    // spelling.
    ASSERT_TRUE(store->SetValue(kVendor, "A", kRegSz, Text("replaced", true)));
    ASSERT_TRUE(store->DeleteValue(kVendor, "m"));
    // Deleting and setting again is not a replacement: m loses its place and moves behind b,
    // giving z, a, b, m.
    ASSERT_TRUE(store->SetValue(kVendor, "m", kRegDword, Dword(2)));
    ASSERT_TRUE(store->DeleteKey(std::string(kVendor) + "\\alpha"));
    // The new key goes to the end and takes the new spelling, since nothing remains of the deleted
    // alpha.
    ASSERT_TRUE(store->CreateKey(std::string(kVendor) + "\\Alpha"));
  }
  auto store = OpenStore();
  EXPECT_EQ(SubKeys(*store, kVendor), (std::vector<std::string>{"Zeta", "Mid", "Alpha"}));
  EXPECT_EQ(ValueNames(*store, kVendor), (std::vector<std::string>{"z", "a", "b", "m"}));
  // Index 1 is the replaced value, now a string where it was a DWORD.
  EXPECT_EQ(store->ValueAt(kVendor, 1)->type, kRegSz);
  // Three keys and four values remain, so these indexes are the first ones past the end.
  EXPECT_FALSE(store->SubKeyAt(kVendor, 3));
  EXPECT_FALSE(store->ValueAt(kVendor, 4));
  EXPECT_FALSE(store->SubKeyAt("HKEY_LOCAL_MACHINE\\Missing", 0));
  EXPECT_FALSE(store->ValueAt("HKEY_LOCAL_MACHINE\\Missing", 0));
}

TEST_F(RegistryStoreTest, MissingKeysAreCreatedOnTheWayDown) {
  auto store = OpenStore();
  // Both roots exist in a new store before anything has been written.
  EXPECT_TRUE(store->KeyExists("HKEY_LOCAL_MACHINE"));
  EXPECT_TRUE(store->KeyExists("HKEY_DYN_DATA"));
  EXPECT_FALSE(store->KeyExists("HKEY_LOCAL_MACHINE\\System"));

  // One call has to create four levels of keys below the root before it can store the value.
  ASSERT_TRUE(store->SetValue("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Wlan",
                              "Start", kRegDword, Dword(3)));
  ASSERT_TRUE(store->CreateKey("HKEY_DYN_DATA\\Config Manager\\Enum"));
  for (const char* path :
       {"HKEY_LOCAL_MACHINE\\System", "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet",
        "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services", "HKEY_DYN_DATA\\Config Manager",
        "HKEY_DYN_DATA\\Config Manager\\Enum"}) {
    EXPECT_TRUE(store->KeyExists(path)) << path;
  }
  EXPECT_TRUE(store->CreateKey("HKEY_DYN_DATA\\Config Manager")) << "an existing key is fine";
  // Creating Config Manager a second time must not add a twin.
  EXPECT_EQ(SubKeys(*store, "HKEY_DYN_DATA").size(), 1u);
  // Start was stored under the other root, so a lookup here must not find it.
  EXPECT_FALSE(store->GetValue("HKEY_DYN_DATA\\Config Manager", "Start"));
  EXPECT_FALSE(store->GetValue("HKEY_DYN_DATA\\Nowhere", "Start"));
}

TEST_F(RegistryStoreTest, DeletingAKeyTakesItsSubtreeButRootsStay) {
  auto store = OpenStore();
  // Gives the key a subtree two levels deep, so that the delete has something below it to remove.
  ASSERT_TRUE(store->SetValue(std::string(kVendor) + "\\Card\\0000", "Mode", kRegDword, Dword(1)));
  ASSERT_TRUE(store->SetValue(kVendor, "Name", kRegSz, Text("x", true)));
  ASSERT_TRUE(store->SetValue("HKEY_LOCAL_MACHINE\\Software\\Other", "Keep", kRegDword, Dword(2)));

  // Deletes through another spelling; the checks that follow use the original one.
  EXPECT_TRUE(store->DeleteKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\vendor"));
  EXPECT_FALSE(store->KeyExists(kVendor));
  EXPECT_FALSE(store->KeyExists(std::string(kVendor) + "\\Card\\0000"));
  EXPECT_FALSE(store->GetValue(kVendor, "Name"));
  // A sibling of the deleted key must survive along with its value.
  EXPECT_TRUE(store->GetValue("HKEY_LOCAL_MACHINE\\Software\\Other", "Keep"));
  EXPECT_FALSE(store->DeleteKey(kVendor)) << "already gone";
  EXPECT_FALSE(store->DeleteKey("HKEY_LOCAL_MACHINE\\Nowhere\\Deeper"));

  // Roots are refused in any letter case, and the check after the loop shows that the refused
  // calls removed nothing below them.
  for (const char* root : {"HKEY_LOCAL_MACHINE", "hkey_local_machine", "HKEY_DYN_DATA"}) {
    EXPECT_FALSE(store->DeleteKey(root)) << root;
  }
  EXPECT_TRUE(store->KeyExists("HKEY_LOCAL_MACHINE\\Software\\Other"));

  EXPECT_TRUE(store->DeleteValue("HKEY_LOCAL_MACHINE\\Software\\Other", "KEEP"));
  // The value went with the delete just before, so a second delete reports false rather than
  // success.
  EXPECT_FALSE(store->DeleteValue("HKEY_LOCAL_MACHINE\\Software\\Other", "Keep"));
  EXPECT_FALSE(store->DeleteValue("HKEY_LOCAL_MACHINE\\Nowhere", "Keep"));
}

TEST_F(RegistryStoreTest, TwoStoresOnOneFileSeeEachOthersChanges) {
  auto first = OpenStore();
  // Both stores are open before the first write, so neither can pass by having loaded the final
  // state when it was opened.
  auto second = OpenStore();
  ASSERT_TRUE(first->SetValue(kVendor, "Channel", kRegDword, Dword(1)));
  EXPECT_EQ(second->GetValue(kVendor, "Channel")->data, Dword(1));
  // The same size of file and a change within one timestamp tick must still be seen.
  ASSERT_TRUE(second->SetValue(kVendor, "Channel", kRegDword, Dword(2)));
  // Going from 1 to 2 leaves the file's length the same, so a store that looked only at size and
  // time could return its old value.
  EXPECT_EQ(first->GetValue(kVendor, "Channel")->data, Dword(2));
  ASSERT_TRUE(first->SetValue(kVendor, "Channel", kRegDword, Dword(3)));
  EXPECT_EQ(second->GetValue(kVendor, "Channel")->data, Dword(3));

  ASSERT_TRUE(second->SetValue(kVendor, "Ssid", kRegSz, Text("lab", true)));
  // The second store added Ssid on top of the Channel written by the first, so its write must have
  // started from the latest file.
  EXPECT_EQ(ValueNames(*first, kVendor), (std::vector<std::string>{"Channel", "Ssid"}));
  ASSERT_TRUE(first->DeleteKey(kVendor));
  EXPECT_FALSE(second->KeyExists(kVendor));
}

constexpr int kWritesEach = 40;

// Adds values of its own, each through a read-modify-write of the whole file.
void AddValues(const std::string& file, const std::string& prefix) {
  std::string error;
  auto store = RegistryStore::Open(file, error);
  // Ends quietly; the values that are then missing make the final check of the test fail.
  if (!store) return;
  for (int i = 0; i < kWritesEach; ++i) {
    // The prefix keeps each writer's names apart, so no writer can cover up the lost update of
    // another.
    store->SetValue(kVendor, prefix + std::to_string(i), kRegDword,
                    Dword(static_cast<std::uint32_t>(i)));
  }
}

TEST_F(RegistryStoreTest, ConcurrentWritersInThreadsAndProcessesLoseNoUpdate) {
  std::vector<pid_t> children;
  for (const char* prefix : {"procA", "procB"}) {
    // The children are forked before the threads start, because a child forked from a process with
    // several threads may not rely on locks that another thread held at that moment.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AddValues(file_.string(), prefix);
      // Leaves without running the exit handlers or the rest of the test program, which belong to
      // the parent.
      _exit(0);
    }
    children.push_back(child);
  }
  // Each thread opens its own store, so what is shared between the writers is the file and not an
  // object.
  std::thread threadA(AddValues, file_.string(), "threadA");
  std::thread threadB(AddValues, file_.string(), "threadB");
  threadA.join();
  threadB.join();
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that crashed or was killed fails here, apart from the check for missing values.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = OpenStore();
  for (const char* prefix : {"procA", "procB", "threadA", "threadB"}) {
    for (int i = 0; i < kWritesEach; ++i) {
      const std::string name = prefix + std::to_string(i);
      EXPECT_TRUE(store->GetValue(kVendor, name)) << name;
    }
  }
  // Four writers with 40 values each make 160; the count also rules out duplicates.
  EXPECT_EQ(ValueNames(*store, kVendor).size(), 4u * kWritesEach);
}

TEST_F(RegistryStoreTest, AWriterKilledAtAnyPointLeavesEverySavedValue) {
  // The delays vary so that the kill lands at different points of a save.
  for (const int killAfterUs : {0, 300, 1000, 3000, 7000}) {
    // Starts each round without a file, so values from an earlier round cannot stand in for lost
    // ones.
    fs::remove(file_);
    // The pipe carries the number of each saved value from the child to the parent, and its
    // contents outlive the child.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      std::string error;
      auto store = RegistryStore::Open(file_.string(), error);
      // Each value is reported only once it is saved.
      for (std::uint32_t i = 0; store && i < 100000; ++i) {
        if (!store->SetValue(kVendor, "v" + std::to_string(i), kRegDword, Dword(i))) break;
        // Written after SetValue has returned, so a number in the pipe means that its value must
        // survive the kill.
        if (write(ready[1], &i, sizeof i) != sizeof i) break;
      }
      _exit(0);
    }
    // The parent has to close its own writing end, or the reads below would never see the end of
    // the pipe and would block after the child is gone.
    close(ready[1]);
    std::uint32_t reported = 0;
    // Blocks until the first value is saved, so the delay runs from a moment when the child is
    // known to be writing.
    ASSERT_EQ(read(ready[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
    usleep(static_cast<useconds_t>(killAfterUs));
    kill(child, SIGKILL);
    // Waiting for the child makes sure that it no longer runs when the file is examined, and
    // clears up its process entry.
    waitpid(child, nullptr, 0);
    // Starts from the number already read, in case the pipe holds no more. The loop then drains
    // the rest, leaving the highest reported number in last.
    std::uint32_t last = reported;
    while (read(ready[0], &last, sizeof last) == static_cast<ssize_t>(sizeof last)) {
    }
    close(ready[0]);

    auto store = OpenStore();
    ASSERT_NE(store, nullptr) << "killed after " << killAfterUs << " us";
    // Checks 0 up to and including last. One further value may have been saved without being
    // reported, so its presence is not tested.
    for (std::uint32_t i = 0; i <= last; ++i) {
      const auto value = store->GetValue(kVendor, "v" + std::to_string(i));
      ASSERT_TRUE(value) << "v" << i << " killed after " << killAfterUs << " us";
      EXPECT_EQ(value->data, Dword(i));
    }
    // The next writer carries on from the last good state.
    EXPECT_TRUE(store->SetValue(kVendor, "after", kRegSz, Text("ok", true)));
  }
}

TEST_F(RegistryStoreTest, AHalfWrittenTemporaryFileLeavesTheSavedStateInUse) {
  {
    auto store = OpenStore();
    ASSERT_TRUE(store->SetValue(kVendor, "Saved", kRegSz, Text("yes", true)));
  }
  const std::string saved = ReadText(file_);
  // The name has to match the one the store uses for its own temporary file, or the test would
  // leave behind a file that nobody looks at.
  const fs::path temporary = file_.string() + ".tmp";
  // Half of a valid state, as a writer stopped in mid-write would leave it.
  WriteText(temporary, saved.substr(0, saved.size() / 2));

  auto store = OpenStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->GetValue(kVendor, "Saved")->data, Text("yes", true));
  // Opening and reading must not change the saved file, even with the leftover beside it.
  EXPECT_EQ(ReadText(file_), saved);
  ASSERT_TRUE(store->SetValue(kVendor, "Next", kRegDword, Dword(7)));
  // The next save goes through the same temporary name, so the leftover is gone once it succeeds.
  EXPECT_FALSE(fs::exists(temporary));
  auto reopened = OpenStore();
  EXPECT_TRUE(reopened->GetValue(kVendor, "Saved"));
  EXPECT_TRUE(reopened->GetValue(kVendor, "Next"));
}

TEST_F(RegistryStoreTest, AFileThatIsNotAStoreIsAnErrorAndIsNeverOverwritten) {
  // A minimal valid store: both roots are present, without keys or values. The truncated and
  // missing-root cases are cut from it, so each differs from a valid file by a single fault.
  const std::string good = R"({"format": "showcast-registry", "version": 1, "roots": [)"
                           R"({"name": "HKEY_LOCAL_MACHINE"}, {"name": "HKEY_DYN_DATA"}]})";
  // A valid store with one gap, marked by %, where the text of a value goes.
  const std::string oneValue =
      R"({"format": "showcast-registry", "version": 1, "roots": [)"
      R"({"name": "HKEY_LOCAL_MACHINE", "values": [%]}, {"name": "HKEY_DYN_DATA"}]})";
  // Works on a copy, so each case starts from the unfilled text.
  const auto withValue = [&](const std::string& value) {
    std::string text = oneValue;
    return text.replace(text.find('%'), 1, value);
  };
  // The cases go from broken JSON, through a wrong header or set of roots, to single bad values.
  // In the last one v and V clash because names match without regard to case.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"truncated", good.substr(0, good.size() - 7)},
      {"not JSON", "HKEY_LOCAL_MACHINE\\Software"},
      {"a JSON list", "[]"},
      {"another format", R"({"format": "world", "version": 1, "roots": []})"},
      {"a later version", R"({"format": "showcast-registry", "version": 2, "roots": []})"},
      {"a root missing", good.substr(0, good.find(", {\"name\": \"HKEY_DYN")) + "]}"},
      {"unknown type", withValue(R"({"name": "v", "type": "REG_MULTI_SZ", "hex": ""})")},
      {"odd hex", withValue(R"({"name": "v", "type": "REG_BINARY", "hex": "abc"})")},
      {"not hex", withValue(R"({"name": "v", "type": "REG_BINARY", "hex": "zz"})")},
      {"dword of 3 bytes", withValue(R"({"name": "v", "type": "REG_DWORD", "hex": "010203"})")},
      {"dword too big", withValue(R"({"name": "v", "type": "REG_DWORD", "dword": 4294967296})")},
      {"text for binary",
       withValue(R"({"name": "v", "type": "REG_BINARY", "text": "a", "terminated": true})")},
      {"text without terminated", withValue(R"({"name": "v", "type": "REG_SZ", "text": "a"})")},
      {"two forms", withValue(R"({"name": "v", "type": "REG_DWORD", "dword": 1, "hex": ""})")},
      {"same value twice", withValue(R"({"name": "v", "type": "REG_BINARY", "hex": ""},)"
                                     R"({"name": "V", "type": "REG_BINARY", "hex": ""})")},
  };
  for (const auto& [label, text] : cases) {
    WriteText(file_, text);
    std::string error;
    EXPECT_EQ(RegistryStore::Open(file_.string(), error), nullptr) << label;
    // The error must name the file, so that a person can find the one to repair.
    EXPECT_NE(error.find(file_.string()), std::string::npos) << label << ": " << error;
  }

  // A store already open that finds its file damaged answers nothing and keeps its hands off.
  fs::remove(file_);
  auto store = OpenStore();
  ASSERT_TRUE(store->SetValue(kVendor, "Saved", kRegDword, Dword(1)));
  // The first 40 characters end inside the header, so the text is no longer complete JSON.
  const std::string damaged = ReadText(file_).substr(0, 40);
  WriteText(file_, damaged);
  // The store saved this value itself a moment ago; it must report nothing now rather than answer
  // from memory.
  EXPECT_FALSE(store->GetValue(kVendor, "Saved"));
  // Even a root, which otherwise always exists, is not reported while the file cannot be read.
  EXPECT_FALSE(store->KeyExists("HKEY_LOCAL_MACHINE"));
  EXPECT_FALSE(store->SetValue(kVendor, "Other", kRegDword, Dword(2)));
  EXPECT_NE(store->LastError().find("not a registry store"), std::string::npos)
      << store->LastError();
  // The refused write must leave the damaged text byte for byte, so that it can still be repaired
  // by hand.
  EXPECT_EQ(ReadText(file_), damaged);
}

TEST_F(RegistryStoreTest, OpenFailsWhenTheDirectoryIsMissing) {
  std::string error;
  // Open does not create missing directories, unlike OpenDefault, which the environment test below
  // relies on to do so.
  EXPECT_EQ(RegistryStore::Open((directory_ / "absent" / "registry.json").string(), error),
            nullptr);
  EXPECT_NE(error.find("absent"), std::string::npos) << error;
}

// Sets or clears an environment variable for one scope.
class ScopedEnvironment {
 public:
  // The old value is copied before the change, because setenv and unsetenv may invalidate the
  // pointer that getenv returned. A null value clears the variable.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the earlier value, or removes the variable if there was none, so a test leaves the
  // environment as it found it.
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  // Has no value when the variable was unset, which is not the same as set to an empty text.
  std::optional<std::string> old_;
};

TEST_F(RegistryStoreTest, TheDefaultStoreFollowsTheEnvironmentAndCreatesItsDirectories) {
  // None of these directories exists yet, so each successful open below also shows that the
  // missing levels were created.
  const std::string explicitFile = (directory_ / "own" / "hive.json").string();
  const std::string state = (directory_ / "state").string();
  const std::string home = (directory_ / "home").string();
  struct Case {
    const char* registry;
    const char* stateHome;
    std::string expected;
  };
  // In order of precedence: an explicit file wins over the state directory, and that wins over the
  // home directory. A relative state directory is passed over, so the third case falls back to
  // home.
  const std::vector<Case> cases = {
      {explicitFile.c_str(), state.c_str(), explicitFile},
      {nullptr, state.c_str(), state + "/showcast/registry.json"},
      {"", "relative/state", home + "/.local/state/showcast/registry.json"},
      {nullptr, nullptr, home + "/.local/state/showcast/registry.json"},
  };
  // Lives through the whole loop, while the two variables inside it are put back at the end of
  // each round.
  const ScopedEnvironment homeVariable("HOME", home.c_str());
  for (const Case& c : cases) {
    const ScopedEnvironment registry("SHOWCAST_REGISTRY", c.registry);
    const ScopedEnvironment stateHome("XDG_STATE_HOME", c.stateHome);
    EXPECT_EQ(DefaultRegistryPath(), c.expected);
    std::string error;
    auto store = RegistryStore::OpenDefault(error);
    ASSERT_NE(store, nullptr) << c.expected << ": " << error;
    // Opening alone writes no file, so a key is created to make the store save to the path under
    // test.
    ASSERT_TRUE(store->CreateKey(kVendor));
    EXPECT_TRUE(fs::exists(c.expected));
  }
}

}  // namespace

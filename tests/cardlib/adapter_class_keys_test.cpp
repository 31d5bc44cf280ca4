// The class key view the adapter lookup walks: the adapters it adds, their order and values, and
// that it leaves the registry file as it was.
#include "cardlib/adapter_class_keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace showcast::cardlib {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kClassKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
    "{4D36E972-E325-11CE-BFC1-08002BE10318}";

Bytes Text(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AdapterClassKeysTest : public ::testing::Test {
 protected:
  AdapterClassKeysTest() {
    folder_ = fs::temp_directory_path() /
              ("class_keys_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::string error;
    file_ = platform::RegistryStore::Open((folder_ / "registry.json").string(), error);
    EXPECT_TRUE(file_) << error;
  }
  ~AdapterClassKeysTest() override { fs::remove_all(folder_); }

  AdapterClassKeys View() {
    return AdapterClassKeys(*file_, kClassKey,
                            {{"wlan0", "NetworkManager Wi-Fi device wlan0"},
                             {"wlp3s0", "NetworkManager Wi-Fi device wlp3s0"}});
  }

  std::vector<std::string> Subkeys(platform::RegistryStore& store) {
    std::vector<std::string> names;
    while (auto name = store.SubKeyAt(kClassKey, names.size())) names.push_back(*name);
    return names;
  }

  fs::path folder_;
  std::unique_ptr<platform::RegistryStore> file_;
};

TEST_F(AdapterClassKeysTest, APcWithoutTheClassKeySeesOneSubkeyPerAdapterWithItsDescription) {
  AdapterClassKeys view = View();
  EXPECT_TRUE(view.KeyExists(kClassKey));
  EXPECT_EQ(Subkeys(view), (std::vector<std::string>{"wlan0", "wlp3s0"}));
  EXPECT_TRUE(view.KeyExists(kClassKey + "\\WLAN0")) << "names compare without case";
  EXPECT_FALSE(view.KeyExists(kClassKey + "\\wlan1"));
  const auto first = view.ValueAt(kClassKey + "\\wlp3s0", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "DriverDesc");
  EXPECT_EQ(first->type, platform::kRegSz);
  EXPECT_EQ(first->data, Text("NetworkManager Wi-Fi device wlp3s0"));
  EXPECT_FALSE(view.ValueAt(kClassKey + "\\wlp3s0", 1));
  const auto named = view.GetValue(kClassKey + "\\wlan0", "driverdesc");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->data, Text("NetworkManager Wi-Fi device wlan0"));
  EXPECT_FALSE(view.GetValue(kClassKey + "\\wlan0", "ProfileList"));
  EXPECT_FALSE(view.SubKeyAt(kClassKey + "\\wlan0", 0));

  EXPECT_FALSE(fs::exists(folder_ / "registry.json")) << "looking wrote the file";
  EXPECT_FALSE(file_->KeyExists(kClassKey));
}

TEST_F(AdapterClassKeysTest, TheFilesOwnSubkeysComeFirstAndKeepTheirNames) {
  ASSERT_TRUE(file_->SetValue(kClassKey + "\\0000", "DriverDesc", platform::kRegSz, Text("Wired")));
  ASSERT_TRUE(file_->SetValue(kClassKey + "\\WLAN0", "ProfileList", platform::kRegSz, Text("")));
  const std::string before = FileText(folder_ / "registry.json");

  AdapterClassKeys view = View();
  EXPECT_EQ(Subkeys(view), (std::vector<std::string>{"0000", "WLAN0", "wlp3s0"}));
  const auto own = view.ValueAt(kClassKey + "\\wlan0", 0);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->name, "ProfileList") << "the file's key is not shadowed";
  EXPECT_FALSE(view.GetValue(kClassKey + "\\wlan0", "DriverDesc"));
  EXPECT_TRUE(view.GetValue(kClassKey + "\\wlp3s0", "DriverDesc"));
  EXPECT_EQ(FileText(folder_ / "registry.json"), before);
}

TEST_F(AdapterClassKeysTest, WithoutAdaptersTheViewIsTheFile) {
  AdapterClassKeys view(*file_, kClassKey, {});
  EXPECT_FALSE(view.KeyExists(kClassKey));
  EXPECT_FALSE(view.SubKeyAt(kClassKey, 0));
}

TEST_F(AdapterClassKeysTest, ChangesGoToTheFileAndOnlyWhatWasAskedIsWritten) {
  AdapterClassKeys view = View();
  ASSERT_TRUE(view.SetValue(kClassKey + "\\wlan0", "NetworkSelectedName", platform::kRegSz,
                            Text("Office")));
  EXPECT_TRUE(file_->KeyExists(kClassKey + "\\wlan0"));
  EXPECT_FALSE(file_->GetValue(kClassKey + "\\wlan0", "DriverDesc"));
  EXPECT_FALSE(file_->KeyExists(kClassKey + "\\wlp3s0"));
  EXPECT_EQ(Subkeys(*file_), std::vector<std::string>{"wlan0"});
  EXPECT_EQ(Subkeys(view), (std::vector<std::string>{"wlan0", "wlp3s0"}));
  EXPECT_EQ(view.ValueAt(kClassKey + "\\wlan0", 0)->name, "NetworkSelectedName");
  EXPECT_TRUE(view.DeleteKey(kClassKey + "\\wlan0"));
  EXPECT_TRUE(view.KeyExists(kClassKey + "\\wlan0")) << "the adapter's own subkey shows again";
  EXPECT_FALSE(file_->KeyExists(kClassKey + "\\wlan0"));
}

}  // namespace
}  // namespace showcast::cardlib

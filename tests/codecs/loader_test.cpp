#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "module_files.h"
#include "temp_dir.h"
#include "win32/codec_modules.h"
#include "win32/kernel32.h"

namespace fs = std::filesystem;

namespace {

using strings = std::vector<std::string>;

TEST(Win32Loader, NamesMustBeBareFileNames) {
  EXPECT_TRUE(win32::module_name_acceptable("divxc32.dll"));
  EXPECT_TRUE(win32::module_name_acceptable("M3JPEG32.dll"));
  // Two dots are refused anywhere in a name, even in "x..dll" where they climb nowhere, and a
  // backslash counts as a separator just as a slash does.
  for (const char* bad : {"", "codecs/divxc32.dll", "/tmp/x.dll", "sub\\x.dll", "..", "../x.dll",
                          "x..dll", "..\\x.dll"}) {
    EXPECT_FALSE(win32::module_name_acceptable(bad)) << bad;
  }
  EXPECT_FALSE(win32::module_name_acceptable(nullptr));
}

TEST(Win32Loader, SearchFoldersFollowTheSettingThenTheModuleFolder) {
  scoped_temp_dir dir;
  std::string exe_dir = dir.file("bin");
  fs::create_directories(exe_dir);
  // Neither an installed tree nor a build tree: nothing is searched, not even a codecs/
  // folder beside the program.
  fs::create_directory(exe_dir + "/codecs");
  EXPECT_EQ(win32::codec_search_dirs(nullptr, exe_dir), strings{});
  EXPECT_EQ(win32::codec_search_dirs("/a::/b:", exe_dir), (strings{"/a", "/b"}));
  EXPECT_EQ(win32::codec_search_dirs(":", exe_dir), strings{});
  // An installed tree: bin/ beside lib/moravel/codecs.
  fs::create_directories(dir.file("lib/moravel/codecs"));
  const strings installed{dir.file("lib/moravel/codecs")};
  EXPECT_EQ(win32::codec_search_dirs(nullptr, exe_dir), installed);
  EXPECT_EQ(win32::codec_search_dirs("", exe_dir), installed);
  EXPECT_EQ(win32::codec_search_dirs("/only", exe_dir), (strings{"/only"}));
  // A build tree: the file beside the program names the build's top folder, whose codecs/
  // is then the only folder searched; one that does not exist is not searched.
  std::ofstream(exe_dir + "/moravel-build-tree") << "../build\n";
  EXPECT_EQ(win32::codec_search_dirs(nullptr, exe_dir), strings{});
  fs::create_directories(dir.file("build/codecs"));
  EXPECT_EQ(win32::codec_search_dirs(nullptr, exe_dir), (strings{dir.file("build/codecs")}));
  std::ofstream(exe_dir + "/moravel-build-tree") << ".\n";
  EXPECT_EQ(win32::codec_search_dirs(nullptr, exe_dir), (strings{exe_dir + "/codecs"}));
}

TEST(Win32Loader, ProcessDefaultsUseTheBuildsCodecFolderOrTheSetting) {
  unsetenv("MORAVEL_CODEC_PATH");
  EXPECT_EQ(win32::codec_search_dirs(), (strings{std::string(BUILD_DIR) + "/codecs"}));
  setenv("MORAVEL_CODEC_PATH", "/x:/y", 1);
  EXPECT_EQ(win32::codec_search_dirs(), (strings{"/x", "/y"}));
  unsetenv("MORAVEL_CODEC_PATH");
}

TEST(Win32Loader, FileMatchIgnoresCaseAndPrefersEarlierFoldersAndExactNames) {
  scoped_temp_dir dir;
  std::string a = dir.file("a"), b = dir.file("b");
  fs::create_directories(a);
  fs::create_directories(b);
  std::ofstream(b + "/DivXC32.DLL") << "x";
  EXPECT_EQ(win32::find_module_file("divxc32.dll", {a, b}), b + "/DivXC32.DLL");
  std::ofstream(a + "/DIVXC32.dll") << "x";
  EXPECT_EQ(win32::find_module_file("divxc32.dll", {a, b}), a + "/DIVXC32.dll");
  std::ofstream(a + "/divxc32.DLL") << "x";
  // With no exact match, byte order decides: capitals sort before small letters, so "DIVXC32.dll"
  // comes before "divxc32.DLL".
  EXPECT_EQ(win32::find_module_file("divxc32.dll", {a, b}), a + "/DIVXC32.dll");  // first by name
  std::ofstream(a + "/divxc32.dll") << "x";
  EXPECT_EQ(win32::find_module_file("divxc32.dll", {a, b}), a + "/divxc32.dll");  // exact
  fs::create_directory(a + "/iccvid.dll");             // a folder is no module
  fs::create_symlink(a + "/gone", a + "/ICCVID.DLL");  // nor a dangling link
  // The second folder does not exist; the search passes over it and answers with an empty string.
  EXPECT_EQ(win32::find_module_file("iccvid.dll", {a, dir.file("missing")}), "");
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    codecs_ = dir_.file("codecs");
    fs::create_directories(codecs_ + "/sub");
    fs::create_symlink(FAKE_CODEC_MODULE, codecs_ + "/DivXC32.DLL");
    fs::create_symlink(FAKE_CODEC_MODULE, codecs_ + "/sub/inner.dll");
    // This link and sub/inner.dll lead to a loadable module, so when a path to them is refused,
    // the name is the reason and not the file.
    fs::create_symlink(FAKE_CODEC_MODULE, dir_.file("outside.dll"));
    std::ofstream(codecs_ + "/text32.dll") << "not a shared object\n";
    // The first folder is never created, so each successful load also shows that a missing folder
    // does not end the search.
    setenv("MORAVEL_CODEC_PATH", (dir_.file("empty") + ":" + codecs_).c_str(), 1);
  }
  void TearDown() override { unsetenv("MORAVEL_CODEC_PATH"); }

  scoped_temp_dir dir_;
  std::string codecs_;
};

TEST_F(LoaderTest, LoadsByNameIgnoringCaseAndFindsExports) {
  HMODULE module = LoadLibraryA("divxc32.dll");
  ASSERT_NE(module, 0u);
  EXPECT_NE(GetProcAddress(module, "DriverProc"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetProcAddress(0, "DriverProc"), nullptr);
}

TEST_F(LoaderTest, RefusesPathsAndMissingOrInvalidFiles) {
  for (const char* name :
       {"sub/inner.dll", "../outside.dll", "..", "absent.dll", "text32.dll", "sub", ""}) {
    EXPECT_EQ(LoadLibraryA(name), 0u) << name;
  }
  EXPECT_EQ(LoadLibraryA(nullptr), 0u);
}

// The modules a codec search asks, in order: folder by folder, files by name, then links by
// name; each file once, and no name a folder before already holds.
TEST(Win32Loader, InstalledModulesAreListedOnceInTheSearchOrder) {
  scoped_temp_dir dir;
  std::string a = dir.file("a"), b = dir.file("b");
  fs::create_directories(a + "/sub.dll");
  fs::create_directories(b);
  for (const char* name : {"zeta.dll", "beta.dll", "note.txt"})
    std::ofstream(a + "/" + name) << name;
  fs::create_symlink(a + "/zeta.dll", a + "/Alpha.dll");  // a second name of zeta.dll
  fs::create_symlink(a + "/gone", a + "/dangling.dll");
  // ALPHA.DLL is left out because the first folder holds Alpha.dll, even though that link is
  // itself not listed, being a second name of zeta.dll.
  for (const char* name : {"ALPHA.DLL", "gamma.dll"}) std::ofstream(b + "/" + name) << name;
  fs::create_symlink(a + "/beta.dll", b + "/beta2.dll");
  setenv("MORAVEL_CODEC_PATH", (a + ":" + b).c_str(), 1);
  // The list is not filtered by extension, so note.txt stays in. The folder sub.dll, the dangling
  // link and beta2.dll, which leads to the beta.dll already listed, drop out.
  EXPECT_EQ(installed_codec_modules(), (strings{"beta.dll", "note.txt", "zeta.dll", "gamma.dll"}));
  unsetenv("MORAVEL_CODEC_PATH");
}

}  // namespace

// The program's Windows resources as Windows reads them: every size of the
// icon from its own picture, and common controls 6 from the manifest. (Wine
// reports per-monitor DPI awareness with or without the manifest, so the DPI
// settings are checked in the manifest's text, by check_resources.sh.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <type_traits>

namespace {

constexpr int kIconGroup = 2;
constexpr DWORD kIconFormat = 0x00030000;  // the one format CreateIconFromResourceEx knows
const WORD kLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct IconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

struct LibraryDeleter {
  void operator()(HMODULE library) const { FreeLibrary(library); }
};
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryDeleter>;

// The width of an icon's colour picture.
int icon_width(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  const Bitmap color{info.hbmColor}, mask{info.hbmMask};
  BITMAP bitmap{};
  if (!GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) return 0;
  return bitmap.bmWidth;
}

TEST(IconGroup, GivesEverySizeItsOwnPicture) {
  struct Case {
    int size;
    int id;  // of the RT_ICON picture drawn for that size
  };
  const Case cases[] = {{16, 3}, {24, 4}, {32, 5}, {48, 6}, {64, 7}, {128, 8}, {256, 9}};

  HRSRC group = FindResourceExW(nullptr, RT_GROUP_ICON, MAKEINTRESOURCEW(kIconGroup), kLanguage);
  ASSERT_NE(group, nullptr);
  auto* directory = static_cast<BYTE*>(LockResource(LoadResource(nullptr, group)));
  ASSERT_NE(directory, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(LookupIconIdFromDirectoryEx(directory, TRUE, c.size, c.size, LR_DEFAULTCOLOR), c.id);
    // The picture itself, at its own size (0 x 0 asks for that).
    HRSRC picture = FindResourceExW(nullptr, RT_ICON, MAKEINTRESOURCEW(c.id), kLanguage);
    ASSERT_NE(picture, nullptr);
    auto* bits = static_cast<BYTE*>(LockResource(LoadResource(nullptr, picture)));
    const Icon own{CreateIconFromResourceEx(bits, SizeofResource(nullptr, picture), TRUE,
                                            kIconFormat, 0, 0, LR_DEFAULTCOLOR)};
    ASSERT_TRUE(own);
    EXPECT_EQ(icon_width(own.get()), c.size);
    // The way the window loads it.
    const Icon icon{
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconGroup),
                                      IMAGE_ICON, c.size, c.size, LR_DEFAULTCOLOR))};
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon_width(icon.get()), c.size);
  }
}

TEST(Manifest, TurnsOnCommonControls6) {
  ASSERT_NE(FindResourceExW(nullptr, RT_MANIFEST, MAKEINTRESOURCEW(1), kLanguage), nullptr);
  // The process's activation context, made from the manifest, sends
  // comctl32.dll to the side-by-side assembly of version 6. (Wine's copy of
  // that DLL reports version 5 from DllGetVersion, so ask the context itself.)
  ACTCTX_SECTION_KEYED_DATA redirection{};
  redirection.cbSize = sizeof redirection;
  EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                       L"comctl32.dll", &redirection));
  const Library comctl{LoadLibraryW(L"comctl32.dll")};
  ASSERT_TRUE(comctl);
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(comctl.get(), path, MAX_PATH), 0u);
  EXPECT_NE(std::wstring_view(path).find(L"6595b64144ccf1df_6.0."), std::wstring_view::npos)
      << "loaded from " << std::filesystem::path(path).string();
}

// Explorer's Properties > Details of the command line: product, maker and the
// project's version, and a manifest for Windows 10 and 11 with long paths and
// UTF-8 as its code page.
TEST(CommandLineResources, VersionBlockAndManifest) {
  const std::wstring exe = std::filesystem::path(SONARELO_CLI_EXE).wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version block in " << SONARELO_CLI_EXE;
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(SONARELO_VERSION_MINOR, SONARELO_VERSION_MAJOR));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, SONARELO_VERSION_PATCH));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\0c0a04b0\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars)) {
      return std::wstring();
    }
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"CompanyName"), L"Valtrena");
  EXPECT_EQ(text(L"ProductName"), L"Sonarelo MP3 MP4");
  EXPECT_EQ(text(L"FileDescription"), L"Sonarelo MP3 MP4: nivelador de volumen, l\u00ednea de \u00f3rdenes");
  EXPECT_EQ(text(L"FileVersion"), L"" SONARELO_VERSION_TEXT);
  EXPECT_EQ(text(L"ProductVersion"), L"" SONARELO_VERSION_TEXT);
  EXPECT_EQ(text(L"OriginalFilename"), L"sonarelo-cli.exe");
  EXPECT_EQ(text(L"LegalCopyright"), L"\u00a9 Valtrena");

  const Library cli{LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)};
  ASSERT_TRUE(cli);
  HRSRC found = FindResourceExW(cli.get(), RT_MANIFEST, MAKEINTRESOURCEW(1), kLanguage);
  ASSERT_NE(found, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(cli.get(), found)));
  const std::string manifest(data, SizeofResource(cli.get(), found));
  for (const char* want : {"<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                           ">true</longPathAware>", ">UTF-8</activeCodePage>",
                           "level=\"asInvoker\""}) {
    EXPECT_NE(manifest.find(want), std::string::npos) << want;
  }
}

}  // namespace

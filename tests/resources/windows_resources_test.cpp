// The program's Windows resources as Windows reads them: every size of the
// icon from its own picture, and common controls 6 from the manifest. (Wine
// reports per-monitor DPI awareness with or without the manifest, so the DPI
// settings are checked in the manifest's text, by check_resources.sh.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string_view>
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

}  // namespace

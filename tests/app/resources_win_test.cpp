// The Windows program's resources as Windows reads them: icon group 128 with both sizes, and
// the version record of the project's version (four numbers) in U.S. English.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// norvak-monitor.exe, named by the build.
std::wstring ProgramPath() {
    const std::string path = NORVAK_MONITOR_EXE;
    return std::wstring(path.begin(), path.end());
}

} // namespace

TEST(WindowsResources, IconGroup128HoldsThe32And16PixelImages) {
    // Loaded as data, the program's resources can be read without running its code or resolving
    // its imports.
    HMODULE module = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "cannot load " << NORVAK_MONITOR_EXE << ": error "
                               << GetLastError();
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14)), nullptr)
        << "no icon group 128";
    for (int size : {32, 16}) {
        SCOPED_TRACE(size);
        // Loaded without LR_SHARED, so the icon belongs to this test and needs DestroyIcon.
        HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0);
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        // GetIconInfo creates new colour and mask bitmaps for the caller. Both are deleted below
        // in each round, apart from the icon itself.
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP bitmap{};
        ASSERT_NE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), 0);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(static_cast<HICON>(icon));
    }
    FreeLibrary(module);
}

TEST(WindowsResources, VersionRecordIs1_0_0_1InUsEnglish) {
    const std::wstring path = ProgramPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version record: error " << GetLastError();
    // Owns the whole version record. The pointers VerQueryValueW returns below point into this
    // buffer, so it must stay alive and unresized while they are used.
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(NORVAK_VERSION_MINOR, NORVAK_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(NORVAK_VERSION_TWEAK, NORVAK_VERSION_PATCH));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(NORVAK_VERSION_MINOR, NORVAK_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(NORVAK_VERSION_TWEAK, NORVAK_VERSION_PATCH));

    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    EXPECT_EQ(translation->language, 0x0409) << "U.S. English";
    EXPECT_EQ(translation->codePage, 1200) << "Unicode strings";

    wchar_t* text = nullptr;
    // The block name joins language and code page in hex: 0409 is the language checked above, and
    // 04B0 is 1200. A record with another pair would not be found under this path.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                               reinterpret_cast<void**>(&text), &length));
    const std::wstring expected = std::to_wstring(NORVAK_VERSION_MAJOR) + L", " +
                                  std::to_wstring(NORVAK_VERSION_MINOR) + L", " +
                                  std::to_wstring(NORVAK_VERSION_PATCH) + L", " +
                                  std::to_wstring(NORVAK_VERSION_TWEAK);
    EXPECT_EQ(std::wstring(text), expected);
}

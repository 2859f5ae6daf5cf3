// The resources of a kelvox program as Windows reads them: the version
// record, the icon at each size the shell asks for, and the manifest, both
// as kelvox-cli.exe carries it and as it acts on a running program (this
// test carries the same one).
//
// Usage: test_resources PATH_OF_kelvox-cli.exe [GoogleTest options]
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "windows/resources.h"

namespace {

std::wstring gProgram;  // kelvox-cli.exe

// Resource types by number: the RT_ names follow UNICODE, which is not set.
const LPCWSTR kIcon = MAKEINTRESOURCEW(3);
const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);
const LPCWSTR kManifest = MAKEINTRESOURCEW(24);

std::wstring widen(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The program's resources, loaded as data only.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(gProgram.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "cannot load the resources of the program, error " << GetLastError();
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    // The bytes of one resource, empty when it is missing.
    std::vector<BYTE> resource(LPCWSTR name, LPCWSTR type) const {
        HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(module_, found);
        const auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
        return {bytes, bytes + SizeofResource(module_, found)};
    }
    HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, VersionRecordNamesTheProjectsVersionAndPublisher) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(gProgram.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version record";
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(gProgram.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const DWORD expectedMs = MAKELONG(KELVOX_VERSION_MINOR, KELVOX_VERSION_MAJOR);
    const DWORD expectedLs = MAKELONG(KELVOX_VERSION_TWEAK, KELVOX_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, expectedMs);
    EXPECT_EQ(fixed->dwFileVersionLS, expectedLs);
    EXPECT_EQ(fixed->dwProductVersionMS, expectedMs);
    EXPECT_EQ(fixed->dwProductVersionLS, expectedLs);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The texts, under the language and code page the record itself names.
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring path = std::wstring(block) + name;
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) || !value)
            return std::wstring(L"(missing)");
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"ProductName"), L"kelvox");
    EXPECT_EQ(text(L"CompanyName"), L"the kelvox developers");
    EXPECT_EQ(text(L"LegalCopyright"), L"Copyright (C) 2026 the kelvox developers");
    EXPECT_EQ(text(L"OriginalFilename"), L"kelvox-cli.exe");
    EXPECT_EQ(text(L"FileVersion"), widen(KELVOX_VERSION));
    EXPECT_EQ(text(L"ProductVersion"), widen(KELVOX_VERSION));
    EXPECT_NE(text(L"FileDescription"), L"(missing)");
}

// The shell asks the icon for these sizes; each must be drawn for it, not
// scaled from another, and in full colour with transparency.
class IconSize : public ProgramResources, public ::testing::WithParamInterface<int> {};

TEST_P(IconSize, IsDrawnAtThatSize) {
    const int size = GetParam();
    std::vector<BYTE> group = resource(MAKEINTRESOURCEW(KELVOX_ICON), kGroupIcon);
    ASSERT_FALSE(group.empty()) << "no icon " << KELVOX_ICON;

    // Windows' own choice of image for this size from the icon's directory.
    const int id = LookupIconIdFromDirectoryEx(group.data(), TRUE, size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    std::vector<BYTE> image = resource(MAKEINTRESOURCEW(id), kIcon);
    ASSERT_FALSE(image.empty());
    HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                          size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    ASSERT_NE(info.hbmColor, nullptr) << "a monochrome icon";
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    EXPECT_EQ(colour.bmBitsPixel, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);

    // And the directory holds an image of exactly this size (0 means 256).
    const auto* entries = group.data() + 6;
    const int count = group[4] | (group[5] << 8);
    bool listed = false;
    for (int i = 0; i < count; ++i) {
        const int width = entries[14 * i] == 0 ? 256 : entries[14 * i];
        const int height = entries[14 * i + 1] == 0 ? 256 : entries[14 * i + 1];
        listed = listed || (width == size && height == size);
    }
    EXPECT_TRUE(listed) << "no " << size << " x " << size << " image in the icon";
}

INSTANTIATE_TEST_SUITE_P(Shell, IconSize, ::testing::Values(16, 32, 48, 256));

// The program's manifest as the loader reads it: it must parse (a faulty
// one stops the program from starting at all) and say what it is meant to.
TEST_F(ProgramResources, ManifestParsesAndAsksForPerMonitorDpi) {
    ASSERT_FALSE(resource(MAKEINTRESOURCEW(1), kManifest).empty()) << "no manifest";
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = gProgram.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest does not parse, error " << GetLastError();

    const auto setting = [&](const wchar_t* ns, const wchar_t* name) {
        wchar_t value[128] = L"";
        SIZE_T written = 0;
        if (!QueryActCtxSettingsW(0, context, ns, name, value, 128, &written))
            return std::wstring(L"(missing)");
        return std::wstring(value);
    };
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
              L"PerMonitorV2, PerMonitor");
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true/pm");
    ReleaseActCtx(context);
}

// The same manifest acting on a running program (this one): the common
// controls come from the side-by-side assembly of version 6, which draws in
// the system's visual style, rather than from system32's version 5; and the
// program is aware of each monitor's DPI. (Whether that is version 2 is the
// manifest's word above: wine knows only version 1.)
TEST(RunningProgram, HasVisualStylesAndPerMonitorDpiAwareness) {
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = L"";
    ASSERT_GT(GetModuleFileNameW(comctl, path, MAX_PATH), 0u);
    std::wstring lower(path);
    for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
    EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos) << "common controls from " << utf8(path);
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
        << "common controls from " << utf8(path);
    FreeLibrary(comctl);

    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_resources PATH_OF_kelvox-cli.exe\n");
        return 2;
    }
    gProgram = widen(argv[1]);
    return RUN_ALL_TESTS();
}

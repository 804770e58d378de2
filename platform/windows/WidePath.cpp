// Conversions between the program's ANSI paths and the wide paths the system
// is asked with.
#include "WidePath.h"

#include <windows.h>

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], n);
    return wide;
}

}  // namespace

std::wstring WideName(const std::string& name) { return Widen(name); }

bool IsDevicePath(const std::wstring& wide)
{
    return StartsWith(wide, L"\\\\.\\");
}

std::wstring WidePath(const std::string& path)
{
    const std::wstring wide = Widen(path);
    // Empty stays empty, and fails in the call as an empty path does.
    if (wide.empty() || StartsWith(wide, L"\\\\?\\"))
        return wide;
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return wide;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (size == 0 || size >= full.size())
        return wide;
    full.resize(size);
    if (IsDevicePath(full))
        return full;
    if (StartsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool NarrowName(const std::wstring& wide, std::string* narrow)
{
    narrow->clear();
    if (wide.empty())
        return true;
    const int size = static_cast<int>(wide.size());
    // A UTF-8 code page holds every character, but takes neither the flag
    // nor the question whether the default character was used.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* askUsed = utf8 ? nullptr : &usedDefault;
    int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, askUsed);
    bool whole = n > 0;
    if (!whole)  // only UTF-8 fails outright: a lone surrogate
        n = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    narrow->resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, whole ? flags : 0, wide.data(), size, &(*narrow)[0], n, nullptr,
                        whole ? askUsed : nullptr);
    return whole && !usedDefault;
}

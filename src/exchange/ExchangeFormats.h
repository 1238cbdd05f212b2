#pragma once

#include <QLatin1StringView>
#include <array>

// The format names the exchange code reads and writes, in one place.
namespace ExchangeFormats {

// A virtual file's descriptor and contents. On Windows Qt exposes registered clipboard formats
// under application/x-qt-windows-mime and selects an item of "FileContents" with ";index=";
// sources elsewhere (X11 bridges) use the bare names.
inline constexpr std::array kFileGroupDescriptorW{
    QLatin1StringView(R"(application/x-qt-windows-mime;value="FileGroupDescriptorW")"),
    QLatin1StringView("FileGroupDescriptorW")};
inline constexpr std::array kFileContents{
    QLatin1StringView(R"(application/x-qt-windows-mime;value="FileContents";index=0)"),
    QLatin1StringView(R"(application/x-qt-windows-mime;value="FileContents")"),
    QLatin1StringView("FileContents")};

inline constexpr QLatin1StringView kUriList("text/uri-list");
inline constexpr QLatin1StringView kGnomeCopiedFiles("x-special/gnome-copied-files");

// Bytes of a BMP file or a header-only DIB.
inline constexpr std::array kDib{QLatin1StringView("image/bmp"), QLatin1StringView("image/x-bmp"),
                                 QLatin1StringView("image/x-ms-bmp"),
                                 QLatin1StringView("image/x-win-bitmap")};

}  // namespace ExchangeFormats

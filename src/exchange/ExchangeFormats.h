#pragma once

#include <QtGlobal>

#include <QLatin1StringView>
#include <QStringView>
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

// Encoded images as toolkits offer them on X11 and Wayland, and a QImage put into the data by
// this process.
inline constexpr QLatin1StringView kPng("image/png");
inline constexpr QLatin1StringView kQtImage("application/x-qt-image");
// On Windows that type is also how Qt shows another program's CF_BITMAP and CF_DIB (CF_DIBV5),
// converted by the system and Qt themselves: there it is read as the bitmap it stands for.
#ifdef Q_OS_WIN
inline constexpr bool kQtImageIsSystemBitmap = true;
#else
inline constexpr bool kQtImageIsSystemBitmap = false;
#endif

// An encoded image type whose bytes our decoder may read (it still decides by the content).
inline bool IsDecodableImageType(QStringView type) {
  static constexpr std::array kTypes{QLatin1StringView("image/png"),
                                     QLatin1StringView("image/jpeg"),
                                     QLatin1StringView("image/jpg"),
                                     QLatin1StringView("image/pjpeg"),
                                     QLatin1StringView("image/gif"),
                                     QLatin1StringView("image/bmp"),
                                     QLatin1StringView("image/x-bmp"),
                                     QLatin1StringView("image/x-ms-bmp"),
                                     QLatin1StringView("image/tiff"),
                                     QLatin1StringView("image/tif"),
                                     QLatin1StringView("image/webp"),
                                     QLatin1StringView("image/x-icon"),
                                     QLatin1StringView("image/vnd.microsoft.icon"),
                                     QLatin1StringView("image/ico")};
  for (QLatin1StringView t : kTypes)
    if (type.compare(t, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace ExchangeFormats

#pragma once

#include <QString>

// The window's own texts, exactly as the user sees them, in one place.
namespace AppTexts {

inline const QString kAppTitle = QStringLiteral("ケストリン");
inline const QString kReady = QStringLiteral("レディ");
// The project version (CMakeLists.txt), as the About box and the home-page address show it.
inline const QString kVersion = QStringLiteral(KESTRIN_VERSION);
inline const QString kHomePageAddress = QStringLiteral("https://www.quillmere.example/kestrin/?ver=");
inline const QString kTitleSeparator = QStringLiteral(" - ");
inline const QString kModifiedMarker = QStringLiteral(" *");

inline const QString kMenuFile = QStringLiteral("ファイル(&F)");
inline const QString kMenuEdit = QStringLiteral("編集(&E)");
inline const QString kMenuHelp = QStringLiteral("ヘルプ(&H)");

inline const QString kAboutCaption = QStringLiteral("バージョン情報");
inline const QString kAboutVersionPrefix = QStringLiteral("Version ");
inline const QString kAboutBitsSuffix = QStringLiteral("ビット版)");
inline const QString kAboutThirdLine = QStringLiteral("写真の赤目を、枠で囲んでボタンひとつで直します。");
inline const QString kHomePageButton = QStringLiteral("ホームページ");
inline const QString kOk = QStringLiteral("OK");

}  // namespace AppTexts

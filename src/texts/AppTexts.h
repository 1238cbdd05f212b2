#pragma once

#include <QString>

// The window's own texts, exactly as the user sees them, in one place.
namespace AppTexts {

inline const QString kAppTitle = QStringLiteral("ケストリン");
inline const QString kReady = QStringLiteral("レディ");
// The project version (CMakeLists.txt), as the About box and the home-page address show it.
inline const QString kVersion = QStringLiteral(KESTRIN_VERSION);
// The application user model ID, which names no version so that every version shares it.
inline const QString kAppUserModelId = QStringLiteral("Kestrin.AppID.NoVersion");
inline const QString kHomePageAddress = QStringLiteral("https://www.quillmere.example/kestrin/?ver=");
inline const QString kTitleSeparator = QStringLiteral(" - ");
inline const QString kModifiedMarker = QStringLiteral(" *");

inline const QString kMenuFile = QStringLiteral("ファイル(&F)");
inline const QString kMenuEdit = QStringLiteral("編集(&E)");
inline const QString kMenuHelp = QStringLiteral("ヘルプ(&H)");

// The bars' titles: no menu lists the bars, but accessibility tools read them.
inline const QString kToolBarTitle = QStringLiteral("toolbar");
inline const QString kZoomBarTitle = QStringLiteral("zoombar");

// A command's menu item (with its key after a tab), its status-bar text while highlighted and its
// tool tip; a command without a tool tip shows its menu item.
struct CommandText {
  QString menu;
  QString status;
  QString tip;
};
inline const CommandText kOpen{QStringLiteral("開く(&O)...\tCtrl+O"), QStringLiteral("既存のファイルを開く"),
                               QStringLiteral("開く")};
inline const CommandText kSaveAs{QStringLiteral("名前を付けて保存(&A)..."),
                                 QStringLiteral("作業中のファイルを新しい名前で保存"),
                                 QStringLiteral("名前をつけて保存")};
inline const CommandText kExit{QStringLiteral("アプリケーションの終了(&X)"),
                               QStringLiteral("アプリケーションを終了し、ファイルの保存を指示"),
                               QStringLiteral("終了")};
inline const CommandText kUndo{QStringLiteral("元に戻す(&U)\tCtrl+Z"),
                               QStringLiteral("直前に行った動作を元に戻す"), QStringLiteral("元に戻す")};
inline const CommandText kRedo{QStringLiteral("やり直す(&R)\tCtrl+Y"),
                               QStringLiteral("取り消した操作をやり直す"), QStringLiteral("やり直す")};
inline const CommandText kCopy{QStringLiteral("コピー(&C)\tCtrl+C"),
                               QStringLiteral("選択範囲をコピーしてクリップボードに保存"),
                               QStringLiteral("コピー")};
inline const CommandText kPaste{QStringLiteral("貼り付け(&P)\tCtrl+V"),
                                QStringLiteral("クリップボードの内容を貼り付け"), QStringLiteral("貼り付け")};
inline const CommandText kClearRects{QStringLiteral("枠を全部消す(&D)"),
                                     QStringLiteral("引いた枠を全部消します。"),
                                     QStringLiteral("枠を全部消す")};
inline const CommandText kHomePage{QStringLiteral("ホームページ(&H)"),
                                   QStringLiteral("ケストリンのホームページを表示します。"),
                                   QStringLiteral("ホームページ")};
inline const CommandText kAbout{QStringLiteral("バージョン情報(&A)..."),
                                QStringLiteral("プログラム情報、バージョン、著作権を表示します。"),
                                QStringLiteral("バージョン情報")};
inline const QString kFindRedEyes = QStringLiteral("赤目を探す");
inline const CommandText kFindRedEyesCommand{QStringLiteral("赤目を探す(&S)\tCtrl+F"),
                                             QStringLiteral("写真の中の赤目を探して枠で囲みます。"),
                                             kFindRedEyes};
// The status bar after the search: %1 the number of rectangles added.
inline const QString kFoundRedEyes = QStringLiteral("赤目を %1 か所見つけて枠で囲みました。");
inline const QString kFoundNoRedEyes = QStringLiteral("赤目は見つかりませんでした。");
inline const QString kFoundRedEyesAlreadyFramed =
    QStringLiteral("見つかった赤目は、どれもすでに枠で囲まれています。");
// New has keys only; the correction is the zoom bar's button.
inline const CommandText kNew{};
inline const QString kCorrectRedEye = QStringLiteral("赤目直し");
inline const CommandText kCorrectRedEyeCommand{kCorrectRedEye, {}, {}};
// The commands that have keys only (no menu item, no tool-bar button).
inline const CommandText kDeleteRect{};
inline const CommandText kNextRect{};
inline const CommandText kPreviousRect{};
inline const CommandText kZoomIn{};
inline const CommandText kZoomOut{};
inline const CommandText kZoomActual{};
// The status bar for a few seconds after the correction: %1 the number of eyes whose pixels
// changed; or that the rectangles held nothing to correct (nothing is recorded then).
inline const QString kCorrectedRedEyes = QStringLiteral("赤目を %1 か所直しました。");
inline const QString kCorrectedNothing = QStringLiteral("枠の中に直せる赤目はありませんでした。");
// After a double-click on the image: the pupil found there was framed, or none was.
inline const QString kFoundRedEyeAtPoint = QStringLiteral("赤目を見つけて枠で囲みました。");
inline const QString kFoundNoRedEyeAtPoint = QStringLiteral("ここには赤目が見つかりませんでした。");
// For a few seconds after Paste, when the program holding the clipboard did not give its image
// in time (nothing was pasted).
inline const QString kPasteNoAnswer =
    QStringLiteral("クリップボードを持っているプログラムが応答しないため、貼り付けられませんでした。");

// The zoom bar: "表示", the zoom box with its two entries, "%", the correction button (above) and
// the one-line instruction.
inline const QString kZoomLabel = QStringLiteral("表示");
inline const QString kZoomActualSize = QStringLiteral("等倍");
inline const QString kZoomFit = QStringLiteral("自動");
inline const QString kZoomPercent = QStringLiteral("%");
inline const QString kZoomInstruction =
    QStringLiteral("画像内でマウスで引っ張って赤目を四角く囲ってから左のボタンを押してください。");

// `kestrin --help`.
inline const QString kCommandLineUsage = QStringLiteral(
    "使い方: kestrin [オプション] [ファイル]\n"
    "写真 (PNG、JPEG、BMP) を開いて、赤目を直すウィンドウを表示します。\n"
    "\n"
    "  -h, --help   この説明を表示して終了します\n"
    "  --version    バージョンを表示して終了します\n"
    "  --           これより後はファイル名です (「-」で始まる名前のファイルを開くとき)\n");
// `kestrin --version`.
inline const QString kCommandLineVersion = QStringLiteral("kestrin %1\n");

// Holding B shows the image as it was before the last correction.
inline const QString kCompareHint =
    QStringLiteral("B キーを押している間は、最後に赤目直しをする前の画像を表示します。");
// The bar's tool tips name the keys.
inline const QString kFindTip = QStringLiteral(
    "写真の中の赤目を探して枠で囲みます (Ctrl+F)。赤目をダブルクリックすると、そこだけ探します。\n"
    "N キーで次の枠、P キーで前の枠を表示し、Delete キーで表示中の枠を消します。");
inline const QString kZoomTip = QStringLiteral("拡大 Ctrl++、縮小 Ctrl+-、等倍 Ctrl+0");
inline const QString kCorrectTip = QStringLiteral("枠の中の赤目を直します (Enter)。\n") + kCompareHint;
inline const QString kComparingStatus = QStringLiteral("赤目直しの前の画像を表示しています。");

inline const QString kAboutCaption = QStringLiteral("バージョン情報");
// %1 the version, %2 the bits of a pointer: "Version 1.1.0.1 (64ビット版)".
inline const QString kAboutVersionLine = QStringLiteral("Version %1 (%2ビット版)");
inline const QString kAboutThirdLine = QStringLiteral("写真の赤目を、枠で囲んでボタンひとつで直します。");
inline const QString kHomePageButton = QStringLiteral("ホームページ");
inline const QString kOk = QStringLiteral("OK");

// The status bar while long work runs off the window's thread (a progress bar beside it where
// the work can tell how far it is).
inline const QString kBusySaving = QStringLiteral("画像を保存しています...");
inline const QString kBusyLoading = QStringLiteral("画像を読み込んでいます...");
inline const QString kBusyCopying = QStringLiteral("画像をクリップボードにコピーしています...");
inline const QString kBusyCorrecting = QStringLiteral("赤目を直しています...");
inline const QString kBusySearching = QStringLiteral("赤目を探しています...");

// The document's messages, title and filters.
inline const QString kUntitled = QStringLiteral("無題");
inline const QString kOpenFailed = QStringLiteral("ドキュメントを開くことに失敗しました。");
inline const QString kLoadFailed = QStringLiteral("ファイルをロードできません。");
inline const QString kSaveFailed = QStringLiteral("セーブできません。");
inline const QString kOutOfMemory = QStringLiteral("メモリが不足しています。");
// Follows the document's title in the save-changes question.
inline const QString kSaveQuestionTail = QStringLiteral("への変更をファイルに保存しますか？");
// "#IMGFILEEXTS" stands for the patterns of the image extensions.
inline const QString kOpenFilterTemplate =
    QStringLiteral("画像ファイル(#IMGFILEEXTS)|#IMGFILEEXTS|すべてのファイル(*.*)|*||");
inline const QString kSaveAsFilter = QStringLiteral(
    "pngファイル(*.png)|*.png|jpegファイル(*.jpg;*.jpeg)|*.jpg;*.jpeg|24bit "
    "ビットマップファイル(*.bmp)|*.bmp|"
    "すべてのファイル(*.*)|*.*||");

}  // namespace AppTexts

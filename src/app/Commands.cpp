#include "app/Commands.h"

namespace {
const CommandTexts kCommands[] = {
    {Command::Open, QStringLiteral("開く(&O)...\tCtrl+O"), QStringLiteral("既存のファイルを開く"),
     QStringLiteral("開く")},
    {Command::SaveAs, QStringLiteral("名前を付けて保存(&A)..."),
     QStringLiteral("作業中のファイルを新しい名前で保存"), QStringLiteral("名前をつけて保存")},
    {Command::Exit, QStringLiteral("アプリケーションの終了(&X)"),
     QStringLiteral("アプリケーションを終了し、ファイルの保存を指示"), QStringLiteral("終了")},
    {Command::Undo, QStringLiteral("元に戻す(&U)\tCtrl+Z"), QStringLiteral("直前に行った動作を元に戻す"),
     QStringLiteral("元に戻す")},
    {Command::Redo, QStringLiteral("やり直す(&R)\tCtrl+Y"), QStringLiteral("取り消した操作をやり直す"),
     QStringLiteral("やり直す")},
    {Command::Copy, QStringLiteral("コピー(&C)\tCtrl+C"),
     QStringLiteral("選択範囲をコピーしてクリップボードに保存"), QStringLiteral("コピー")},
    {Command::Paste, QStringLiteral("貼り付け(&P)\tCtrl+V"), QStringLiteral("クリップボードの内容を貼り付け"),
     QStringLiteral("貼り付け")},
    {Command::ClearRects, QStringLiteral("枠を全部消す(&D)"), QStringLiteral("引いた枠を全部消します。"),
     QStringLiteral("枠を全部消す")},
    {Command::HomePage, QStringLiteral("ホームページ(&H)"),
     QStringLiteral("ケストリンのホームページを表示します。"), QStringLiteral("ホームページ")},
    {Command::About, QStringLiteral("バージョン情報(&A)..."),
     QStringLiteral("プログラム情報、バージョン、著作権を表示します。"), QStringLiteral("バージョン情報")},
    {Command::New, QString(), QString(), QString()},
    {Command::CorrectRedEye, QStringLiteral("赤目直し"), QString(), QString()},
};
}  // namespace

const CommandTexts* AllCommandTexts(int* count) {
  *count = static_cast<int>(std::size(kCommands));
  return kCommands;
}

const CommandTexts& TextsFor(Command id) {
  for (const CommandTexts& c : kCommands)
    if (c.id == id) return c;
  return kCommands[0];
}

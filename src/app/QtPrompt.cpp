/*
 * Asks the user through modal Qt dialogs and translates "text|patterns" filter strings for them.
 * Both file dialogs end in RunFileDialog, which sets the name filters, picks the starting one and
 * returns the chosen path, or nullopt on cancel. Filter numbers count from 1, so SaveFileName can
 * turn a chosen Qt filter back into its number by its place in the ToNameFilters list.
 */
#include "app/QtPrompt.h"

#include <QFileDialog>
#include <QMessageBox>

#include "texts/AppTexts.h"

QStringList QtPrompt::ToNameFilters(const QString& filter) {
  QStringList parts = filter.split(QLatin1Char('|'));
  while (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  QStringList result;
  // Parts go in pairs, and a last text without patterns is dropped. "JPEG|*.jpg|All|*.*||" gives
  // "JPEG (*.jpg *.JPG)" and "All (*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString p = pattern.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : pattern.trimmed();
      patterns << p;
      // A pattern that upper case leaves as it is, such as "*", is not listed twice.
      if (p.toUpper() != p) patterns << p.toUpper();
    }
    result << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

QString QtPrompt::SuffixForFilter(const QString& filter, int filterIndex, const QString& defaultExtension) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  // The patterns of filter n are part 2n - 1: part 1 for the first filter, part 3 for the second.
  const qsizetype at = 2 * qsizetype(filterIndex) - 1;
  if (filterIndex < 1 || at >= parts.size()) return defaultExtension;
  QStringList suffixes;
  for (const QString& pattern : parts[at].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString p = pattern.trimmed();
    // Only a plain "*.ext" pattern gives a suffix; "*.*" and a bare "*." are passed over.
    if (!p.startsWith(QLatin1String("*.")) || p.size() < 3 || p.mid(2).contains(QLatin1Char('*'))) continue;
    suffixes << p.mid(2);
  }
  if (suffixes.isEmpty() || suffixes.contains(defaultExtension, Qt::CaseInsensitive)) return defaultExtension;
  return suffixes.first();
}

void QtPrompt::Message(const QString& text) {
  QMessageBox box(QMessageBox::Warning, AppTexts::kAppTitle, text, QMessageBox::Ok, m_pOwner);
  box.exec();
}

IPrompt::Answer QtPrompt::AskYesNoCancel(const QString& text) {
  QMessageBox box(QMessageBox::Question, AppTexts::kAppTitle, text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, m_pOwner);
  box.setDefaultButton(QMessageBox::Yes);
  // Closing the box without choosing a button counts as Cancel.
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      return Answer::Cancel;
  }
}

namespace {
std::optional<QString> RunFileDialog(QFileDialog& dialog, const QString& filter, int filterIndex) {
  const QStringList filters = QtPrompt::ToNameFilters(filter);
  dialog.setNameFilters(filters);
  // The hidden group carries the real patterns; the user sees each filter's text as written.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  // A number outside the list leaves the dialog on its own starting filter.
  if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}
}  // namespace

std::optional<QString> QtPrompt::SaveFileName(const QString& initialName, const QString& defaultExtension,
                                              const QString& filter, int filterIndex) {
  QFileDialog dialog(m_pOwner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension gets the chosen type's, not the proposal's: choosing BMP
  // must not write a JPEG.
  dialog.setDefaultSuffix(SuffixForFilter(filter, filterIndex, defaultExtension));
  const QStringList filters = ToNameFilters(filter);
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& chosen) {
    // For a filter not in the list indexOf gives -1, so the number is 0 and SuffixForFilter falls
    // back to the default extension.
    dialog.setDefaultSuffix(SuffixForFilter(filter, int(filters.indexOf(chosen)) + 1, defaultExtension));
  });
  if (!initialName.isEmpty()) dialog.selectFile(initialName);
  return RunFileDialog(dialog, filter, filterIndex);
}

std::optional<QString> QtPrompt::OpenFileName(const QString& filter) {
  QFileDialog dialog(m_pOwner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return RunFileDialog(dialog, filter, 1);
}

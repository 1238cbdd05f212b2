/*
 * Sorts the arguments in one pass, where the first help or version option wins and drops any files
 * already gathered.
 */
#include "app/CommandLine.h"

#include "texts/AppTexts.h"

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  bool options = true;
  for (const QString& argument : arguments) {
    if (options && argument == QLatin1String("--")) {
      // The marker itself is not kept; a second "--" counts as a file name.
      options = false;
    } else if (options && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
      return {CommandLine::Action::Help, {}};
    } else if (options && argument == QLatin1String("--version")) {
      return {CommandLine::Action::Version, {}};
    } else {
      line.files << argument;
    }
  }
  return line;
}

QString CommandLineUsage() { return AppTexts::kCommandLineUsage; }

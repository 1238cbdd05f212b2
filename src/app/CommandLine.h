#pragma once

#include <QString>
#include <QStringList>

// What the program's arguments ask for (after Qt has taken its own): usage, the version, or the
// window with at most one file. "--" ends the options, so a file named "--help" opens with
// `kestrin -- --help`; any other argument is a file name.
struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  QStringList files;
};

CommandLine ParseCommandLine(const QStringList& arguments);
// The text `--help` prints.
QString CommandLineUsage();

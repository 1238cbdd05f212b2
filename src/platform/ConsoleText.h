#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

// Text for a person and data for a program, written to standard output or error.
//
// WriteText: what a person reads (usage, messages, summaries). On Windows it goes to the console
// as Unicode (WriteConsoleW) when the stream is one, so Japanese never passes through the 8-bit
// code page; redirected, it is UTF-8 with the platform's CR LF line ends. A program of the
// window subsystem, which has no console of its own, writes to the one of the command prompt
// that started it. Elsewhere it is the locale's encoding, as it always was.
//
// WriteData: lines another program reads (kestrin-cli detect): UTF-8 with LF line ends on every
// system, so that a script reads the same bytes everywhere.
//
// Both return false when the text could not be written.
bool WriteText(std::FILE* stream, const QString& text);
bool WriteData(std::FILE* stream, const QByteArray& bytes);

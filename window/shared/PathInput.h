#pragma once

#include <QString>

// What a typed directory path means: white space and line breaks around it are ignored, a leading "~" stands for
// the home directory, a relative path is taken from the current directory, and the result is standardised.
// Empty when nothing but white space was typed.
QString directoryPathFromInput(const QString& text);

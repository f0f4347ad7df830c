#pragma once
// Failed expectations print Qt texts as text, not as UTF-16 bytes.

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

#include "core/documents/text_format.h"

namespace tendaro::docs {

QString groupThousands(qint64 value)
{
    // Through the unsigned magnitude, so the smallest 64-bit value has one too.
    const quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0) {
        out += u'-';
    }
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += u',';
        }
        out += digits[i];
    }
    return out;
}

} // namespace tendaro::docs

#pragma once
// Order numbers: "TDR" and seven characters drawn from a cryptographically
// secure source, so that numbers cannot be guessed from one another. The
// source sits behind one function so tests can replace it.

#include <QString>
#include <QtGlobal>

#include <functional>

namespace tendaro {

// Capital letters without I and O, digits without 0 and 1: nothing that reads
// like another character on a receipt. 32 characters, so five bits each.
inline constexpr char kOrderNumberAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr int kOrderNumberLength = 7;

// A uniformly distributed 32-bit value from the secure source: the system's
// (QRandomGenerator::system(), created at its first use and shared) unless a
// test has replaced it.
quint32 secureRandom32();

// The source behind secureRandom32. An empty function restores the system's.
// Returns the previous source (empty when it was the system's).
using SecureRandomSource = std::function<quint32()>;
SecureRandomSource setSecureRandomSource(SecureRandomSource source);

// "TDR" and kOrderNumberLength characters of kOrderNumberAlphabet.
QString drawOrderNumber();

// "TDR" and `millis` (the time in milliseconds since the epoch) in base 36
// with capital letters; used when drawing keeps hitting numbers in use.
QString fallbackOrderNumber(qint64 millis);

// A record id made here: the time in milliseconds since the epoch as decimal
// text, but never at or below `last` (a later call within the same
// millisecond, or after the clock stepped back, takes last + 1), so two
// payments or refunds made together never share an id. Updates `last`.
QString nextMillisId(qint64 nowMillis, qint64& last);

} // namespace tendaro

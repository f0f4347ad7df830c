// The toast area: short messages at the top of the window in the colour of
// their kind; each leaves by itself after 3 seconds or when tapped. The
// notification service shows its toasts through it.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tendaro::ui {

enum class ToastKind { Success, Error, Info, Warning };

QColor toastColor(ToastKind kind);
QString toastIcon(ToastKind kind);

// Shows a new toast above the earlier ones; returns at once.
void showToast(QWidget* context, const QString& message, ToastKind kind);
// The messages of the toasts shown now for `context`, oldest first.
QStringList toastTexts(const QWidget* context);

} // namespace tendaro::ui

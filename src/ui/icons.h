#pragma once

#include <QIcon>
#include <QPixmap>
#include <cstdint>

namespace keelvault::ui {

// An image of share/icons, compiled into the program ("start", "log_error", ...).
QIcon uiIcon(const QString& name);
QPixmap uiPixmap(const QString& name, const QSize& size);
// The image of a table item of this TableKind: a view, or a table for any other kind.
QIcon tableKindIcon(uint8_t kind);

}  // namespace keelvault::ui

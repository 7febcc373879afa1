/*
 * Turns an icon name into the SVG of that name under the :/icons/ resource prefix, and picks a
 * table item's image: the view icon for kKindView, the table icon for every other kind.
 */
#include "ui/icons.h"

#include "core/model/task.h"

namespace keelvault::ui {

QIcon uiIcon(const QString& name) { return QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg")); }

QPixmap uiPixmap(const QString& name, const QSize& size) { return uiIcon(name).pixmap(size); }

QIcon tableKindIcon(uint8_t kind) {
    return uiIcon(kind == kKindView ? QStringLiteral("view") : QStringLiteral("table"));
}

}  // namespace keelvault::ui

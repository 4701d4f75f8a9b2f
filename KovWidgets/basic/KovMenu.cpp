/*
 * Both constructors go through styleMenu, which drops the window frame and shadow, makes the
 * background translucent and sets the property "kovMenu", which style sheets can select on.
 */
#include "KovWidgets/basic/KovMenu.h"

namespace {
void styleMenu(QMenu *menu)
{
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setProperty("kovMenu", true);
}
} // namespace

KovMenu::KovMenu(QWidget *parent) : QMenu(parent)
{
    styleMenu(this);
}

KovMenu::KovMenu(const QString &title, QWidget *parent) : QMenu(title, parent)
{
    styleMenu(this);
}

KovMenu::~KovMenu() = default;

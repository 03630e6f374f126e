#pragma once
#include <QPixmap>
namespace Pictures {
const QPixmap &softsplash();
}

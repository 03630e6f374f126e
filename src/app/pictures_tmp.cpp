/*
 * Gives softsplash one shared pixmap that stays null for the run.
 */
#include "pictures.h"
const QPixmap &Pictures::softsplash() { static QPixmap p; return p; }

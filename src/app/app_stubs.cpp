// Temporary stand-ins until the rest of the application core lands.
#include "app.h"

void App::Event_EnableMenuItems() {}
void App::_ApplicationAddMenuHandlers() {}
void App::applyMenuTexts() {}
QString App::stopar() { return QString(); }
void App::nacitajsyntaxhighlight() {}
void App::citajspeciformatovania() {}
bool isVendorAddress(const QString &) { return false; }
void ModulF::settingsread(bool) {}
void ModulF::rubrikyread(bool) {}

// Temporary stand-ins until the rest of the application core lands.
#include "app.h"

void App::Event_EnableMenuItems() {}
void App::_ApplicationAddMenuHandlers() {}
void App::applyMenuTexts() {}
void App::nacitajsyntaxhighlight() {}
void App::citajspeciformatovania() {}

// Temporary stand-ins until the rest of the application core lands.
#include "app.h"

void App::nacitajsyntaxhighlight() {}
void App::citajspeciformatovania() {}

// Temporary stand-ins until the rest of the application core lands.
#include "app.h"

void App::Event_Open() {}
void App::Event_Close() {}
void App::Event_EnableMenuItems() {}
void App::Event_OpenDocument(const QString &) {}
bool App::_FileNoveokno_Action() { return false; }
bool App::_FileZavriokno_Action() { return false; }
bool App::_AppleAbout_Action() { return false; }
bool App::_FileOtvorClanok_Action() { return false; }
bool App::_EditujNastavenia_Action() { return false; }
bool App::_SuborZoznamClankov_Action() { return false; }
bool App::_updateversion_Action() { return false; }
void App::_ApplicationAddMenuHandlers() {}
QString App::stopar() { return QString(); }
void App::nacitajsyntaxhighlight() {}
void App::citajspeciformatovania() {}

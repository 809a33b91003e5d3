// The module that holds what the programs show through Qt outside the settings program: the tray
// icon and the message boxes where SDL has none. It is loaded on first use, and Qt with it, so
// that runs which never need it never load Qt; once loaded it stays for the process, as Qt keeps
// its application object until the process ends.
#pragma once

namespace Platform {

// The module's exported symbol of that name; null, with one log line, when the module cannot be
// loaded or lacks the symbol.
void* FindQtModuleSymbol(const char* name);

// What the module's entry points take to hand their lines to the program's log: whole lines.
using QtModuleLog = void (*)(const char* line);
// Hands a line of the module's to the program's log.
void LogFromQtModule(const char* line);

}  // namespace Platform

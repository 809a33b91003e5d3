/*
 * Passes the box to the Qt module's entry point and turns its negative result into nullopt.
 */
#include "Platform/Shell/QtMessageBox.h"

namespace Platform {

std::optional<int> ShowQtMessageBox(const QtMessageBoxDesc& desc)
{
    // Looked up once; a failure is remembered too.
    static const auto s_Entry =
        reinterpret_cast<ShowQtMessageBoxEntry>(FindQtModuleSymbol(kShowQtMessageBoxSymbol));
    if (s_Entry == nullptr)
        return std::nullopt;
    const int chosen = s_Entry(&desc, LogFromQtModule);
    if (chosen < 0)
        return std::nullopt;
    return chosen;
}

}  // namespace Platform

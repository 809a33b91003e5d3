// An icon file (ICO) read into a Qt icon with every size it holds, so each place that shows it
// takes the one drawn for it. Shared by the tray module and the settings program, which both
// show the program's icon through Qt.
#pragma once

#include <QIcon>

#include <cstddef>

namespace Platform {

// Null when the bytes hold no readable picture.
QIcon ReadIcoIcon(const void* data, std::size_t size);

}  // namespace Platform

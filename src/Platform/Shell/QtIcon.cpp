/*
 * Decodes each picture of an ICO held in memory and gathers them in one icon, leaving out those
 * that cannot be decoded.
 */
#include "Platform/Shell/QtIcon.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace Platform {

QIcon ReadIcoIcon(const void* data, std::size_t size)
{
    // Wraps the caller's bytes without copying, so they must stay valid until the return.
    QByteArray bytes =
        QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace Platform

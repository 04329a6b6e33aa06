#pragma once
// JPEG pictures decoded with libjpeg. A damaged or truncated picture gives a
// null image and one warning; it never ends the program.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tk {

QImage DecodeJpeg(const QByteArray& data);
// Reads a file or a Qt resource (":/...").
QImage LoadJpeg(const QString& path);

}  // namespace tk

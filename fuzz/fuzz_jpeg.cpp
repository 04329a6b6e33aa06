// Feeds arbitrary bytes to the JPEG decoder the windows use for their
// pictures. Any input must give either a null image or a well-formed one;
// the sanitizers catch every read or write out of bounds on the way.

#include "toolkit/jpeg.h"

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
// The decoder warns once per damaged picture; millions of inputs would bury
// the fuzzer's own report under them.
void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// The decoder's promise to its callers: refused pictures are null, accepted
// ones have the format and the size limits the windows count on.
bool WellFormed(const QImage& image) {
    if (image.isNull()) return true;
    return image.format() == QImage::Format_RGB32 && image.width() >= 1 && image.height() >= 1 &&
           image.width() <= 8192 && image.height() <= 8192;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(DropMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!WellFormed(tk::DecodeJpeg(bytes))) std::abort();
    return 0;
}

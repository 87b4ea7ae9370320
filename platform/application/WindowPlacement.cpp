/*
 * Keeps a window's outer rectangle and maximised flag in a small text file and adjusts a stored
 * rectangle to the screens present now. Reading and writing share the [Window] key names and the
 * lower-case true, so a change to one side must be made in the other. Reading checks only syntax
 * and number ranges; whether the rectangle can still be seen is decided separately by
 * fitOnScreens, which touches no file.
 */
#include "platform/application/WindowPlacement.h"

#include "platform/registry/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace {

// A placement file is a handful of short lines; anything much larger is
// not one.
constexpr qint64 MaxFileBytes = 64 * 1024;
// Coordinates beyond this are no screen's.
constexpr int MaxCoordinate = 1 << 20;
// The strip along the top of the outer rectangle where the title bar is,
// and how much of it a screen must show for the window to be within reach.
constexpr int TitleBandHeight = 24;
constexpr int MinimumShownWidth = 64;
constexpr int MinimumShownHeight = 8;

// A missing key yields an empty value, which toInt rejects, so absent, malformed and out-of-range
// entries all give nullopt.
std::optional<int> number(const QHash<QByteArray, QByteArray>& values, const char* key, int low, int high)
{
    bool ok = false;
    const int value = values.value(key).toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<WindowPlacement> readWindowPlacement(const QString& file)
{
    const RegularFileContent content = readRegularFile(file, MaxFileBytes);
    if (content.status != RegularFileContent::Status::Read)
        return std::nullopt;
    // Key=value lines of the [Window] group; others are passed over.
    QHash<QByteArray, QByteArray> values;
    bool inWindow = false;
    // A repeated key overwrites the earlier one, so the last value counts. Trimming also drops the
    // carriage return of CRLF lines.
    for (const QByteArray& raw : content.bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inWindow = line == "[Window]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inWindow && equals > 0)
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    // All four numbers are required. Their limits also keep left + width - 1, the right edge QRect
    // computes, well inside int.
    const auto left = number(values, "Left", -MaxCoordinate, MaxCoordinate);
    const auto top = number(values, "Top", -MaxCoordinate, MaxCoordinate);
    const auto width = number(values, "Width", 1, MaxCoordinate);
    const auto height = number(values, "Height", 1, MaxCoordinate);
    if (!left || !top || !width || !height)
        return std::nullopt;
    return WindowPlacement {QRect(*left, *top, *width, *height), values.value("Maximized") == "true"};
}

bool writeWindowPlacement(const QString& file, const WindowPlacement& placement)
{
    if (!QDir().mkpath(QFileInfo(file).path()))
        return false;
    const QByteArray text = QStringLiteral("[Window]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\nMaximized=%5\n")
                                .arg(placement.frame.left())
                                .arg(placement.frame.top())
                                .arg(placement.frame.width())
                                .arg(placement.frame.height())
                                .arg(placement.maximized ? QStringLiteral("true") : QStringLiteral("false"))
                                .toUtf8();
    QSaveFile out(file);
    // If opening or writing fails, commit is not reached and QSaveFile discards its temporary
    // file.
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

QRect fitOnScreens(const QRect& frame, const QList<QRect>& areas)
{
    if (areas.isEmpty() || !frame.isValid())
        return frame;
    const QRect titleBand(frame.left(), frame.top(), frame.width(), qMin(frame.height(), TitleBandHeight));
    const QRect* home = nullptr;
    qint64 shownMost = 0;
    for (const QRect& area : areas) {
        const QRect shown = area.intersected(titleBand);
        // A window smaller than the minimum need only show its full size. With one screen spanning
        // 0 to 1919, an 800 wide frame at left 1900 shows 20 pixels, under 64, so that screen is
        // passed over.
        if (shown.width() < qMin(frame.width(), MinimumShownWidth)
            || shown.height() < qMin(titleBand.height(), MinimumShownHeight))
            continue;
        const qint64 size = qint64(shown.width()) * shown.height();
        // The strict comparison lets the earlier area win a tie.
        if (size > shownMost) {
            shownMost = size;
            home = &area;
        }
    }
    if (!home) {
        const QRect& primary = areas.first();
        QRect centred(QPoint(), frame.size().boundedTo(primary.size()));
        centred.moveCenter(primary.center());
        return centred;
    }
    const QSize size = frame.size().boundedTo(home->size());
    if (size == frame.size())
        return frame;
    // Shrunk to fit, it is also moved onto the screen whole.
    QRect fitted(frame.topLeft(), size);
    // right() is left + width - 1, hence the + 1. On a screen 0 to 1919, a width cut to 1920
    // allows only left 0.
    fitted.moveLeft(qBound(home->left(), fitted.left(), home->right() - size.width() + 1));
    fitted.moveTop(qBound(home->top(), fitted.top(), home->bottom() - size.height() + 1));
    return fitted;
}

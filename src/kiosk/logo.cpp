/*
 * Shows one logo in a widget and picks the logo file. load() replaces any earlier picture and
 * keeps either a playing movie or a still pixmap, never both; sizing and painting read whichever
 * one is set.
 */
#include "kiosk/logo.h"

#include <QImageReader>
#include <QPainter>

LogoView::LogoView(QWidget *parent)
    : QWidget(parent)
{}

bool LogoView::load(const QString &path, QString *error)
{
    // Deleting the old movie also nulls the QPointer, so a failed load leaves no picture at all.
    delete m_movie;
    m_pixmap = QPixmap();
    QImageReader reader(path);
    // Only a reader that reports animation with other than exactly one frame tries the movie; one
    // that cannot show its first frame falls back to a still read.
    if (reader.supportsAnimation() && reader.imageCount() != 1) {
        auto *movie = new QMovie(path, QByteArray(), this);
        if (movie->isValid() && movie->jumpToFrame(0)) {
            m_movie = movie;
            connect(movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
            movie->start();
            update();
            return true;
        }
        delete movie;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return false;
    }
    m_pixmap = QPixmap::fromImage(image);
    update();
    return true;
}

bool LogoView::hasPicture() const
{
    return !m_pixmap.isNull() || m_movie;
}

bool LogoView::isAnimated() const
{
    return m_movie != nullptr;
}

QSize LogoView::pictureSize() const
{
    return m_movie ? m_movie->currentPixmap().size() : m_pixmap.size();
}

QRect LogoView::pictureRect() const
{
    // Example: a 400x100 picture in a 200x200 widget scales to 200x50 and is centred with its top
    // at y 75.
    const QSize size = pictureSize().scaled(this->size(), Qt::KeepAspectRatio);
    QRect rect(QPoint(), size);
    rect.moveCenter(this->rect().center());
    return rect;
}

void LogoView::paintEvent(QPaintEvent *)
{
    if (!hasPicture())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(pictureRect(), m_movie ? m_movie->currentPixmap() : m_pixmap);
}

QStringList LogoFileNames()
{
    return {QStringLiteral("logo.jpg"),
            QStringLiteral("logo.png"),
            QStringLiteral("logo.bmp"),
            QStringLiteral("logo.gif")};
}

QString FindLogoFile(const QDir &folder)
{
    const QStringList names = LogoFileNames();
    for (const QString &name : names) {
        if (folder.exists(name))
            return name;
    }
    return QString();
}

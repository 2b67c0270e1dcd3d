#pragma once

#include <QDir>
#include <QMovie>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

// The clinic logo in the top band: centred, scaled to fit with its proportions kept.
// Animated GIF pictures play.
class LogoView : public QWidget
{
    Q_OBJECT
public:
    explicit LogoView(QWidget *parent = nullptr);

    // False with the reader's reason when the picture cannot be loaded.
    bool load(const QString &path, QString *error);
    bool hasPicture() const;
    bool isAnimated() const;
    // The rectangle the picture is drawn in.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize pictureSize() const;

    QPixmap m_pixmap;
    QPointer<QMovie> m_movie;
};

// The logo files looked for, in this order, by bare name in the working folder.
QStringList LogoFileNames();
// The first logo file that exists in folder, or an empty text.
QString FindLogoFile(const QDir &folder);

/*
 * Maps the gradient's two alignments onto a painted area and hands its colours and stops to QML as
 * variant lists. place scales an alignment by half the area's size, turns that offset by the
 * rotation about the centre, and adds the centre back; startPoint and endPoint only pick which
 * alignment to place.
 */
#include "theme/ThemeGradient.h"

#include <cmath>

ThemeGradient::ThemeGradient(QList<QColor> colors, QList<qreal> stops, QPointF begin, QPointF end,
                             qreal rotationRadians, QObject *parent)
    : QObject(parent),
      colors_(std::move(colors)),
      stops_(std::move(stops)),
      begin_(begin),
      end_(end),
      rotation_(rotationRadians) {}

QPointF ThemeGradient::startPoint(QSizeF size) const { return place(begin_, size); }
QPointF ThemeGradient::endPoint(QSizeF size) const { return place(end_, size); }

// Example: for a 200×100 area, alignment (1,0) at rotation 0 lands at (200,50). At π/2, c=0 and
// s=1, so it lands at (100,150), below the centre.
QPointF ThemeGradient::place(QPointF alignment, QSizeF size) const {
  const qreal cx = size.width() / 2;
  const qreal cy = size.height() / 2;
  const qreal dx = alignment.x() * cx;
  const qreal dy = alignment.y() * cy;
  // y grows downwards, so this turns clockwise on screen.
  const qreal c = std::cos(rotation_);
  const qreal s = std::sin(rotation_);
  return {cx + dx * c - dy * s, cy + dx * s + dy * c};
}

QVariantList ThemeGradient::colorList() const {
  QVariantList l;
  for (const QColor &c : colors_) l.append(c);
  return l;
}

QVariantList ThemeGradient::stopList() const {
  QVariantList l;
  for (qreal s : stops_) l.append(s);
  return l;
}

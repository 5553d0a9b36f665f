// A linear gradient of the theme: colours at stops along a line between two alignments of
// the painted area, turned clockwise about its centre, clamped at both ends.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QVariantList>

class ThemeGradient : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QVariantList colors READ colorList CONSTANT)
  Q_PROPERTY(QVariantList stops READ stopList CONSTANT)
  Q_PROPERTY(qreal rotation READ rotation CONSTANT)

 public:
  // `begin` and `end` are alignments: (-1,-1) top left, (1,1) bottom right.
  ThemeGradient(QList<QColor> colors, QList<qreal> stops, QPointF begin, QPointF end,
                qreal rotationRadians, QObject *parent = nullptr);

  const QList<QColor> &colors() const { return colors_; }
  const QList<qreal> &stops() const { return stops_; }
  qreal rotation() const { return rotation_; }

  // Where the gradient line starts and ends over an area of `size`, in its coordinates.
  Q_INVOKABLE QPointF startPoint(QSizeF size) const;
  Q_INVOKABLE QPointF endPoint(QSizeF size) const;

 private:
  QVariantList colorList() const;
  QVariantList stopList() const;
  QPointF place(QPointF alignment, QSizeF size) const;

  QList<QColor> colors_;
  QList<qreal> stops_;
  QPointF begin_;
  QPointF end_;
  qreal rotation_;
};

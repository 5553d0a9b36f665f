// A named text style: typeface, size, weight, letter spacing and, optionally, a colour.
// A style without a colour takes the colour of the text around it.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>

class TextStyle : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QFont font READ font CONSTANT)
  Q_PROPERTY(QColor color READ color CONSTANT)
  Q_PROPERTY(bool hasColor READ hasColor CONSTANT)

 public:
  TextStyle(QFont font, QColor color, QObject *parent = nullptr)
      : QObject(parent), font_(std::move(font)), color_(color) {}

  QFont font() const { return font_; }
  QColor color() const { return color_; }
  bool hasColor() const { return color_.isValid(); }

 private:
  QFont font_;
  QColor color_;
};

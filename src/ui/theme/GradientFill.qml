import QtQuick
import QtQuick.Shapes

// Paints a theme gradient over the whole item, clamped at its ends, turned as the theme
// says. Rectangle gradients cannot run diagonally, hence a Shape. With topRadius > 0 the
// two top corners are rounded (bottom sheets), with bottomRadius the two bottom ones.
Shape {
    id: root
    property QtObject gradient
    property real topRadius: 0
    property real bottomRadius: 0

    readonly property point startPoint: gradient ? gradient.startPoint(Qt.size(width, height)) : Qt.point(0, 0)
    readonly property point endPoint: gradient ? gradient.endPoint(Qt.size(width, height)) : Qt.point(0, 0)

    layer.enabled: topRadius > 0 || bottomRadius > 0
    layer.samples: 4

    ShapePath {
        strokeColor: "transparent"
        strokeWidth: 0
        fillGradient: LinearGradient {
            spread: ShapeGradient.PadSpread
            x1: root.startPoint.x
            y1: root.startPoint.y
            x2: root.endPoint.x
            y2: root.endPoint.y
            GradientStop { position: root.gradient ? root.gradient.stops[0] : 0; color: root.gradient ? root.gradient.colors[0] : "transparent" }
            GradientStop { position: root.gradient ? root.gradient.stops[1] : 0.5; color: root.gradient ? root.gradient.colors[1] : "transparent" }
            GradientStop { position: root.gradient ? root.gradient.stops[2] : 1; color: root.gradient ? root.gradient.colors[2] : "transparent" }
        }
        startX: 0
        startY: root.topRadius
        PathArc { x: root.topRadius; y: 0; radiusX: root.topRadius; radiusY: root.topRadius }
        PathLine { x: root.width - root.topRadius; y: 0 }
        PathArc { x: root.width; y: root.topRadius; radiusX: root.topRadius; radiusY: root.topRadius }
        PathLine { x: root.width; y: root.height - root.bottomRadius }
        PathArc { x: root.width - root.bottomRadius; y: root.height; radiusX: root.bottomRadius; radiusY: root.bottomRadius }
        PathLine { x: root.bottomRadius; y: root.height }
        PathArc { x: 0; y: root.height - root.bottomRadius; radiusX: root.bottomRadius; radiusY: root.bottomRadius }
        PathLine { x: 0; y: root.topRadius }
    }
}

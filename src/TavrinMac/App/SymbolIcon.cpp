// SymbolIcon.cpp - a small vector drawing per symbol, scaled to the requested size.
#include "TavrinMac/App/SymbolIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <string>

namespace TavrinMac {

namespace {

    class SymbolIconEngine final : public QIconEngine {
    public:
        SymbolIconEngine(QString name, QColor color)
            : m_name(std::move(name))
            , m_color(color)
        {
        }

        QString iconName() override { return m_name; }
        QString key() const override { return QStringLiteral("tavrin-symbol"); }
        QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_color); }

        QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
        {
            QPixmap result(size);
            result.fill(Qt::transparent);
            QPainter painter(&result);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
            return result;
        }

        void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
        {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QColor color = m_color;
            if (mode == QIcon::Disabled)
                color.setAlphaF(0.4);
            const double side = std::min(rect.width(), rect.height());
            painter->translate(rect.center().x() + 0.5 - side / 2, rect.center().y() + 0.5 - side / 2);
            painter->scale(side / 24.0, side / 24.0);
            draw(*painter, color);
            painter->restore();
        }

    private:
        void draw(QPainter& p, QColor color) const
        {
            const std::string name = m_name.toStdString();
            QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const auto filledCircle = [&] {
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawEllipse(QRectF(2, 2, 20, 20));
            };
            const auto knockOut = [&] {
                p.setCompositionMode(QPainter::CompositionMode_Clear);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            };
            if (name == "waveform") {
                const double heights[] = { 6, 12, 18, 10, 14, 6 };
                for (int i = 0; i < 6; ++i) {
                    const double x = 4.5 + i * 3;
                    p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
                }
            } else if (name == "waveform.circle.fill") {
                filledCircle();
                knockOut();
                const double heights[] = { 4, 10, 6, 8 };
                for (int i = 0; i < 4; ++i) {
                    const double x = 7.5 + i * 3;
                    p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
                }
            } else if (name == "ellipsis.circle") {
                p.drawEllipse(QRectF(3, 3, 18, 18));
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                for (double x : { 8.0, 12.0, 16.0 })
                    p.drawEllipse(QPointF(x, 12), 1.4, 1.4);
            } else if (name == "checkmark.circle.fill") {
                filledCircle();
                knockOut();
                p.drawPolyline(QPolygonF({ QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5) }));
            } else if (name == "exclamationmark.triangle" || name == "exclamationmark.triangle.fill") {
                const QPolygonF triangle({ QPointF(12, 3), QPointF(22, 20.5), QPointF(2, 20.5) });
                if (name.ends_with(".fill")) {
                    p.setBrush(color);
                    p.drawPolygon(triangle);
                    knockOut();
                } else {
                    p.drawPolygon(triangle);
                }
                p.drawLine(QPointF(12, 9), QPointF(12, 14));
                p.drawPoint(QPointF(12, 17.5));
            } else if (name == "clock") {
                p.drawEllipse(QRectF(3, 3, 18, 18));
                p.drawPolyline(QPolygonF({ QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14) }));
            } else if (name == "gearshape") {
                p.drawEllipse(QRectF(6, 6, 12, 12));
                p.drawEllipse(QRectF(10, 10, 4, 4));
                for (int i = 0; i < 8; ++i) {
                    p.save();
                    p.translate(12, 12);
                    p.rotate(i * 45);
                    p.drawLine(QPointF(0, -6), QPointF(0, -9));
                    p.restore();
                }
            } else if (name == "power") {
                p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);
                p.drawLine(QPointF(12, 3), QPointF(12, 11));
            } else if (name == "globe") {
                p.drawEllipse(QRectF(3, 3, 18, 18));
                p.drawEllipse(QRectF(8, 3, 8, 18));
                p.drawLine(QPointF(3, 12), QPointF(21, 12));
            } else if (name == "mic.fill") {
                p.setBrush(color);
                p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
                p.setBrush(Qt::NoBrush);
                p.drawArc(QRectF(6, 6, 12, 11), 180 * 16, 180 * 16);
                p.drawLine(QPointF(12, 17), QPointF(12, 21));
            } else if (name == "cpu") {
                p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
                for (double c : { 9.0, 12.0, 15.0 }) {
                    p.drawLine(QPointF(c, 3), QPointF(c, 6));
                    p.drawLine(QPointF(c, 18), QPointF(c, 21));
                    p.drawLine(QPointF(3, c), QPointF(6, c));
                    p.drawLine(QPointF(18, c), QPointF(21, c));
                }
            } else if (name == "doc.on.doc") {
                p.drawRoundedRect(QRectF(4, 7, 11, 14), 2, 2);
                p.drawPolyline(
                    QPolygonF({ QPointF(9, 7), QPointF(9, 3), QPointF(20, 3), QPointF(20, 16), QPointF(15, 16) }));
            } else {
                p.drawEllipse(QRectF(3, 3, 18, 18));
            }
        }

        QString m_name;
        QColor m_color;
    };

} // namespace

QIcon SymbolIcon::make(std::string_view symbolName, QColor color)
{
    return QIcon(new SymbolIconEngine(QString::fromUtf8(symbolName.data(), qsizetype(symbolName.size())), color));
}

} // namespace TavrinMac

// SymbolIcon.cpp - an icon engine that draws the shell's symbol pictures and answers with the symbol's name.
#include "TavrinMac/App/SymbolIcon.h"

#include "TavrinMac/ShellQt/SymbolIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace TavrinMac {

namespace {

    class NamedSymbolEngine final : public QIconEngine {
    public:
        NamedSymbolEngine(std::string name, QColor color)
            : m_name(std::move(name))
            , m_color(color)
        {
        }

        QString iconName() override { return QString::fromStdString(m_name); }
        QString key() const override { return QStringLiteral("tavrin-named-symbol"); }
        QIconEngine* clone() const override { return new NamedSymbolEngine(m_name, m_color); }

        QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
        {
            QColor color = m_color;
            if (mode == QIcon::Disabled)
                color.setAlphaF(color.alphaF() * 0.4);
            return SymbolIcons::pixmap(m_name, color, std::min(size.width(), size.height()));
        }

        void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
        {
            const int side = std::min(rect.width(), rect.height());
            const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
            painter->drawPixmap(square, pixmap(square.size(), mode, state));
        }

    private:
        std::string m_name;
        QColor m_color;
    };

} // namespace

QIcon SymbolIcon::make(std::string_view symbolName, QColor color)
{
    return QIcon(new NamedSymbolEngine(std::string(symbolName), color));
}

} // namespace TavrinMac

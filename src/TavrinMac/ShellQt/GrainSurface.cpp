// GrainSurface.cpp - keeps a grained background under a widget's content at the content's size.
#include "TavrinMac/ShellQt/GrainSurface.h"

#include "TavrinMac/ShellQt/GrainedBackground.h"

#include <QEvent>
#include <QWidget>

namespace TavrinMac {

namespace {

    // Puts a grained background under a widget's content and keeps the two the same size. apply()
    // makes the background a child of the content and ties to it an event filter that copies each
    // new content size across. The filter belongs to the background and the background to the
    // content, so destroying the content ends all three.
    class FollowSize final : public QObject {
    public:
        FollowSize(QWidget& content, QWidget& background)
            : QObject(&background)
            , m_background(background)
        {
            content.installEventFilter(this);
            background.setGeometry(content.rect());
        }

        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                m_background.setGeometry(static_cast<QWidget*>(watched)->rect());
            // False passes the event on, so the content still handles its own resize.
            return false;
        }

    private:
        QWidget& m_background;
    };

} // namespace

GrainedBackground* GrainSurface::apply(QWidget& content, DesignEnvironment& environment) const
{
    auto* background = new GrainedBackground(environment, opacity, &content);
    new FollowSize(content, *background);
    background->lower();
    background->show();
    return background;
}

} // namespace TavrinMac

// MainWindowView.cpp - sidebar rows, pane content, placement and the open request.
#include "TavrinMac/App/MainWindowView.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Foundation/Localized.h"
#include "TavrinMac/App/PaneFactory.h"
#include "TavrinMac/App/PaneHeader.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Shell/ScreenInfo.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/GrainSurface.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace TavrinMac {

namespace {

    // A sidebar entry: the pane's symbol in a 24-pixel box, its title, and the whole padded row as the
    // hit area; the selected row sits on a faint rounded ink background.
    class SidebarRow final : public QAbstractButton {
    public:
        SidebarRow(MainPane pane, const DesignEnvironment& design, QWidget* parent)
            : QAbstractButton(parent)
            , m_pane(pane)
            , m_design(design)
        {
            setText(QString::fromStdString(Platform::Foundation::localized(std::string(MainPanes::title(pane)))));
            setAccessibleName(text());
            setCheckable(false);
            setCursor(Qt::PointingHandCursor);
            setFont(m_design.font(TypeScale::body));
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }

        void setSelected(bool selected)
        {
            m_selected = selected;
            update();
        }
        bool isSelected() const { return m_selected; }

        QSize sizeHint() const override { return { 176, std::max(24, fontMetrics().height()) + 16 }; }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            if (m_selected) {
                QPainterPath background;
                background.addRoundedRect(QRectF(rect()), 8, 8);
                painter.fillPath(background, m_design.color(Palette::ink, 0.08));
            }
            const QColor color = m_design.color(m_selected ? Palette::ink : Palette::inkSecondary);
            // The symbol centred in a 24-pixel box after the 8-pixel padding.
            painter.drawPixmap(QRect(12, height() / 2 - 8, 16, 16),
                SymbolIcons::pixmap(MainPanes::symbolName(m_pane), color, 16, devicePixelRatioF()));
            painter.setPen(color);
            painter.drawText(QRect(40, 0, width() - 48, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        }

    private:
        MainPane m_pane;
        const DesignEnvironment& m_design;
        bool m_selected = false;
    };

    std::size_t paneIndex(MainPane pane) { return static_cast<std::size_t>(pane); }

    // A pane's place, empty when there are no views to fill it; the headed panes lie on the grain
    // surface.
    QWidget* emptyPane(QWidget* parent, const char* header, DesignEnvironment& design)
    {
        auto* pane = new QWidget(parent);
        auto* layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (header) {
            GrainSurface { 1 }.apply(*pane, design);
            layout->addWidget(new PaneHeader(header, design, pane));
        }
        layout->addStretch(1);
        return pane;
    }

} // namespace

void WindowPlacement::centreOnPointerScreen(QWidget& window) const
{
    const std::optional<Screen> screen = screenUnderMouse(screens);
    if (!screen)
        return;
    const Rect& area = screen->visibleFrame;
    const QSize size = window.frameGeometry().size();
    window.move(int(area.midX() - size.width() * 0.5), int(area.midY() - size.height() * 0.5));
}

void WindowPlacement::bringForward(QWidget& window) const
{
    if (activateApplication)
        activateApplication();
    window.raise();
    window.activateWindow();
}

MainWindowView::MainWindowView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    setMinimumSize(minimumWidth, minimumHeight);
    resize(minimumWidth, minimumHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setFixedWidth(sidebarWidth);
    GrainSurface { 1 }.apply(*m_sidebar, m_environment.design);
    auto* rows = new QVBoxLayout(m_sidebar);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(4);
    for (MainPane pane : MainPanes::allCases) {
        auto* row = new SidebarRow(pane, m_environment.design, m_sidebar);
        m_rows[paneIndex(pane)] = row;
        rows->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, pane] { selectPane(pane); });
    }
    rows->addStretch(1);
    layout->addWidget(m_sidebar);

    m_detail = new QWidget(this);
    m_detail->setObjectName(QStringLiteral("detail"));
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_detail, 1);

    m_paneObservation
        = m_environment.preferences.observe(MainPanes::preferenceKey, [this](const std::string&) { paneChanged(); });
    showPane();

    // The placement step: once, on the loop turn after the content was made.
    QPointer<MainWindowView> self(this);
    m_environment.placement.loop.post([self] {
        if (!self)
            return;
        QWidget* window = self->window();
        trackedMainWindow() = window;
        self->m_environment.placement.centreOnPointerScreen(*window);
        self->m_environment.placement.bringForward(*window);
    });
}

MainWindowView::~MainWindowView() = default;

QPointer<QWidget>& MainWindowView::trackedMainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

MainPane MainWindowView::currentPane() const { return MainPanes::current(m_environment.preferences); }

void MainWindowView::selectPane(MainPane pane)
{
    setSelectedTranscriptID(std::nullopt);
    MainPanes::store(m_environment.preferences, pane);
}

void MainWindowView::setSelectedTranscriptID(std::optional<Platform::Foundation::Uuid> id)
{
    m_selection->set(std::move(id));
}

QAbstractButton* MainWindowView::sidebarRow(MainPane pane) const { return m_rows[paneIndex(pane)]; }

bool MainWindowView::isHighlighted(MainPane pane) const
{
    return static_cast<const SidebarRow*>(m_rows[paneIndex(pane)])->isSelected();
}

void MainWindowView::paneChanged()
{
    // Any change of the stored pane closes an open transcript detail.
    m_selection->set(std::nullopt);
    showPane();
}

void MainWindowView::showPane()
{
    const MainPane current = currentPane();
    // Named after the pane, so it is told apart from the popover's window "Tavrin" and the settings window.
    setWindowTitle(QString::fromStdString(Platform::Foundation::localized(std::string(MainPanes::title(current))))
        + QStringLiteral(" — Tavrin"));
    for (MainPane pane : MainPanes::allCases)
        static_cast<SidebarRow*>(m_rows[paneIndex(pane)])->setSelected(pane == current);
    if (m_pane) {
        m_pane->hide();
        m_pane->deleteLater();
    }
    if (m_environment.panes)
        m_pane = madePane(current);
    else
        m_pane = emptyPane(m_detail,
            current == MainPane::models         ? "Models"
                : current == MainPane::settings ? "Settings"
                                                : nullptr,
            m_environment.design);
    const std::string_view raw = MainPanes::rawValue(current);
    m_pane->setObjectName(QString::fromUtf8(raw.data(), qsizetype(raw.size())));
    m_detail->layout()->addWidget(m_pane);
}

QWidget* MainWindowView::madePane(MainPane pane)
{
    const char* header = pane == MainPane::models ? "Models" : pane == MainPane::settings ? "Settings" : nullptr;
    if (!header)
        return m_environment.panes->make(pane, m_detail, m_selection);
    // The models and settings panes have no title of their own: here they sit under the pane header,
    // on the grain.
    QWidget* headed = emptyPane(m_detail, header, m_environment.design);
    auto* layout = static_cast<QVBoxLayout*>(headed->layout());
    delete layout->takeAt(layout->count() - 1);
    layout->addWidget(m_environment.panes->make(pane, headed, m_selection), 1);
    return headed;
}

void openMainWindow(MainPane pane, const OpenWindowAction& openWindow, Platform::Foundation::Preferences& preferences,
    const WindowPlacement& placement)
{
    MainPanes::store(preferences, pane);
    openWindow("main");
    placement.loop.post([placement] {
        QWidget* window = MainWindowView::trackedMainWindow();
        if (!window) {
            if (placement.activateApplication)
                placement.activateApplication();
            return;
        }
        placement.centreOnPointerScreen(*window);
        placement.bringForward(*window);
    });
}

} // namespace TavrinMac

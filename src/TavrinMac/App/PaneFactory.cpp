// PaneFactory.cpp - the panes over their logic objects.
#include "TavrinMac/App/PaneFactory.h"

#include "Platform/Locale/LocaleFormatter.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Views/HotkeyRecorderView.h"
#include "TavrinMac/Views/ModelCatalogView.h"
#include "TavrinMac/Views/PreferencesView.h"
#include "TavrinMac/ViewsQt/HistoryPane.h"
#include "TavrinMac/ViewsQt/LanguagePane.h"
#include "TavrinMac/ViewsQt/ModelCatalogPane.h"
#include "TavrinMac/ViewsQt/PreferencesPane.h"

#include <QPointer>
#include <QVBoxLayout>

namespace TavrinMac {

namespace {

    // The settings pane with the hotkey recorder it alone drives; the pane goes before the recorder.
    class SettingsPaneHolder final : public QWidget {
    public:
        SettingsPaneHolder(std::unique_ptr<HotkeyRecorderView> recorder, std::shared_ptr<PreferencesView> view,
            Platform::Foundation::Preferences& preferences, const DesignEnvironment& design, QWidget* parent)
            : QWidget(parent)
            , m_recorder(std::move(recorder))
        {
            auto* layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            m_pane = new PreferencesPane(std::move(view), *m_recorder, preferences, design, this);
            layout->addWidget(m_pane);
        }

        ~SettingsPaneHolder() override { delete m_pane.data(); }

        QSize sizeHint() const override { return PreferencesPane::windowContentSize; }

    private:
        std::unique_ptr<HotkeyRecorderView> m_recorder;
        QPointer<PreferencesPane> m_pane;
    };

} // namespace

PaneFactory::PaneFactory(Environment environment)
    : m_environment(std::move(environment))
    , m_formatter(std::make_unique<Platform::Locale::LocaleFormatter>(m_environment.locale))
{
}

PaneFactory::~PaneFactory() { m_environment.store.setOnChange({}); }

QWidget* PaneFactory::make(MainPane pane, QWidget* parent, std::shared_ptr<TranscriptSelection> selection)
{
    switch (pane) {
    case MainPane::history:
        return makeHistory(parent, std::move(selection));
    case MainPane::language:
        if (m_environment.engineManager)
            return new LanguagePane(
                *m_environment.engineManager, m_environment.engineChanges, m_environment.design, parent);
        break;
    case MainPane::models:
        if (m_environment.engineManager)
            return new ModelCatalogPane(
                ModelCatalogView::create(m_environment.loop, m_environment.engineManager, m_environment.locale),
                m_environment.engineChanges, m_environment.design, parent);
        break;
    case MainPane::settings:
        return makeSettings(parent);
    }
    return new QWidget(parent);
}

QWidget* PaneFactory::makeHistory(QWidget* parent, std::shared_ptr<TranscriptSelection> selection)
{
    auto* pane = new HistoryPane({ m_environment.store, *m_formatter, m_environment.now, std::move(selection) },
        m_environment.loop, m_environment.pasteboard, m_environment.design, parent);
    // The store tells one listener: the history pane made last, while it lives.
    m_environment.store.setOnChange([pane = QPointer<HistoryPane>(pane)] {
        if (pane)
            pane->reload();
    });
    return pane;
}

QWidget* PaneFactory::makeSettings(QWidget* parent)
{
    if (!m_environment.hotkeyService)
        return new QWidget(parent);
    auto recorder = std::make_unique<HotkeyRecorderView>(
        HotkeyRecorderView::Environment { *m_environment.hotkeyService, m_environment.preferences,
            m_environment.keyboardLayout, m_environment.isInputAccessGranted, m_environment.openAccessSettings });
    auto view = PreferencesView::create({ m_environment.loop, m_environment.preferences, m_environment.audioBackend,
        m_environment.loginItem, m_environment.isInputAccessGranted, m_environment.openAccessSettings,
        m_environment.version, m_environment.buildNumber, m_environment.requestInputAccess });
    return new SettingsPaneHolder(
        std::move(recorder), std::move(view), m_environment.preferences, m_environment.design, parent);
}

} // namespace TavrinMac

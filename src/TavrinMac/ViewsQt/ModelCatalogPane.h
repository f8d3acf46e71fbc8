// ModelCatalogPane.h - the model catalogue, under the "Models" header its window draws: the empty-state
// sentence while nothing is installed, and one outlined card per engine (the engine's symbol, title,
// "Active" pill, blurb, badges, the unsupported language, the check mark or "Use" and the trash button
// "Delete model", progress or Download, the error line with "Try Again").
//
// Becomes the pane's one change callback while it lives; the engine manager's changes arrive through
// `engineChanges` (the application's relay over it), or refresh() is called. Main thread only.
#pragma once

#include "TavrinMac/Engines/EngineID.h"
#include "TavrinMac/Design/DynamicColor.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string_view>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TavrinMac {

struct CatalogRow;
class ChangeRelay;
class DesignEnvironment;
class ModelCatalogView;
class TrackProgressStyle;

struct FontToken;

class ModelCatalogPane final : public QWidget {
    Q_OBJECT

public:
    // The symbol an engine's card opens with, and its colour.
    struct EngineSymbol {
        std::string_view name;
        DynamicColor color;
    };
    static EngineSymbol engineSymbol(EngineID engine);

    ModelCatalogPane(std::shared_ptr<ModelCatalogView> catalog, ChangeRelay* engineChanges,
        const DesignEnvironment& design, QWidget* parent = nullptr);
    ~ModelCatalogPane() override;

    ModelCatalogView& catalog() const { return *m_catalog; }
    bool showsEmptyState() const;
    // The card of an engine; its children are named "symbol", "title", "active", "blurb", "badges",
    // "check", "use", "delete", "download", "progress", "progressText", "error", "tryAgain", "unsupported".
    QWidget* card(EngineID engine) const;

public slots:
    void refresh();

private:
    // Where the person is in the list while the cards are made again: the scroll position and the
    // card control that had the focus.
    struct Place {
        int scrollPosition = 0;
        std::optional<EngineID> focusedCard;
        QString focusedControl;
    };
    Place leavePlace();
    void returnToPlace(const Place& place);
    QWidget* makeCard(const CatalogRow& row);
    void revealError(EngineID engine);
    QLabel* pill(const QString& text, const DynamicColor& color, const QColor& fill,
        std::optional<DynamicColor> outline, int horizontal, int vertical) const;
    QPushButton* plainButton(const QString& text, const FontToken& font, const DynamicColor& color) const;

    std::shared_ptr<ModelCatalogView> m_catalog;
    const DesignEnvironment& m_design;
    std::unique_ptr<TrackProgressStyle> m_trackStyle;
    QLabel* m_empty;
    QWidget* m_cards;
    QVBoxLayout* m_cardColumn;
    // The engines whose cards show an error line.
    std::set<EngineID> m_failed;
};

} // namespace TavrinMac

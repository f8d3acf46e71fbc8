// ModelCatalogPane.h - the model catalogue: "Models", the empty-state sentence while nothing is
// installed, and one outlined card per engine (title, "Active" pill, badges, blurb, the unsupported
// language, progress or Download, the error line with "Try Again", the check mark or "Use", "Delete
// model").
//
// Becomes the pane's one change callback while it lives; the engine manager's changes arrive through
// `engineChanges` (the application's relay over it), or refresh() is called. Main thread only.
#pragma once

#include "TavrinMac/Engines/EngineID.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TavrinMac {

struct CatalogRow;
class ChangeRelay;
class DesignEnvironment;
class ModelCatalogView;
class TrackProgressStyle;

class ModelCatalogPane final : public QWidget {
    Q_OBJECT

public:
    ModelCatalogPane(std::shared_ptr<ModelCatalogView> catalog, ChangeRelay* engineChanges,
        const DesignEnvironment& design, QWidget* parent = nullptr);
    ~ModelCatalogPane() override;

    ModelCatalogView& catalog() const { return *m_catalog; }
    bool showsEmptyState() const;
    // The card of an engine; its children are named "title", "active", "check", "use", "delete",
    // "download", "progress", "progressText", "error", "tryAgain", "unsupported".
    QWidget* card(EngineID engine) const;

public slots:
    void refresh();

private:
    QWidget* makeCard(const CatalogRow& row);

    std::shared_ptr<ModelCatalogView> m_catalog;
    const DesignEnvironment& m_design;
    std::unique_ptr<TrackProgressStyle> m_trackStyle;
    QLabel* m_empty;
    QWidget* m_cards;
    QVBoxLayout* m_cardColumn;
};

} // namespace TavrinMac

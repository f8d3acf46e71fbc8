// LanguagePane.h - the language pane: "Language", the active engine's languages each named in its own
// language with its identifier, a check mark on the selected one and a divider between rows; the
// empty-state text while the engine lists none. A click on a row chooses that language.
//
// The engine manager's changes arrive through `engineChanges` (the application's relay over it), or
// refresh() is called. Main thread only; the engine manager must outlive the pane.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TavrinMac {

class ChangeRelay;
class DesignEnvironment;
class EngineManager;
class MacLanguageView;

class LanguagePane final : public QWidget {
    Q_OBJECT

public:
    LanguagePane(EngineManager& engineManager, ChangeRelay* engineChanges, const DesignEnvironment& design,
        QWidget* parent = nullptr);
    ~LanguagePane() override;

    // The rows' buttons in order; each has the identifier as its accessible description and is
    // checked when selected. Dividers are named "divider".
    QList<QPushButton*> rowButtons() const;
    int dividerCount() const;
    bool showsEmptyState() const;
    QString headerText() const;

public slots:
    void refresh();

private:
    std::unique_ptr<MacLanguageView> m_language;
    const DesignEnvironment& m_design;
    QLabel* m_header;
    QLabel* m_empty;
    QWidget* m_list;
    QVBoxLayout* m_rows;
};

} // namespace TavrinMac

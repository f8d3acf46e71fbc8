// OnboardingLanguageStepWidget.h - the language step as shown: the heading, then "Loading
// languages..." with a spinner while the active engine lists none, else one row per language (its own
// name and identifier), the selected one checked and scrolled into view.
//
// Owns its step; coming on screen fetches the system engine's list when needed, leaving stops waiting
// for it. Follows the engine manager through its relay. Main thread only.
#pragma once

#include <QWidget>

#include <memory>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace TavrinMac {

class OnboardingLanguageStep;
struct LocaleRow;
struct OnboardingEnvironment;

class OnboardingLanguageStepWidget final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingLanguageStepWidget(const OnboardingEnvironment& environment, QWidget* parent = nullptr);
    ~OnboardingLanguageStepWidget() override;

    OnboardingLanguageStep& step() const { return *m_step; }
    bool showsLoading() const;
    // The rows in order; each has the identifier as its accessible description.
    QList<QAbstractButton*> rows() const;

public slots:
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The button of one language: its name and identifier, checked when selected; a click selects it.
    QAbstractButton* languageRow(const LocaleRow& row);

    const OnboardingEnvironment& m_environment;
    std::shared_ptr<OnboardingLanguageStep> m_step;
    QWidget* m_loading;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    // The list was hidden at the last refresh: the next one showing it scrolls to the selection.
    bool m_scrollPending = true;
};

} // namespace TavrinMac

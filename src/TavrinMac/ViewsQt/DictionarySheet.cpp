// DictionarySheet.cpp - the dictionary editor's widgets over its behaviour.
#include "TavrinMac/ViewsQt/DictionarySheet.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/Views/MacReplacementRulesView.h"
#include "TavrinMac/ViewsQt/PaneLayout.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

namespace {
    const char* const rowIndexProperty = "ruleIndex";
} // namespace

DictionarySheet::DictionarySheet(
    Platform::Foundation::Preferences& preferences, const DesignEnvironment& design, QWidget* parent)
    : QDialog(parent)
    , m_editor(std::make_unique<MacReplacementRulesView>(preferences))
    , m_design(design)
{
    setWindowTitle(PaneText::localizedText("Dictionary"));
    setMinimumSize(420, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 16);
    header->setSpacing(12);
    header->addWidget(PaneText::label(design, PaneText::localizedText("Dictionary"), titleFont, ink));
    header->addStretch();
    // The symbols are our own pictures: a glyph such as U+1F5D1 needs a font this desktop may lack.
    m_addButton = new QPushButton;
    SymbolIcons::showIcon(*m_addButton, design, "plus", ink);
    m_addButton->setIconSize(QSize(SymbolIcons::pixelSize(iconFont), SymbolIcons::pixelSize(iconFont)));
    m_addButton->setFlat(true);
    m_addButton->setFixedSize(24, 24);
    m_addButton->setAccessibleName(PaneText::localizedText("Add Term"));
    header->addWidget(m_addButton);
    auto* done = new QPushButton(PaneText::localizedText("Done"));
    header->addWidget(done);
    column->addLayout(header);

    auto* scroll = m_scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(24, 0, 24, 16);
    m_rows->setSpacing(12);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);

    m_empty = PaneText::label(design,
        PaneText::localizedText("Terms Tavrin should write exactly this way. Brand names, for example."), bodyFont,
        inkTertiary);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(24, 0, 24, 0);
    column->addWidget(m_empty, 1);

    auto* footer = PaneText::label(design,
        PaneText::localizedText("Fixes spelling after recognition. It can't teach the engine new words."), captionFont,
        inkTertiary);
    footer->setAlignment(Qt::AlignCenter);
    footer->setContentsMargins(24, 16, 24, 16);
    column->addWidget(footer);

    connect(m_addButton, &QPushButton::clicked, this, [this] { m_editor->beginAdd(); });
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    m_editor->setOnChange([this] { refresh(); });
    refresh();
}

DictionarySheet::~DictionarySheet() { m_editor->setOnChange({}); }

void DictionarySheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_editor->appear();
}

QList<QPushButton*> DictionarySheet::rowButtons() const
{
    QList<QPushButton*> result;
    for (QPushButton* button : m_list->findChildren<QPushButton*>(QStringLiteral("rule"), Qt::FindDirectChildrenOnly))
        result.push_back(button);
    return result;
}

QList<QPushButton*> DictionarySheet::deleteButtons() const
{
    QList<QPushButton*> result;
    for (QPushButton* row : rowButtons())
        result.push_back(row->findChild<QPushButton*>(QStringLiteral("delete")));
    return result;
}

bool DictionarySheet::showsEmptyText() const { return !m_empty->isHidden(); }

QString DictionarySheet::formErrorShown() const
{
    return m_formError && !m_formError->isHidden() ? m_formError->text() : QString();
}

void DictionarySheet::refresh()
{
    rebuildRows();
    const bool empty = m_editor->rules().empty();
    m_scroll->setHidden(empty);
    m_empty->setHidden(!empty);

    if (m_editor->showForm() && !m_form)
        openForm();
    else if (!m_editor->showForm() && m_form)
        m_form->close();
    if (m_form) {
        m_formTitle->setText(PaneText::qt(m_editor->formTitle()));
        const std::optional<std::string>& error = m_editor->formError();
        m_formError->setText(error ? PaneText::qt(*error) : QString());
        m_formError->setHidden(!error);
    }
}

void DictionarySheet::rebuildRows()
{
    PaneLayout::retireItems(*m_rows);
    const auto& rules = m_editor->rules();
    for (std::size_t index = 0; index < rules.size(); ++index) {
        auto* row = new QPushButton(m_list);
        row->setObjectName(QStringLiteral("rule"));
        row->setFlat(true);
        row->setProperty(rowIndexProperty, qulonglong(index));
        auto* content = new QHBoxLayout(row);
        content->setContentsMargins(16, 16, 16, 16);
        content->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(PaneText::label(m_design, PaneText::qt(rules[index].spoken), readingFont, ink));
        auto* written = new QHBoxLayout;
        written->setSpacing(4);
        auto* arrow = new QLabel;
        const int arrowSide = SymbolIcons::pixelSize(smallIconFont);
        SymbolIcons::showPixmap(*arrow, m_design, "arrow.right", inkTertiary, arrowSide);
        written->addWidget(arrow);
        written->addWidget(PaneText::label(m_design, PaneText::qt(rules[index].written), metaFont, inkTertiary), 1);
        texts->addLayout(written);
        content->addLayout(texts, 1);
        content->addSpacing(8);
        auto* remove = new QPushButton;
        SymbolIcons::showIcon(*remove, m_design, "trash", errorText);
        remove->setObjectName(QStringLiteral("delete"));
        remove->setFlat(true);
        remove->setFixedSize(24, 24);
        remove->setAccessibleName(PaneText::localizedText("Delete"));
        content->addWidget(remove, 0, Qt::AlignTop);
        row->setMinimumHeight(content->sizeHint().height());
        m_rows->insertWidget(int(index), row);
        connect(row, &QPushButton::clicked, this, [this, index] { m_editor->beginEdit(index); });
        connect(remove, &QPushButton::clicked, this, [this, index] { m_editor->deleteRule(index); });
    }
    m_rows->addStretch();
}

void DictionarySheet::openForm()
{
    m_form = new QDialog(this);
    m_form->setAttribute(Qt::WA_DeleteOnClose);
    m_form->setMinimumSize(360, 220);
    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    m_formTitle = PaneText::label(m_design, {}, titleFont, ink);
    column->addWidget(m_formTitle);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(12);
    m_spoken = new QLineEdit(PaneText::qt(m_editor->formSpoken()));
    m_spoken->setPlaceholderText(PaneText::localizedText("Recognized as"));
    m_written = new QLineEdit(PaneText::qt(m_editor->formWritten()));
    m_written->setPlaceholderText(PaneText::localizedText("Write instead"));
    for (QLineEdit* field : { m_spoken.data(), m_written.data() }) {
        field->setFont(m_design.font(readingFont));
        fields->addWidget(field);
    }
    column->addLayout(fields);
    m_formError = PaneText::label(m_design, {}, metaFont, errorText);
    m_formError->hide();
    column->addWidget(m_formError);
    column->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(PaneText::localizedText("Cancel"));
    m_save = new QPushButton(PaneText::localizedText("Save"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_spoken, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_editor->setFormSpoken(text.toStdString()); });
    connect(m_written, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_editor->setFormWritten(text.toStdString()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_editor->cancelForm(); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_editor->saveForm(); });
    // Esc or the window's close button cancel the form too.
    connect(m_form, &QDialog::rejected, this, [this] {
        if (m_editor->showForm())
            m_editor->cancelForm();
    });
    m_form->open();
}

} // namespace TavrinMac

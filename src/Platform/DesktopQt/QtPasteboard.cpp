// QtPasteboard.cpp - QClipboard in Clipboard mode (and Selection mode for the primary selection), plain text.
#include "Platform/DesktopQt/QtPasteboard.h"

#include "Platform/Foundation/Invariant.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Platform::DesktopQt {

QtPasteboard::QtPasteboard()
    : m_clipboard(QGuiApplication::clipboard())
{
    TAVRIN_INVARIANT(m_clipboard, "QtPasteboard: needs a QGuiApplication");
    m_connection = QObject::connect(m_clipboard, &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++m_changeCount;
    });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(m_connection); }

void QtPasteboard::clearContents()
{
    const std::int64_t before = m_changeCount;
    m_clipboard->clear(QClipboard::Clipboard);
    // Some platforms report nothing for a clear of a clipboard we did not own.
    if (m_changeCount == before)
        ++m_changeCount;
}

void QtPasteboard::setString(std::string_view text)
{
    const std::int64_t before = m_changeCount;
    m_clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Clipboard);
    if (m_changeCount == before)
        ++m_changeCount;
}

void QtPasteboard::setSelectionString(std::string_view text)
{
    if (!m_clipboard->supportsSelection())
        return;
    m_clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Selection);
}

std::optional<std::string> QtPasteboard::selectionString() const
{
    if (!m_clipboard->supportsSelection())
        return std::nullopt;
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Selection);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

std::optional<std::string> QtPasteboard::string() const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

} // namespace Platform::DesktopQt

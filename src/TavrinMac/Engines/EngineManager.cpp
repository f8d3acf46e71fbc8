#include "TavrinMac/Engines/EngineManager.h"

#include "Platform/Foundation/Paths.h"
#include "Platform/Speech/SystemSpeech.h"
#include "TavrinMac/Engines/EngineError.h"
#include "TavrinMac/Engines/PlatformTexts.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace TavrinMac {

using Platform::Async::Task;
using Platform::Locale::Locale;

namespace {

constexpr std::uint64_t whisperMemoryFloor = 5'000'000'000;
constexpr const char* selectedLocaleKey = "selectedLocaleIdentifier";
constexpr const char* manualOverrideKey = "manualEngineOverride";
constexpr const char* installedIDsKey = "installedEngineIDs";
constexpr const char* installedModelsKey = "installedEngineModels";

std::string sizeDescription(std::string_view prefix, std::int64_t megabytes)
{
    return std::string(prefix) + std::to_string(megabytes) + " MB";
}

std::vector<EngineInfo> buildCatalog()
{
    std::vector<EngineInfo> rows;
    rows.push_back(EngineInfo { EngineID::appleSpeechAnalyzer, std::string(PlatformTexts::systemEngineDisplayName),
        std::string(PlatformTexts::systemEngineDescription), std::nullopt, {}, [](const std::string&) { return true; } });
    rows.push_back(EngineInfo { EngineID::ventriq, "Ventriq", sizeDescription("Most languages (99) · ", 632), 632,
        VentriqEngine::supportedLanguageCodes(), [](const std::string&) { return true; } });
    rows.push_back(EngineInfo { EngineID::parakeetTDT, "Parakeet",
        sizeDescription(PlatformTexts::parakeetDescriptionPrefix, 625), 625, ParakeetTDTEngine::supportedLanguageCodes(),
        [](const std::string& identifier) {
            std::optional<std::string> code = EngineManager::languageCode(identifier);
            return code && ParakeetTDTEngine::supportedLanguageCodes().contains(*code);
        } });
    return rows;
}

// Orders locales by their names in their own languages, as the user's locale sorts text.
class LocaleNameOrder {
public:
    explicit LocaleNameOrder(const Locale& userLocale)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_collator.reset(icu::Collator::createInstance(icu::Locale(userLocale.identifier().c_str()), status));
        if (U_FAILURE(status))
            m_collator.reset();
    }

    bool operator()(const std::string& a, const std::string& b) const
    {
        if (!m_collator)
            return a < b;
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result = m_collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), status);
        return U_SUCCESS(status) ? result == UCOL_LESS : a < b;
    }

private:
    std::unique_ptr<icu::Collator> m_collator;
};

} // namespace

// --- Start-up -------------------------------------------------------------------------------------

std::shared_ptr<EngineManager> EngineManager::create(Dependencies dependencies)
{
    std::shared_ptr<EngineManager> manager(new EngineManager(std::move(dependencies)));
    manager->startUp();
    return manager;
}

EngineManager::EngineManager(Dependencies d)
    : m_loop(d.loop)
    , m_preferences(d.preferences)
    , m_systemInfo(d.systemInfo)
    , m_diskQueue(d.diskQueue)
    , m_factory(std::move(d.factory))
    , m_ventriqModels(std::move(d.ventriqModels))
    , m_systemSpeechAvailable(std::move(d.systemSpeechAvailable))
    , m_systemSpeechLocales(std::move(d.systemSpeechLocales))
    , m_currentLocale(std::move(d.currentLocale))
    , m_applicationSupport(d.applicationSupport.empty() ? Platform::Foundation::Paths::dataHome() : d.applicationSupport)
    , m_vadLoading(
          d.loop, [this] { return ensureSpace(5); }, std::move(d.loadVADModel))
{
    m_vadLoading.setOnChange([this](VADModelLoading<VADModel>::Field field) {
        switch (field) {
        case VADModelLoading<VADModel>::Field::vad:
            notify(Property::vad);
            return;
        case VADModelLoading<VADModel>::Field::vadLoadFailed:
            notify(Property::vadLoadFailed);
            return;
        case VADModelLoading<VADModel>::Field::vadRetryCount:
            notify(Property::vadRetryCount);
            return;
        }
    });
}

EngineManager::~EngineManager() = default;

void EngineManager::startUp()
{
    const bool systemSpeech = systemSpeechAvailable();
    if (systemSpeech && m_factory)
        m_appleEngine = m_factory->makeAppleSpeechAnalyzerEngine();

    std::optional<std::string> storedLocale = m_preferences.string(selectedLocaleKey);
    m_selectedLocaleIdentifier = storedLocale ? *storedLocale : currentLocale().identifier();

    // Only stored here: the repair at the end measures the language against the final installed set.
    if (std::optional<std::string> stored = m_preferences.string(manualOverrideKey)) {
        std::optional<EngineID> id = engineIDFromRawValue(*stored);
        if (id == EngineID::appleSpeechAnalyzer && !systemSpeech)
            m_preferences.remove(manualOverrideKey);
        else
            m_manualEngineOverride = id;
    }

    if (std::optional<Platform::Foundation::PreferenceList> list = m_preferences.list(installedIDsKey)) {
        const bool allTexts = std::all_of(list->begin(), list->end(), [](const auto& element) { return element.asString(); });
        if (allTexts) {
            std::set<EngineID> engines { EngineID::appleSpeechAnalyzer };
            for (const auto& element : *list) {
                if (std::optional<EngineID> id = engineIDFromRawValue(*element.asString()))
                    engines.insert(*id);
            }
            m_installedEngines = std::move(engines);
        }
    }
    if (!systemSpeech)
        m_installedEngines.erase(EngineID::appleSpeechAnalyzer);

    if (std::optional<Platform::Foundation::PreferenceMap> map = m_preferences.map(installedModelsKey)) {
        const bool allTexts = std::all_of(map->begin(), map->end(), [](const auto& entry) { return entry.second.asString(); });
        if (allTexts) {
            for (const auto& [key, value] : *map) {
                if (std::optional<EngineID> id = engineIDFromRawValue(key))
                    m_installedEngineModels[*id] = *value.asString();
            }
        }
    }

    bool removedStale = false;
    for (EngineID id : allEngineIDs) {
        if (m_installedEngines.contains(id) && needsModelUpdate(id)) {
            m_installedEngines.erase(id);
            removedStale = true;
        }
    }
    if (removedStale)
        persistInstalledEngines();

    repairSelectedLocale();
}

bool EngineManager::systemSpeechAvailable() const
{
    return m_systemSpeechAvailable ? m_systemSpeechAvailable() : Platform::Speech::SystemSpeech::isAvailable();
}

Locale EngineManager::currentLocale() const { return m_currentLocale ? m_currentLocale() : Locale::current(); }

void EngineManager::notify(Property property)
{
    if (m_onChange)
        m_onChange(property);
}

// --- Catalogue ------------------------------------------------------------------------------------

const std::vector<EngineInfo>& EngineManager::catalog()
{
    static const std::vector<EngineInfo> rows = buildCatalog();
    return rows;
}

std::optional<EngineInfo> EngineManager::engineInfo(EngineID id)
{
    for (const EngineInfo& row : catalog()) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

std::optional<std::string> EngineManager::currentModelName(EngineID id)
{
    switch (id) {
    case EngineID::appleSpeechAnalyzer:
        return std::nullopt;
    case EngineID::ventriq:
        return VentriqEngine::modelVariant();
    case EngineID::parakeetTDT:
        return ParakeetTDTEngine::modelRepository();
    }
    return std::nullopt;
}

std::optional<std::string> EngineManager::languageCode(const std::string& localeIdentifier)
{
    std::string code = Locale(localeIdentifier).languageCode();
    if (code.empty())
        return std::nullopt;
    return code;
}

bool EngineManager::meetsWhisperMemoryRule() const { return m_systemInfo.physicalMemoryBytes() > whisperMemoryFloor; }

std::vector<EngineInfo> EngineManager::catalogEntries(const std::string& localeIdentifier) const
{
    std::vector<EngineInfo> entries;
    if (systemSpeechAvailable())
        entries.push_back(*engineInfo(EngineID::appleSpeechAnalyzer));
    std::vector<EngineInfo> downloadable;
    for (const EngineInfo& row : catalog()) {
        if (row.id == EngineID::appleSpeechAnalyzer || (row.id == EngineID::ventriq && !meetsWhisperMemoryRule()))
            continue;
        downloadable.push_back(row);
    }
    for (const EngineInfo& row : downloadable) {
        if (row.isRecommendedFor(localeIdentifier))
            entries.push_back(row);
    }
    for (const EngineInfo& row : downloadable) {
        if (!row.isRecommendedFor(localeIdentifier))
            entries.push_back(row);
    }
    return entries;
}

// --- Selection ------------------------------------------------------------------------------------

EngineID EngineManager::recommendedEngine(const std::string& localeIdentifier) const
{
    std::vector<const EngineInfo*> candidates;
    for (const EngineInfo& row : catalog()) {
        if (row.id == EngineID::appleSpeechAnalyzer || (row.id == EngineID::ventriq && !meetsWhisperMemoryRule()))
            continue;
        candidates.push_back(&row);
    }
    for (const EngineInfo* row : candidates) {
        if (m_installedEngines.contains(row->id) && row->isRecommendedFor(localeIdentifier))
            return row->id;
    }
    for (const EngineInfo* row : candidates) {
        if (m_installedEngines.contains(row->id))
            return row->id;
    }
    return systemSpeechAvailable() ? EngineID::appleSpeechAnalyzer : EngineID::parakeetTDT;
}

EngineID EngineManager::activeEngineID() const
{
    if (m_manualEngineOverride && m_installedEngines.contains(*m_manualEngineOverride))
        return *m_manualEngineOverride;
    return recommendedEngine(m_selectedLocaleIdentifier);
}

std::shared_ptr<SpeechEngine> EngineManager::activeEngine() const
{
    std::shared_ptr<SpeechEngine> engine;
    switch (activeEngineID()) {
    case EngineID::appleSpeechAnalyzer:
        engine = m_appleEngine;
        break;
    case EngineID::ventriq:
        engine = m_ventriqEngine;
        break;
    case EngineID::parakeetTDT:
        engine = m_parakeetEngine;
        break;
    }
    if (!engine)
        engine = m_appleEngine;
    if (!engine)
        engine = m_parakeetEngine;
    if (!engine)
        throw EngineError::modelNotLoaded();
    return engine;
}

std::vector<Locale> EngineManager::supportedLocales(EngineID id) const
{
    std::vector<std::string> identifiers;
    switch (id) {
    case EngineID::appleSpeechAnalyzer:
        identifiers.assign(m_appleSpeechLocaleIDs.begin(), m_appleSpeechLocaleIDs.end());
        break;
    case EngineID::ventriq:
        identifiers.assign(VentriqEngine::supportedLanguageCodes().begin(), VentriqEngine::supportedLanguageCodes().end());
        break;
    case EngineID::parakeetTDT:
        identifiers.assign(ParakeetTDTEngine::supportedLanguageCodes().begin(), ParakeetTDTEngine::supportedLanguageCodes().end());
        break;
    }
    struct Named {
        Locale locale;
        std::string name;
    };
    std::vector<Named> named;
    named.reserve(identifiers.size());
    for (const std::string& identifier : identifiers) {
        Locale locale(identifier);
        std::string name = locale.displayName(locale);
        named.push_back({ locale, name.empty() ? locale.identifier() : name });
    }
    LocaleNameOrder order(currentLocale());
    std::stable_sort(named.begin(), named.end(), [&order](const Named& a, const Named& b) { return order(a.name, b.name); });
    std::vector<Locale> locales;
    locales.reserve(named.size());
    for (Named& entry : named)
        locales.push_back(std::move(entry.locale));
    return locales;
}

std::string EngineManager::selectedLocale() const
{
    std::vector<Locale> locales = supportedLocales(activeEngineID());
    for (const Locale& locale : locales) {
        if (locale.identifier() == m_selectedLocaleIdentifier)
            return m_selectedLocaleIdentifier;
    }
    if (std::optional<std::string> code = languageCode(m_selectedLocaleIdentifier)) {
        for (const Locale& locale : locales) {
            if (locale.languageCode() == *code)
                return locale.identifier();
        }
    }
    return m_selectedLocaleIdentifier;
}

void EngineManager::selectLocale(const Locale& locale)
{
    std::optional<std::string> chosen = languageCode(locale.identifier());
    std::optional<std::string> selected = languageCode(m_selectedLocaleIdentifier);
    // Choosing "de" from a language-only list keeps a selected "de_AT".
    if (!locale.regionCode() && chosen && selected && *chosen == *selected)
        return;
    setSelectedLocaleIdentifier(locale.identifier());
}

void EngineManager::repairSelectedLocale()
{
    std::vector<Locale> locales = supportedLocales(activeEngineID());
    if (locales.empty())
        return;
    auto firstWithCode = [&locales](const std::string& code) -> const Locale* {
        for (const Locale& locale : locales) {
            if (locale.languageCode() == code)
                return &locale;
        }
        return nullptr;
    };
    if (std::optional<std::string> code = languageCode(m_selectedLocaleIdentifier); code && firstWithCode(*code))
        return;
    if (std::optional<std::string> code = languageCode(currentLocale().identifier())) {
        if (const Locale* match = firstWithCode(*code)) {
            setSelectedLocaleIdentifier(match->identifier());
            return;
        }
    }
    setSelectedLocaleIdentifier(locales.front().identifier());
}

Task<void> EngineManager::refreshAppleSpeechLocales()
{
    std::shared_ptr<EngineManager> self = shared_from_this();
    std::set<std::string> identifiers;
    if (systemSpeechAvailable() && m_systemSpeechLocales) {
        Task<std::vector<std::string>> reading = m_systemSpeechLocales();
        std::vector<std::string> listed = co_await reading;
        identifiers.insert(listed.begin(), listed.end());
    }
    setAppleSpeechLocaleIDs(std::move(identifiers));
    repairSelectedLocale();
}

void EngineManager::setSelectedLocaleIdentifier(std::string identifier)
{
    if (identifier == m_selectedLocaleIdentifier)
        return;
    m_selectedLocaleIdentifier = std::move(identifier);
    m_preferences.setString(selectedLocaleKey, m_selectedLocaleIdentifier);
    notify(Property::selectedLocaleIdentifier);
}

void EngineManager::setManualEngineOverride(std::optional<EngineID> id) { assignManualEngineOverride(id, true); }

void EngineManager::setManualEngineOverrideQuietly(std::optional<EngineID> id) { assignManualEngineOverride(id, false); }

void EngineManager::assignManualEngineOverride(std::optional<EngineID> id, bool notifyObservers)
{
    const bool changed = id != m_manualEngineOverride;
    m_manualEngineOverride = id;
    if (id)
        m_preferences.setString(manualOverrideKey, std::string(rawValue(*id)));
    else
        m_preferences.remove(manualOverrideKey);
    if (changed && notifyObservers)
        notify(Property::manualEngineOverride);
    repairSelectedLocale();
}

void EngineManager::setAppleSpeechLocaleIDs(std::set<std::string> identifiers)
{
    if (identifiers == m_appleSpeechLocaleIDs)
        return;
    m_appleSpeechLocaleIDs = std::move(identifiers);
    notify(Property::appleSpeechLocaleIDs);
}

} // namespace TavrinMac

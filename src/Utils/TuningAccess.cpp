// Key access to the tuning tree and the change handlers bound to keys.
#include "Utils/TuningControl.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace {

// Expands a sed-format replacement: "&" is the whole match, "\n" group n (empty when the group
// does not exist or did not take part), "\c" the character c.
std::string FormatSed(std::string_view whole, const std::vector<std::string_view>& groups,
                      const std::string& replacement)
{
    // Example: with replacement "Sky.\1" and first group "Color", the loop copies "Sky." character
    // by character and then adds "Color", giving "Sky.Color".
    std::string result;
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c == '&') {
            // A backslash as the last character has nothing to escape, so it fails this test and
            // is copied as it stands.
            result += whole;
        } else if (c == '\\' && i + 1 < replacement.size()) {
            const char next = replacement[++i];
            if (next >= '0' && next <= '9') {
                // Only one digit is read: "\12" is group 1 followed by a literal "2".
                const size_t group = static_cast<size_t>(next - '0');
                if (group == 0) {
                    result += whole;
                } else if (group <= groups.size()) {
                    // Group numbers start at 1 while the vector starts at 0, hence the shift; the
                    // size check above lets a number beyond the last group add nothing.
                    result += groups[group - 1];
                }
            } else {
                result += next;
            }
        } else {
            result += c;
        }
    }
    return result;
}

// Works on any of the handler maps, since only the key of an entry is looked at.
template <typename Registry>
void RemoveMatching(Registry& registry, const Platform::CRegex& pattern)
{
    for (auto it = registry.begin(); it != registry.end();) {
        // Erasing invalidates the iterator of the erased entry, so the loop goes on from the one
        // erase returns.
        it = pattern.FullMatch(it->first) ? registry.erase(it) : std::next(it);
    }
}

// The result keeps the order of registration, because a multimap holds entries of equal key in the
// order they were inserted. A key without handlers gives an empty vector.
template <typename Registry>
auto HandlersUnder(const Registry& registry, const std::string& key)
{
    // A copy: a handler may register further handlers while these run.
    std::vector<typename Registry::mapped_type> handlers;
    auto [first, last] = registry.equal_range(key);
    for (auto it = first; it != last; ++it) {
        handlers.push_back(it->second);
    }
    return handlers;
}

// Copies for the same reason as HandlersUnder. A handler of N keys appears N times here, once for
// each entry.
template <typename Registry>
auto AllHandlers(const Registry& registry)
{
    std::vector<typename Registry::mapped_type> handlers;
    for (const auto& entry : registry) {
        handlers.push_back(entry.second);
    }
    return handlers;
}

// A handler of several keys is stored under each of them: counted once.
template <typename Registry>
size_t CountHandlers(const Registry& registry)
{
    // Entries of one handler share its id, so the set folds them into one.
    std::set<std::uint64_t> ids;
    for (const auto& entry : registry) {
        ids.insert(entry.second.id);
    }
    return ids.size();
}

// Whether the handler of that id is still stored under the key: handlers run from a copy, and
// one of them may remove others (with their owner) before they run.
template <typename Registry>
bool IsStillRegistered(const Registry& registry, const std::string& key, std::uint64_t id)
{
    auto [first, last] = registry.equal_range(key);
    return std::any_of(first, last, [id](const auto& entry) { return entry.second.id == id; });
}

template <typename Registry>
void RemoveOwnedBy(Registry& registry, const void* owner)
{
    std::erase_if(registry, [owner](const auto& entry) { return entry.second.owner == owner; });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key access

const std::vector<std::string>& TuningControl::CKeyResolver::Split(const std::string& key)
{
    // The segments live in a member that the next Split overwrites, so a caller must be done with
    // the returned reference before splitting another key.
    m_Segments.clear();
    size_t start = 0;
    for (;;) {
        const size_t dot = key.find('.', start);
        // Without a further dot, find gives npos and the count is larger than what is left, which
        // substr cuts to the end of the key. "Fog.R" gives "Fog" (start 0, dot 3), then "R" (start
        // 4). An empty key gives one empty segment.
        m_Segments.push_back(key.substr(start, dot - start));
        if (dot == std::string::npos) {
            return m_Segments;
        }
        start = dot + 1;
    }
}

bool TuningControl::CKeyResolver::HasLeaf(const std::string& key)
{
    return m_pRoot->FindLeafByPath(Split(key)) != nullptr;
}

// Only looks the key up and does not go through GetLeaf, so asking does not create a missing key.
bool TuningControl::HasLeaf(const std::string& key)
{
    return m_pKeyResolver->HasLeaf(key);
}

// A leaf made through this overload starts at 0.
TuningControl::CLeaf* TuningControl::GetLeaf(const std::string& key, bool isArray)
{
    return GetLeaf(key, isArray, 0.0f);
}

TuningControl::CLeaf* TuningControl::GetLeaf(const std::string& key, bool isArray,
                                             float initialValue)
{
    // The reference stays valid for both uses below because nothing splits another key in between.
    const std::vector<std::string>& segments = m_pKeyResolver->Split(key);
    // For a leaf that exists, isArray and initialValue are ignored: they describe only a leaf made
    // here.
    if (CLeaf* leaf = m_Root.FindLeafByPath(segments)) {
        return leaf;
    }
    TuningLeafProperties properties;
    properties.array = isArray;
    return m_Root.SetLeaf(segments, properties, {initialValue});
}

// Handler code gets its values through this, so a handler may be bound to a key not yet in the
// tree: the key is then created with the value 0.
float TuningControl::ReadKey(const std::string& key)
{
    return *GetValuePtrNoDefault(key);
}

float* TuningControl::GetValuePtrNoDefault(const std::string& key)
{
    return GetLeaf(key, false)->GetValuePtr();
}

float* TuningControl::GetValuePtr(const std::string& key, float defaultValue)
{
    // A key made here starts at the default, so it does not count as an edit.
    return GetLeaf(key, false, defaultValue)->GetValuePtr();
}

TuningControl::CValue* TuningControl::GetValue(const std::string& key, float defaultValue)
{
    // Asked before GetLeaf, which would create the key and so hide whether it had been missing. On
    // an existing key defaultValue has no effect.
    if (!HasLeaf(key)) {
        CValue* value = GetLeaf(key, false, defaultValue)->GetFirstValue();
        value->MarkDefined();  // a key made here counts as read, as with GetValuePtr
        return value;
    }
    return GetLeaf(key, false)->GetFirstValue();
}

std::vector<float> TuningControl::GetValues(const std::string& key)
{
    std::vector<float> values;
    // A missing key is created as an array with the single element 0, so the result then holds one
    // value.
    for (float* value : GetLeaf(key, true)->GetValuePtrs()) {
        values.push_back(*value);
    }
    return values;
}

// ---------------------------------------------------------------------------------------------
// Change handlers

void TuningControl::AddChangeHandler(const std::string& key,
                                     const std::function<void(float)>& function, const void* owner)
{
    // Calling an empty std::function throws std::bad_function_call, so it is turned away before it
    // is stored or called.
    if (!function) {
        LogPrint(&g_Log, "TuningControl: empty change handler for '%s' ignored\n", key.c_str());
        return;
    }
    // The counter is shared by the handlers of one and of several keys, and is raised before use,
    // so ids start at 1 and differ between registrations.
    m_Handlers1.emplace(key, TuningHandler{function, owner, ++m_LastHandlerId});
    // The first call happens during registration, so whatever the handler writes to must be ready
    // by then. The entry is already stored, so a handler that removes its owner's handlers here
    // removes itself too.
    function(ReadKey(key));
}

void TuningControl::RemoveChangeHandlersOf(const void* owner)
{
    // Null is the default owner of handlers registered without one; letting it through would
    // remove all of those.
    if (!owner)
        return;
    RemoveOwnedBy(m_Handlers1, owner);
    RemoveOwnedBy(m_Handlers2, owner);
    RemoveOwnedBy(m_Handlers3, owner);
    RemoveOwnedBy(m_Handlers4, owner);
    RemoveOwnedBy(m_Handlers5, owner);
}

size_t TuningControl::GetChangeHandlerCount() const
{
    // The counts can be added because a handler is stored in just one of the five maps, chosen by
    // its number of keys.
    return CountHandlers(m_Handlers1) + CountHandlers(m_Handlers2) + CountHandlers(m_Handlers3) +
           CountHandlers(m_Handlers4) + CountHandlers(m_Handlers5);
}

// Shared by AddChangeHandler2 to AddChangeHandler5: stores a copy under each key, makes sure the
// keys exist, then calls the handler once with their current values.
template <std::size_t N>
void TuningControl::AddMultiKeyHandler(Registry<N>& registry, TuningMultiKeyHandler<N> handler)
{
    if (!handler.function) {
        LogPrint(&g_Log, "TuningControl: empty change handler for '%s' ignored\n",
                 handler.keys[0].c_str());
        return;
    }
    // Set before the copies are stored, so that they all carry the same id; CountHandlers and
    // IsStillRegistered depend on that.
    handler.id = ++m_LastHandlerId;
    for (const std::string& key : handler.keys) {
        registry.emplace(key, handler);
    }
    // The keys are read from the last to the first, so keys made here are made in that order.
    for (size_t i = N; i-- > 0;) {
        ReadKey(handler.keys[i]);
    }
    InvokeStored<N>(registry, {handler});
}

// Calls the handlers of a list copied beforehand, checking each against the live registry just
// before its turn.
template <std::size_t N>
void TuningControl::InvokeStored(const Registry<N>& registry,
                                 const std::vector<TuningMultiKeyHandler<N>>& handlers)
{
    for (const TuningMultiKeyHandler<N>& handler : handlers) {
        // Only the entry under the first key is looked up, so that entry decides whether the
        // handler still runs.
        if (!IsStillRegistered(registry, handler.keys[0], handler.id)) {
            continue;
        }
        std::array<float, N> values;
        for (size_t i = 0; i < N; ++i) {
            // Read anew for each handler, so a value changed by an earlier handler in the list
            // reaches the later ones.
            values[i] = ReadKey(handler.keys[i]);
        }
        // Unpacks the array into N separate float arguments, in the order of the handler's keys.
        std::apply(handler.function, values);
    }
}

void TuningControl::AddChangeHandler2(const std::string& key1, const std::string& key2,
                                      const std::function<void(float, float)>& function,
                                      const void* owner)
{
    AddMultiKeyHandler<2>(m_Handlers2, {function, {key1, key2}, owner});
}

void TuningControl::AddChangeHandler3(const std::string& key1, const std::string& key2,
                                      const std::string& key3,
                                      const std::function<void(float, float, float)>& function,
                                      const void* owner)
{
    AddMultiKeyHandler<3>(m_Handlers3, {function, {key1, key2, key3}, owner});
}

void TuningControl::AddChangeHandler4(
    const std::string& key1, const std::string& key2, const std::string& key3,
    const std::string& key4, const std::function<void(float, float, float, float)>& function,
    const void* owner)
{
    AddMultiKeyHandler<4>(m_Handlers4, {function, {key1, key2, key3, key4}, owner});
}

void TuningControl::AddChangeHandler5(
    const std::string& key1, const std::string& key2, const std::string& key3,
    const std::string& key4, const std::string& key5,
    const std::function<void(float, float, float, float, float)>& function, const void* owner)
{
    AddMultiKeyHandler<5>(m_Handlers5, {function, {key1, key2, key3, key4, key5}, owner});
}

// Each list is copied only when its turn comes, so a handler of more keys registered by an earlier
// group under this key is called here as well.
void TuningControl::InvokeMultiKeyHandlers(const std::string& key)
{
    InvokeStored<2>(m_Handlers2, HandlersUnder(m_Handlers2, key));
    InvokeStored<3>(m_Handlers3, HandlersUnder(m_Handlers3, key));
    InvokeStored<4>(m_Handlers4, HandlersUnder(m_Handlers4, key));
    InvokeStored<5>(m_Handlers5, HandlersUnder(m_Handlers5, key));
}

// The tree must already hold the new value: handlers of one key get the value passed in, but those
// of several keys read all their values from the tree.
void TuningControl::NotifyValueChanged(const std::string& key, float value)
{
    if (m_pChangeHandler != nullptr) {
        m_pChangeHandler->OnTuningChanged(key, value);
    }
    for (const TuningHandler& handler : HandlersUnder(m_Handlers1, key)) {
        if (IsStillRegistered(m_Handlers1, key, handler.id)) {
            handler(value);
        }
    }
    InvokeMultiKeyHandlers(key);
}

// Unlike NotifyValueChanged, this takes the value from the tree and does not call the object set
// with SetChangeHandler.
void TuningControl::InvokeChangeHandlers(const std::string& key)
{
    const auto handlers = HandlersUnder(m_Handlers1, key);
    // Reading creates a missing key and clears a disabled mark, so the key is left alone when no
    // handler of one key needs its value.
    if (!handlers.empty()) {
        const float value = ReadKey(key);
        for (const TuningHandler& handler : handlers) {
            if (IsStillRegistered(m_Handlers1, key, handler.id)) {
                handler(value);
            }
        }
    }
    InvokeMultiKeyHandlers(key);
}

void TuningControl::InvokeAllChangeHandlers()
{
    // The keys are copied along with the handlers, because a TuningHandler does not know its key
    // and both the check and the read need it.
    const std::vector<std::pair<std::string, TuningHandler>> handlers(m_Handlers1.begin(),
                                                                      m_Handlers1.end());
    for (const auto& [key, handler] : handlers) {
        if (IsStillRegistered(m_Handlers1, key, handler.id)) {
            handler(ReadKey(key));
        }
    }
    // AllHandlers lists a handler of two keys twice, so it runs once for each of its entries; the
    // same goes for the larger groups.
    InvokeStored<2>(m_Handlers2, AllHandlers(m_Handlers2));
    InvokeStored<3>(m_Handlers3, AllHandlers(m_Handlers3));
    InvokeStored<4>(m_Handlers4, AllHandlers(m_Handlers4));
    InvokeStored<5>(m_Handlers5, AllHandlers(m_Handlers5));
}

std::string TuningControl::RewriteKey(const std::string& key) const
{
    // The first matching rule decides and its result is not rewritten again, so the order in which
    // rules were added matters. An empty result means that no rule changed the key.
    for (const TuningKeyRewriteRule& rule : m_RewriteRules) {
        std::vector<std::string_view> groups;
        if (rule.pattern.FullMatch(key, &groups)) {
            return FormatSed(key, groups, rule.replacement);
        }
    }
    return {};
}

void TuningControl::AddKeyRewriteRule(const std::string& pattern, const std::string& replacement)
{
    // Added at the end, so rules added earlier keep precedence over this one.
    m_RewriteRules.push_back(
        {Platform::CRegex(pattern, "Tuning key rewrite pattern"), replacement});

    // The moves are collected first because emplacing and erasing in m_Handlers1 during the walk
    // could visit moved entries again or invalidate the iterator.
    std::vector<std::pair<std::string, std::string>> moves;  // (old key, new key)
    std::set<std::string> newKeys;
    for (const auto& entry : m_Handlers1) {
        std::string newKey = RewriteKey(entry.first);
        // A key that rewrites to itself keeps its handlers where they are.
        if (!newKey.empty() && newKey != entry.first) {
            // A key with two handlers is listed twice; the first move takes both along.
            moves.emplace_back(entry.first, newKey);
            newKeys.insert(std::move(newKey));
        }
    }
    for (const auto& [oldKey, newKey] : moves) {
        for (const auto& function : HandlersUnder(m_Handlers1, oldKey)) {
            m_Handlers1.emplace(newKey, function);
        }
        m_Handlers1.erase(oldKey);
        // The old key stays in the tree but is marked disabled, which makes CLeaf::IsVisible
        // false.
        GetLeaf(oldKey, false)->Disable();
    }
    // Runs after all moves, and the set holds each new key once, so handlers gathered from several
    // old keys are not run again for every one of them.
    for (const std::string& newKey : newKeys) {
        ReadKey(newKey);
        InvokeChangeHandlers(newKey);
    }
}

void TuningControl::RemoveChangeHandlers(const std::string& pattern)
{
    // Compiled once and used for all five maps; the pattern is tested against the keys, not
    // against owners or ids.
    const Platform::CRegex expression(pattern, "Tuning key pattern");
    RemoveMatching(m_Handlers1, expression);
    RemoveMatching(m_Handlers2, expression);
    RemoveMatching(m_Handlers3, expression);
    RemoveMatching(m_Handlers4, expression);
    RemoveMatching(m_Handlers5, expression);
}

// Live tuning: one tree of named float parameters addressed by dotted keys ("Fog.Color.R").
// The tree is filled from the tuning file, read everywhere through stable value pointers and
// change handlers, edited on the on-screen panel and written back to a text file with backups.
// Main thread only: nothing here takes a lock.
// Does not: touch the device (the panel draws through CTuningPanelCanvas), find the built-in file
// among the program's resources (the caller hands its text to LoadControlFile), or read the
// panel's modifier keys from the window system (OnKey takes them).
#pragma once

#include "Platform/System/Regex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A tuning value truncated toward zero to an int; values beyond the int range (or not a number)
// end at its limits (0 for not a number) instead of being undefined.
int TruncateTuningValue(float value);

struct TuningLabel {
    std::string name;
    float value = 0.0f;
};

// Bounds of the tuning file's input: a key longer or deeper than these (far beyond any real key)
// is refused with a line, so that no file can make the tree as deep as it likes; a larger file
// is not read.
inline constexpr std::size_t kMaxTuningKeyLength = 256;
inline constexpr std::size_t kMaxTuningKeySegments = 32;
inline constexpr std::size_t kMaxTuningFileBytes = 16 << 20;

enum TuningValueType : int { kTuningFloat = 0, kTuningInt = 1, kTuningBool = 2 };

// Editing properties of a leaf, copied by value into each leaf.
struct TuningLeafProperties {
    static constexpr int kNoPrecision = -5;

    int stepExponent = 0;  // the step is 10 to this power
    int precision = kNoPrecision;
    float maximum = 0.0f;
    bool hasMaximum = false;
    float minimum = 0.0f;
    bool hasMinimum = false;
    std::vector<TuningLabel> labels;
    int type = kTuningFloat;
    bool array = false;
    bool disabled = false;

    // Integer and boolean leaves step by whole numbers and show no decimals.
    void Normalise();
};

// One handler of k keys, stored once under each of its keys.
template <std::size_t>
using TuningFloatArg = float;
template <typename Indices>
struct TuningMultiKeyFunction;
template <std::size_t... I>
struct TuningMultiKeyFunction<std::index_sequence<I...>> {
    using type = std::function<void(TuningFloatArg<I>...)>;
};
// A handler registered for an owner is removed with RemoveChangeHandlersOf (the owner's
// destructor), so that no handler outlives the object it writes to. The id tells a handler
// still registered from one removed while others ran.
template <std::size_t N>
struct TuningMultiKeyHandler {
    typename TuningMultiKeyFunction<std::make_index_sequence<N>>::type function;
    std::array<std::string, N> keys;
    const void* owner = nullptr;
    std::uint64_t id = 0;
};

struct TuningHandler {
    std::function<void(float)> function;
    const void* owner = nullptr;
    std::uint64_t id = 0;
    void operator()(float value) const { function(value); }
};

struct TuningKeyRewriteRule {
    Platform::CRegex pattern;
    std::string replacement;  // sed format: "&" the match, "\n" group n
};

struct TuningColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

class TuningControl;
class CTuningPanelCanvas;

// The panel's layout, read from the "Tuning." keys.
struct TuningPanelLayout {
    TuningPanelLayout() = default;
    TuningPanelLayout(TuningControl& tuning, const std::string& prefix);

    TuningColor activeAdd, branchColor, leafColor, valueColor, detailsColor, backgroundColor,
        filterColor, pathColor;
    bool backgroundEnabled = false;
    float backgroundDisplX = 0.0f, backgroundDisplY = 0.0f;
    int tabShift = 0;
    float fontScale = 1.0f;
    float posX = 0.0f, posY = 0.0f;
    int rowsShown = 0;
};

class TuningControl {
public:
    class CNode;
    class CBranch;
    class CLeaf;
    class CValue;
    class CKeyResolver;
    class CVisibleFilter;
    class CStructLoader;

    struct CRow {
        CNode* node = nullptr;  // null beyond the last row
        int index = 0;
        std::string path;
    };

    class CChangeHandler {
    public:
        virtual ~CChangeHandler() = default;
        virtual void OnTuningChanged(const std::string& key, const float& value) = 0;
    };

    class CValue {
    public:
        CValue(float value, const TuningLeafProperties* properties, bool labelsAllowed);

        void Set(float value);
        void Clamp();
        float GetValue() const { return m_fValue; }
        float GetInitialValue() const { return m_fInitialValue; }
        int GetInt() const { return TruncateTuningValue(m_fValue); }
        bool GetBool() const;
        bool IsModified() const;
        bool IsDefined() const { return m_bDefined; }
        float* MarkDefined();
        int FindLabelIndex() const;
        bool MatchesLabelValue(const float* labelValue) const;
        bool SetShowLabel(bool on);
        bool IsShowLabel() const { return m_bShowLabel; }
        std::string GetText() const;
        std::string GetNumberText() const;
        void AppendEditChar(char c) { m_EditText += c; }
        bool CommitEdit();
        void SetProperties(const TuningLeafProperties* properties) { m_pProperties = properties; }

    private:
        float m_fInitialValue;
        float m_fValue;
        bool m_bDefined = false;
        const TuningLeafProperties* m_pProperties;
        bool m_bShowLabel = false;
        bool m_bLabelsAllowed;
        std::string m_EditText;
    };

    class CNode {
    public:
        virtual ~CNode() = default;
        virtual bool IsLeaf() const = 0;
        virtual void SetExpanded(bool expanded) { m_bExpanded = expanded; }
        virtual bool IsExpanded() const { return m_bExpanded; }
        virtual int GetRowCount() const = 0;
        virtual CRow GetRow(int row, const std::string& path) = 0;
        // Append the node's value lines and state lines in the tuning file's form.
        virtual void WriteValues(std::string& out, const std::string& path) const = 0;
        virtual void WriteState(std::string& out, const std::string& path) const = 0;
        virtual bool IsDisabled() const = 0;
        virtual bool IsVisible() const = 0;
        virtual void Disable() = 0;
        virtual void SetVisible(bool visible) = 0;
        // Adds the rows of the node and of everything below it that lie within the row window.
        virtual void Draw(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout, int row,
                          int depth, const std::string& name, int selectedRow,
                          bool showDetails) = 0;

        void SetSelected(bool selected) { m_bSelected = selected; }
        bool IsSelected() const { return m_bSelected; }

        static std::string ChildPath(const std::string& parentPath, const std::string& name);
        // The row's colour: the base, plus the active add colour capped at 1 when active.
        static TuningColor GetRowColor(const TuningColor& base, const TuningPanelLayout& layout,
                                       bool active);
        // Adds prefix and name at the row's place (and their box); returns their width.
        static int DrawRowStart(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout,
                                int row, int depth, const std::string& name,
                                const std::string& prefix, const TuningColor& color,
                                int selectedRow);

    protected:
        bool m_bExpanded = false;
        bool m_bSelected = false;
    };

    class CLeaf : public CNode {
    public:
        CLeaf() = default;
        CLeaf(const CLeaf&) = delete;  // values point at this leaf's properties
        CLeaf& operator=(const CLeaf&) = delete;

        bool IsLeaf() const override { return true; }
        int GetRowCount() const override;
        CRow GetRow(int row, const std::string& path) override;
        void WriteValues(std::string& out, const std::string& path) const override;
        void WriteState(std::string& out, const std::string& path) const override;
        bool IsDisabled() const override { return m_Properties.disabled; }
        bool IsVisible() const override { return !m_Properties.disabled && m_bFilter; }
        void Disable() override { m_Properties.disabled = true; }
        void SetVisible(bool visible) override { m_bFilter = visible; }
        void Draw(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout, int row, int depth,
                  const std::string& name, int selectedRow, bool showDetails) override;
        // Adds the step and range text; returns its width.
        int DrawDetails(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout, float x,
                        float y, const TuningColor& color, bool show);

        void SetPropertiesAndValues(const TuningLeafProperties& properties,
                                    const std::vector<float>& values);
        void SetProperties(const TuningLeafProperties& properties);
        void ChangeStepExponent(int delta);
        void StepValue(int index, int steps);
        bool SetShowLabel(int index, bool on);
        bool IsShowLabel(int index) const;
        void InsertValue(int after);
        void RemoveValue(int index);
        bool IsModified() const;
        bool IsArray() const { return m_Properties.array; }
        TuningLeafProperties* GetProperties() { return &m_Properties; }
        void SetSelectedIndex(int index) { m_SelectedIndex = index; }
        int GetSelectedIndex() const { return m_SelectedIndex; }
        void ClearDisabled() { m_Properties.disabled = false; }

        // Value access for the program; each clears the disabled property, so a parameter the
        // program reads comes back to the panel.
        std::vector<CValue>& GetValues();
        CValue* GetFirstValue();
        float* GetValuePtr();
        std::vector<float*> GetValuePtrs();
        // The value at an index, or null when the index is out of range (panel use).
        CValue* FindValue(int index);

    private:
        bool m_bFilter = true;
        TuningLeafProperties m_Properties;
        std::vector<CValue> m_Values;  // never empty once properties and values are set
        int m_SelectedIndex = 0;
    };

    class CBranch : public CNode {
    public:
        CBranch() = default;
        CBranch(const CBranch&) = delete;
        CBranch& operator=(const CBranch&) = delete;

        bool IsLeaf() const override { return false; }
        void SetExpanded(bool expanded) override;
        bool IsExpanded() const override;
        int GetRowCount() const override;
        CRow GetRow(int row, const std::string& path) override;
        void WriteValues(std::string& out, const std::string& path) const override;
        void WriteState(std::string& out, const std::string& path) const override;
        bool IsDisabled() const override;
        bool IsVisible() const override;
        void Disable() override;
        void SetVisible(bool visible) override;
        void Draw(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout, int row, int depth,
                  const std::string& name, int selectedRow, bool showDetails) override;

        CBranch* FindBranch(const std::string& name);
        CLeaf* FindLeaf(const std::string& name);
        CBranch* FindBranchByPath(const std::vector<std::string>& segments);
        CLeaf* FindLeafByPath(const std::vector<std::string>& segments);
        CLeaf* SetLeaf(const std::vector<std::string>& segments,
                       const TuningLeafProperties& properties, const std::vector<float>& values);
        bool IsModified() const;
        void ApplyFilter(const std::vector<std::string>& words);
        void ClearFilterMarks();
        bool HasFilterMark() const;
        void ExpandAll(bool expanded);
        void ClearSelectedMarks();
        void ExpandPath(const std::vector<std::string>& segments);
        int GetRowIndex(const std::vector<std::string>& segments, int element) const;
        void SetRoot() { m_bRoot = true; }

    private:
        // Nodes are list elements so that their addresses, and the value pointers handed out,
        // never move.
        std::list<std::pair<std::string, CBranch>> m_Branches;
        std::list<std::pair<std::string, CLeaf>> m_Leaves;
        bool m_bRoot = false;
        bool m_bFilterExpanded = false;
    };

    class CKeyResolver {
    public:
        explicit CKeyResolver(CBranch* root) : m_pRoot(root) {}
        // Splits at every "."; empty segments count.
        const std::vector<std::string>& Split(const std::string& key);
        bool HasLeaf(const std::string& key);

    private:
        CBranch* m_pRoot;
        std::vector<std::string> m_Segments;
    };

    class CVisibleFilter {
    public:
        explicit CVisibleFilter(CBranch* root) : m_pRoot(root) {}
        bool Apply();
        void Clear();
        void AppendChar(char c);
        void SetText(const std::string& text);
        bool RemoveLastChar();
        const std::string& GetText() const { return m_Text; }
        std::string& EditText() { return m_Text; }  // the key handler edits the text directly
        const std::vector<std::string>& GetWords() const { return m_Words; }

    private:
        CBranch* m_pRoot;
        std::vector<std::string> m_Words;
        std::string m_Text;
    };

    // The tuning file's line grammar with its per-line state.
    class CStructLoader {
    public:
        explicit CStructLoader(CBranch* root);
        ~CStructLoader();
        CStructLoader(const CStructLoader&) = delete;
        CStructLoader& operator=(const CStructLoader&) = delete;

        bool ParseLine(const std::string& line, int mode);
        const std::vector<std::string>& GetSelectedPath() const { return m_SelectedPath; }

    private:
        struct CGrammar;
        friend struct CGrammar;

        void ResetEntry();
        void ClearPath();
        // False, with a line, for a key beyond the bounds, or for an entry's key that would
        // give a branch and a leaf the same name.
        bool AcceptKey(bool forEntry);
        void OnDisabledMark();
        void OnSegment(const std::string& segment);
        void OnValue(float value);
        void OnStep(double step);
        void OnType(const std::string& name);
        void OnLabelValue(double value);
        void OnEntry();
        void OnStateKey();
        void OnSelection();
        void OnTrailingText(const char* lineStart, const char* position);

        CBranch* m_pRoot;
        int m_Mode = 2;
        TuningLeafProperties m_Properties;
        std::vector<float> m_Values;
        std::vector<std::string> m_Path;  // at most kMaxTuningKeySegments + 1 segments kept
        std::size_t m_KeySegments = 0;
        std::size_t m_KeyLength = 0;
        std::string m_LabelName;
        std::vector<std::string> m_SelectedPath;
        std::unique_ptr<CGrammar> m_pGrammar;
    };

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // Tree and selection.
    CBranch& GetRoot() { return m_Root; }
    void SelectRow(int delta);
    void SelectPath(const std::vector<std::string>& segments, int element);
    void ExpandAll(bool expanded);
    CNode* GetSelectedNode() const { return m_pSelectedNode; }
    int GetSelectedIndex() const { return m_SelectedIndex; }
    const std::string& GetSelectedPath() const { return m_SelectedPath; }
    int GetSelectedRow() const { return m_SelectedRow; }
    bool IsDetailsShown() const { return m_bShowDetails; }

    // Loading and saving. Every load parses every line, logs each line that fails, and ends by
    // expanding the root and restoring the selection.
    // The built-in file's text, or nothing when the resource is missing.
    bool LoadControlFile(std::optional<std::string_view> text);
    // A missing file logs "not found"; anything but a regular file of at most
    // kMaxTuningFileBytes is refused with a line. Either way the load ends as every load does.
    bool LoadFile(const std::string& path, int mode);
    // Writes path + ".tmp", keeps five backups (path + ".bak1" to ".bak5"), then replaces the
    // file; false when the file could not be written or put in place.
    bool Save(const std::string& path);
    std::string GetSelectionLine() const;

    // Key access: a missing key is created; reading a key clears its disabled mark.
    CLeaf* GetLeaf(const std::string& key, bool isArray);
    bool HasLeaf(const std::string& key);
    float* GetValuePtrNoDefault(const std::string& key);
    float* GetValuePtr(const std::string& key, float defaultValue);
    CValue* GetValue(const std::string& key, float defaultValue);
    std::vector<float> GetValues(const std::string& key);
    bool IsModified() const { return m_Root.IsModified(); }

    // Change handlers.
    void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
    void AddChangeHandler(const std::string& key, const std::function<void(float)>& function,
                          const void* owner = nullptr);
    // Removes every handler, of any number of keys, registered for the owner (null removes
    // nothing). A handler removed while others run is not called any more.
    void RemoveChangeHandlersOf(const void* owner);
    void AddChangeHandler2(const std::string& key1, const std::string& key2,
                           const std::function<void(float, float)>& function,
                           const void* owner = nullptr);
    void AddChangeHandler3(const std::string& key1, const std::string& key2,
                           const std::string& key3,
                           const std::function<void(float, float, float)>& function,
                           const void* owner = nullptr);
    void AddChangeHandler4(const std::string& key1, const std::string& key2,
                           const std::string& key3, const std::string& key4,
                           const std::function<void(float, float, float, float)>& function,
                           const void* owner = nullptr);
    void AddChangeHandler5(const std::string& key1, const std::string& key2,
                           const std::string& key3, const std::string& key4,
                           const std::string& key5,
                           const std::function<void(float, float, float, float, float)>& function,
                           const void* owner = nullptr);
    // Handlers registered now, each counted once however many keys it has.
    size_t GetChangeHandlerCount() const;
    void NotifyValueChanged(const std::string& key, float value);
    void InvokeChangeHandlers(const std::string& key);
    void InvokeAllChangeHandlers();
    void AddKeyRewriteRule(const std::string& pattern, const std::string& replacement);
    std::string RewriteKey(const std::string& key) const;
    void RemoveChangeHandlers(const std::string& pattern);

    // The panel: the header line, then the rows around the selected row.
    void DrawHeader(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout);
    void Draw(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout);
    // Panel keys (Windows virtual-key codes), with the state of Ctrl and Shift.
    void OnKey(int key, bool ctrlHeld, bool shiftHeld);
    CVisibleFilter& GetFilter() { return *m_pFilter; }

private:
    template <std::size_t N>
    using Registry = std::multimap<std::string, TuningMultiKeyHandler<N>>;

    CLeaf* GetLeaf(const std::string& key, bool isArray, float initialValue);
    float ReadKey(const std::string& key);
    template <std::size_t N>
    void AddMultiKeyHandler(Registry<N>& registry, TuningMultiKeyHandler<N> handler);
    void InvokeMultiKeyHandlers(const std::string& key);
    template <std::size_t N>
    void InvokeStored(const Registry<N>& registry,
                      const std::vector<TuningMultiKeyHandler<N>>& handlers);
    bool LoadLines(std::string_view text, int mode);
    void FinishLoad();
    CLeaf* GetSelectedLeaf() const;
    void NotifySelectedLeaf();
    void ReselectSelectedPath();

    std::unique_ptr<CStructLoader> m_pLoader;
    std::unique_ptr<CKeyResolver> m_pKeyResolver;
    std::unique_ptr<CVisibleFilter> m_pFilter;
    CBranch m_Root;
    CChangeHandler* m_pChangeHandler = nullptr;
    CNode* m_pSelectedNode = nullptr;
    int m_SelectedIndex = 0;
    std::string m_SelectedPath;
    int m_SelectedRow = 0;
    bool m_bShowDetails = true;
    std::multimap<std::string, TuningHandler> m_Handlers1;
    Registry<2> m_Handlers2;
    Registry<3> m_Handlers3;
    Registry<4> m_Handlers4;
    Registry<5> m_Handlers5;
    std::vector<TuningKeyRewriteRule> m_RewriteRules;
    std::uint64_t m_LastHandlerId = 0;
};

// The owner key of an object's tuning handlers, kept as a member of the object: binding again
// removes the handlers bound before, and the handlers go with the object. The tuning control must
// outlive it. A copy owns no handlers: those of the original stay the original's.
class TuningHandlerOwner {
public:
    TuningHandlerOwner() = default;
    TuningHandlerOwner(const TuningHandlerOwner&) {}
    TuningHandlerOwner& operator=(const TuningHandlerOwner&) { return *this; }
    ~TuningHandlerOwner() { Release(); }

    // Removes the handlers bound so far; the key to register the new ones under.
    const void* Bind(TuningControl& tuning)
    {
        Release();
        m_pTuning = &tuning;
        return GetKey();
    }
    const void* GetKey() const { return this; }
    void Release()
    {
        if (m_pTuning)
            m_pTuning->RemoveChangeHandlersOf(this);
        m_pTuning = nullptr;
    }

private:
    TuningControl* m_pTuning = nullptr;
};

// Windows virtual-key codes of the keys the panel acts on; letters and digits are their ASCII
// upper-case codes.
namespace TuningKeys {
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_F5 = 0x74;
inline constexpr int VK_F6 = 0x75;
inline constexpr int VK_OEM_MINUS = 0xBD;
inline constexpr int VK_OEM_PERIOD = 0xBE;
}  // namespace TuningKeys

// Developer switch: with the environment variable ND_TUNING_PANEL set to 1, "EnableControl"
// becomes 1 (as if the file said so), so the panel is drawn and takes keys. The application
// calls it right after loading the built-in file.
void ApplyTuningPanelSwitch(TuningControl& tuning);

// Formats a number like printf's "%.<decimals>f" in the C locale, whatever the process locale.
std::string FormatTuningNumber(double value, int decimals);

// The rows of the script class "Unit" as data: each method names its arguments (in script order,
// read from the last to the first), the log line of each one that is missing or of the wrong
// kind, whether the unit-name line follows it, what a failure pushes and how the method checks
// the stack it leaves; an effect does the work once every argument was taken.
// Does not: raise Lua errors for wrong arguments, except the class check of a unit or object
// argument that is a userdata of another class.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

class CUnit;
class UnitScriptCall;
class lua_Object;
struct lua_State;

enum UnitScriptArgKind : unsigned char {
    kArgNumber,          // a number or a numeric string
    kArgString,          // a string or a number
    kArgBoolean,         // only a boolean
    kArgUnit,            // a "Unit" object; another userdata is the class check's Lua error
    kArgObject,          // a "lua_Object" object, the same way
    kArgCheckedObject,   // a "lua_Object"; anything else is the class check's Lua error
    kArgOptionalNumber,  // a lone number is taken, a lone nil stays, other lone values fail
    kArgOptionalString,  // a string on top is taken; anything else stays
};

enum UnitScriptFailure : unsigned char { kPushNothing, kPushFalse, kPushNil, kPushZero };

enum UnitScriptStackCheck : unsigned char {
    kNoStackCheck,
    kStandardStackCheck,  // the two stack-size lines with the method's qualified name
    kOwnStackCheck,       // a first line of the method's own, then the heights before and after
};

struct UnitScriptArgSpec {
    constexpr UnitScriptArgSpec(UnitScriptArgKind argKind, const char* argError = nullptr)
        : kind(argKind), error(argError)
    {
    }
    UnitScriptArgKind kind = kArgNumber;
    const char* error = nullptr;  // null: the row's text
};

// The arguments a row took, by script position (1 to kMaxArguments).
struct UnitScriptArgs {
    static constexpr int kSlots = 7;
    float number[kSlots] = {};
    std::string text[kSlots];
    bool flag[kSlots] = {};
    CUnit* unit[kSlots] = {};
    lua_Object* object[kSlots] = {};
    bool bTaken[kSlots] = {};
};

struct UnitScriptRow {
    static constexpr int kMaxArguments = UnitScriptArgs::kSlots - 1;
    using Effect = int (*)(const UnitScriptCall&);

    // '#' in an error text stands for the argument's position.
    static constexpr UnitScriptRow Make(const char* name,
                                        std::initializer_list<UnitScriptArgSpec> args,
                                        const char* error, Effect effect)
    {
        UnitScriptRow row{name, error, effect};
        for (const UnitScriptArgSpec& argument : args)
            row.args[row.argCount++] = argument;
        return row;
    }
    constexpr UnitScriptRow Pushes(UnitScriptFailure failure) const
    {
        UnitScriptRow row = *this;
        row.onFailure = failure;
        return row;
    }
    constexpr UnitScriptRow WithoutUnitName() const
    {
        UnitScriptRow row = *this;
        row.bUnitNameLine = false;
        return row;
    }
    constexpr UnitScriptRow Unchecked() const
    {
        UnitScriptRow row = *this;
        row.check = kNoStackCheck;
        return row;
    }
    // The standard check under another qualified name.
    constexpr UnitScriptRow CheckedAs(const char* qualifiedName) const
    {
        UnitScriptRow row = *this;
        row.checkText = qualifiedName;
        return row;
    }
    constexpr UnitScriptRow OwnCheck(const char* firstLine) const
    {
        UnitScriptRow row = *this;
        row.check = kOwnStackCheck;
        row.checkText = firstLine;
        return row;
    }
    // Refused with one line by a unit outside any scene (one a script made itself).
    constexpr UnitScriptRow NeedsScene() const
    {
        UnitScriptRow row = *this;
        row.bNeedsScene = true;
        return row;
    }
    // The name the standard check logs.
    std::string CheckName() const;

    const char* name;
    const char* error;  // the text of every argument without one of its own
    Effect effect;
    UnitScriptArgSpec args[kMaxArguments] = {kArgNumber, kArgNumber, kArgNumber,
                                             kArgNumber, kArgNumber, kArgNumber};
    int argCount = 0;
    UnitScriptFailure onFailure = kPushNothing;
    bool bUnitNameLine = true;
    bool bNeedsScene = false;
    UnitScriptStackCheck check = kStandardStackCheck;
    const char* checkText = nullptr;  // the standard check's name, or the own check's first line
};

// Runs the row on the unit with its arguments at the top of the stack; the number of results.
int RunUnitScriptRow(CUnit& unit, lua_State* L, const UnitScriptRow& row);
// Every row, in the order of the class's method table.
std::span<const UnitScriptRow> GetUnitScriptRows();
